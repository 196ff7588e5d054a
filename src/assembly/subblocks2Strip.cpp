#include "subblocks2Strip.hpp"

#include <vector>

ComplexSparse subblocks2Strip(const ComplexSparse& A, int M, int p, int K) {
    eigen_assert(M >= 1 && 0 <= K && K <= p && A.rows() == M && A.cols() == (2 * p + 1) * M);

    std::vector<ComplexTriplet> list;
    list.reserve(static_cast<std::size_t>(A.nonZeros()));

    for (int i = -K; i <= K; ++i) {
        /* A_{-i} lands on block row i + K: A_{K} on top, A_{-K} at the bottom */
        const ComplexSparse blockCopy = A.block(0, (p - i) * M, M, M);
        const int rowOffset = (i + K) * M;
        for (int j = 0; j < M; ++j) {
            for (ComplexSparse::InnerIterator it(blockCopy, j); it; ++it) {
                list.emplace_back(it.row() + rowOffset, j, it.value());
            }
        }
    }

    ComplexSparse strip((2 * K + 1) * M, M);
    strip.setFromTriplets(list.begin(), list.end());
    return strip;
}
