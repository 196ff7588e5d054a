#ifndef BANDTILE_MATRIX_POINTER_2_SPARSE_COMPLEX_HPP
#define BANDTILE_MATRIX_POINTER_2_SPARSE_COMPLEX_HPP

#include "ComplexSparse.hpp"
#include "MatrixSource.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

/* A host array, as read where the host keeps it (MEX or Octave), copied into
   a ComplexSparse of the same size: entries grouped by column, rows sorted,
   positions stored twice summed, every stored entry kept (every element of a
   full array, zeros too). For the layouts the core cannot read in place.
   Throws std::bad_alloc when memory runs out. */
template <typename Index>
ComplexSparse matrixPointer2SparseComplex(const bandtile::MatrixSource<Index>& A) {
    /* Each column sorted by row on its own, positions stored twice summed:
       the library's own triplet assembly leaks a block when an allocation
       fails inside it, so the result is written straight into its storage. */
    const auto valueAt = [&A](std::int64_t q) -> std::complex<double> {
        const bandtile::ValuesIn& v = A.values;
        return {v.re[q * v.step], v.im != nullptr ? v.im[q * v.step] : 0.0};
    };
    const std::int64_t stored = A.sparse() ? static_cast<std::int64_t>(A.jc[A.cols])
                                           : std::int64_t{A.rows} * A.cols;
    std::vector<int> rows;
    std::vector<std::complex<double>> values;
    rows.reserve(static_cast<std::size_t>(stored));
    values.reserve(static_cast<std::size_t>(stored));
    std::vector<std::pair<int, std::complex<double>>> column;

    ComplexSparse result(A.rows, A.cols);
    int* outer = result.outerIndexPtr();
    for (int c = 0; c < A.cols; ++c) {
        const std::int64_t first = A.first(c), count = A.stored(c);
        column.clear();
        for (std::int64_t e = first; e < first + count; ++e) {
            const int row = A.sparse() ? static_cast<int>(A.ir[e]) : static_cast<int>(e - first);
            column.emplace_back(row, valueAt(e));
        }
        std::stable_sort(column.begin(), column.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t q = 0; q < column.size(); ++q) {
            if (q > 0 && column[q].first == column[q - 1].first) {
                values.back() += column[q].second;
            } else {
                rows.push_back(column[q].first);
                values.push_back(column[q].second);
            }
        }
        outer[c + 1] = static_cast<int>(rows.size());
    }
    result.resizeNonZeros(static_cast<Eigen::Index>(rows.size()));
    std::copy(rows.begin(), rows.end(), result.innerIndexPtr());
    std::copy(values.begin(), values.end(), result.valuePtr());
    return result;
}

/* The converted matrix as the core reads it (values interleaved; im is null
   when the host array was real). */
inline bandtile::MatrixSource<int> sourceOf(const ComplexSparse& S, bool isComplex) {
    bandtile::MatrixSource<int> source;
    source.rows = static_cast<int>(S.rows());
    source.cols = static_cast<int>(S.cols());
    source.jc = S.outerIndexPtr();
    source.ir = S.innerIndexPtr();
    /* std::complex<double> is laid out as two doubles, real first */
    const double* re = reinterpret_cast<const double*>(S.valuePtr());
    source.values = {re, isComplex && re != nullptr ? re + 1 : nullptr, 2};
    return source;
}

#endif
