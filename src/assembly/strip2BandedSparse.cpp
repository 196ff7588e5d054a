#include "strip2BandedSparse.hpp"

#include <algorithm>
#include <cstdint>

namespace {

/* Window of strip rows that block column c of B receives, and their shift. */
struct Window {
    std::int64_t lower;
    std::int64_t upper;
    std::int64_t shift;
};

Window windowOf(int c, int M, int K, int L) {
    const std::int64_t m = M;
    return {m * std::max(K - c, 0), m * std::min(2 * K + 1, L + K - c), m * (c - K)};
}

/* Calls keep(row of B, value) for each entry written to B, in B's storage
   order, and columnDone() after each of B's columns. */
template <typename Keep, typename ColumnDone>
void walkBand(const ComplexSparse& S, int M, int K, int L, Keep keep, ColumnDone columnDone) {
    for (int c = 0; c < L; ++c) {
        const Window w = windowOf(c, M, K, L);
        for (int j = 0; j < M; ++j) {
            for (ComplexSparse::InnerIterator it(S, j); it; ++it) {
                const std::int64_t I = it.row();
                if (w.lower <= I && I < w.upper) {
                    keep(I + w.shift, it.value());
                }
            }
            columnDone();
        }
    }
}

}  // namespace

mxArray* strip2BandedSparse(const ComplexSparse& S, int M, int K, int n, bool isComplex) {
    eigen_assert(M >= 1 && K >= 0 && n >= 0 && n <= (std::int64_t{2147483647} - 1) / 4);
    eigen_assert(S.rows() == (2 * K + 1) * M && S.cols() == M);

    const int L = 4 * n + 1;
    const std::int64_t D = std::int64_t{L} * M;

    /* exact number of entries B receives, so the capacity is never oversized */
    std::uint64_t entries = 0;
    walkBand(S, M, K, L, [&](std::int64_t, const std::complex<double>&) { ++entries; }, [] {});

    mxArray* B = mxCreateSparse(static_cast<mwSize>(D), static_cast<mwSize>(D),
                                static_cast<mwSize>(entries), isComplex ? mxCOMPLEX : mxREAL);
    double* pr = mxGetPr(B);
    double* pi = isComplex ? mxGetPi(B) : nullptr;
    mwIndex* ir = mxGetIr(B);
    mwIndex* jc = mxGetJc(B);

    std::uint64_t e = 0;
    std::int64_t col = 0;
    jc[0] = 0;
    walkBand(
        S, M, K, L,
        [&](std::int64_t row, const std::complex<double>& value) {
            pr[e] = value.real();
            if (pi != nullptr) {
                pi[e] = value.imag();
            }
            ir[e] = static_cast<mwIndex>(row);
            ++e;
        },
        [&] { jc[++col] = static_cast<mwIndex>(e); });
    return B;
}
