#ifndef BANDTILE_VIEW_2_COMPLEX_SPARSE_HPP
#define BANDTILE_VIEW_2_COMPLEX_SPARSE_HPP

#include "ComplexSparse.hpp"
#include "bandtile/MatrixView.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

/* A host array, as read where the host keeps it (MEX or Octave), copied into
   a ComplexSparse of the same size: entries grouped by column, rows sorted,
   positions stored twice summed, every stored entry kept (every element of a
   full array, zeros too). For the layouts the core cannot read in place;
   A's column starts and rows must be in range, and its sizes and entries
   fit 32 bits. Throws std::bad_alloc when memory runs out. */
template <typename Real, typename Index>
ComplexSparse view2ComplexSparse(const bandtile::MatrixView<Real, Index>& A) {
    /* Each column sorted by row on its own, positions stored twice summed:
       the library's own triplet assembly leaks a block when an allocation
       fails inside it, so the result is written straight into its storage. */
    const auto valueAt = [&A](std::int64_t q) -> std::complex<double> {
        const bandtile::ValuesIn<Real>& v = A.values;
        return {static_cast<double>(v.re[q * v.step]), v.im != nullptr ? static_cast<double>(v.im[q * v.step]) : 0.0};
    };
    const std::int64_t stored = A.compressed() ? static_cast<std::int64_t>(A.starts[A.cols]) : A.rows * A.cols;
    std::vector<int> rows;
    std::vector<std::complex<double>> values;
    rows.reserve(static_cast<std::size_t>(stored));
    values.reserve(static_cast<std::size_t>(stored));
    std::vector<std::pair<int, std::complex<double>>> column;

    ComplexSparse result(static_cast<int>(A.rows), static_cast<int>(A.cols));
    int* outer = result.outerIndexPtr();
    for (std::int64_t c = 0; c < A.cols; ++c) {
        column.clear();
        if (A.compressed()) {
            for (std::int64_t e = static_cast<std::int64_t>(A.starts[c]); e < static_cast<std::int64_t>(A.starts[c + 1]); ++e) {
                column.emplace_back(static_cast<int>(A.indices[e]), valueAt(e));
            }
        } else {
            for (std::int64_t r = 0; r < A.rows; ++r) {
                column.emplace_back(static_cast<int>(r), valueAt(r * A.rowStride + c * A.colStride));
            }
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

/* The converted matrix as the core reads it (values interleaved; no
   imaginary part when the host array was real). */
inline bandtile::MatrixView<double, int> viewOf(const ComplexSparse& S, bool isComplex) {
    const bandtile::ValuesIn<double> pairs = bandtile::interleavedValues(S.valuePtr());
    /* a real array's imaginary parts, all zero, are not read */
    const bandtile::ValuesIn<double> values{pairs.re, isComplex ? pairs.im : nullptr, pairs.step};
    return bandtile::compressedColumnsView<double, int>(S.rows(), S.cols(), S.outerIndexPtr(), S.innerIndexPtr(),
                                                        values, S.nonZeros());
}

#endif
