#ifndef BANDTILE_BAND_GEOMETRY_HPP
#define BANDTILE_BAND_GEOMETRY_HPP

#include <algorithm>
#include <cstdint>

namespace bandtile {

/* The shape of B = bandtile(A, n, k) for A = [A_{-p} .. A_{p}] of M x M
   blocks. Only blocks with |c - r| <= 4n reach B's 4n+1 block rows, so the
   band half-width is K = min(p, k, 4n): a larger k changes nothing. The
   strip is block rows t = 0 .. 2K, holding A_{K-t}; block column c of B
   receives strip block rows first(c) .. last(c)-1, block row t landing on
   B's block row c - K + t. */
struct BandGeometry {
    int M = 1;
    int p = 0;
    int K = 0;
    int n = 0;
    int L = 1;  /* block rows and columns of B: 4n + 1 */
    int T = 1;  /* block rows of the strip: 2K + 1 */
    std::int64_t D = 1;  /* rows and columns of B: L M */

    int first(int c) const { return std::max(K - c, 0); }
    int last(int c) const { return std::min(T, L + K - c); }
    /* column of A that holds column j of strip block row t */
    std::int64_t sourceColumn(int t, int j) const { return std::int64_t{p + K - t} * M + j; }
    /* block columns of B that receive strip block row t: L - |t - K| */
    std::int64_t copiesOf(int t) const { return L - (t > K ? t - K : K - t); }
};

/* 1 <= M, 0 <= p, 0 <= k, 0 <= n <= 536870911 */
BandGeometry bandGeometry(int M, int p, int k, int n);

}  // namespace bandtile

#endif
