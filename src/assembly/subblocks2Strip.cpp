#include "subblocks2Strip.hpp"

#include <cstddef>
#include <cstdint>

namespace {

/* Stored entries of column j of A, compressed or not. */
int storedIn(const ComplexSparse& A, int j) {
    const int* outer = A.outerIndexPtr();
    const int* counts = A.innerNonZeroPtr();
    return counts != nullptr ? counts[j] : outer[j + 1] - outer[j];
}

}  // namespace

ComplexSparse subblocks2Strip(const ComplexSparse& A, int M, int p, int K) {
    eigen_assert(M >= 1 && 0 <= K && K <= p && A.rows() == M && A.cols() == (2 * p + 1) * M);

    /* Column j of the strip is column j of A_{K}, A_{K-1}, .., A_{-K} one
       after another, block row t moved down by tM: A's rows are increasing in
       every column, so the strip's are too, and it is written in storage
       order, with no list and no sort. */
    const int T = 2 * K + 1;
    ComplexSparse strip(T * M, M);
    int* outer = strip.outerIndexPtr();
    std::int64_t total = 0;
    for (int j = 0; j < M; ++j) {
        outer[j] = static_cast<int>(total);
        for (int t = 0; t < T; ++t) {
            total += storedIn(A, (K - t + p) * M + j);
        }
    }
    outer[M] = static_cast<int>(total);
    strip.resizeNonZeros(static_cast<Eigen::Index>(total));

    int* rows = strip.innerIndexPtr();
    std::complex<double>* values = strip.valuePtr();
    std::size_t e = 0;
    for (int j = 0; j < M; ++j) {
        for (int t = 0; t < T; ++t) {
            /* A_{K-t} lands on block row t: A_{K} on top, A_{-K} at the bottom */
            const int rowOffset = t * M;
            for (ComplexSparse::InnerIterator it(A, (K - t + p) * M + j); it; ++it, ++e) {
                rows[e] = static_cast<int>(it.row()) + rowOffset;
                values[e] = it.value();
            }
        }
    }
    return strip;
}
