#ifndef BANDTILE_GEOMETRY_HPP
#define BANDTILE_GEOMETRY_HPP

#include <algorithm>
#include <cstdint>

namespace bandtile {

/* The shape of B = bandtile(A, n, k) for A = [A_{-p} .. A_{p}] of M x M
   blocks, all in 64-bit arithmetic. Only blocks with |c - r| <= 4n reach
   B's L = 4n+1 block rows, so the band half-width is K = min(p, k, 4n): a
   larger k changes nothing. The strip is block rows t = 0 .. T-1 (T = 2K+1);
   block column c of B (block row c, for B's rows) receives strip block rows
   first(c) .. last(c)-1, block row t landing on block c - K + t. */
struct Geometry {
    std::int64_t M = 1;
    std::int64_t p = 0;
    std::int64_t K = 0;
    std::int64_t n = 0;
    std::int64_t L = 1;  /* block rows and columns of B: 4n + 1 */
    std::int64_t T = 1;  /* block rows of the strip: 2K + 1 */
    std::int64_t D = 1;  /* rows and columns of B: L M */

    std::int64_t first(std::int64_t c) const { return std::max<std::int64_t>(K - c, 0); }
    /* min(T, L + K - c), without forming L + K, which passes 64 bits for
       the largest sizes bandGeometry accepts */
    std::int64_t last(std::int64_t c) const { return L - c > T - K ? T : L - c + K; }
};

/* Whether g is one bandGeometry gives (for some k): what the core checks
   of a geometry handed to it, since its fields are open. O(1). */
bool wellFormed(const Geometry& g);

/* ceil(a / b) for a >= 0, b >= 1, without forming a + b - 1 */
inline std::int64_t ceilDivide(std::int64_t a, std::int64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

/* B's shape from A's block size M and count 2p+1, and n, k (in the order
   of bandtile(A, n, k)). Throws
   std::invalid_argument unless M >= 1 and p, k, n >= 0, and
   std::overflow_error when A's columns (2p+1)M or B's size 4n+1 block rows
   of M do not fit 64-bit signed integers. O(1). */
Geometry bandGeometry(std::int64_t M, std::int64_t p, std::int64_t n, std::int64_t k);

/* The same from A's size: rows >= 1 and cols an odd multiple 2p+1 of
   rows, else std::invalid_argument (its message says which). */
Geometry bandGeometryOf(std::int64_t rows, std::int64_t cols, std::int64_t n, std::int64_t k);

}  // namespace bandtile

#endif
