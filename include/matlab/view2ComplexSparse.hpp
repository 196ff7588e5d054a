#ifndef BANDTILE_VIEW_2_COMPLEX_SPARSE_HPP
#define BANDTILE_VIEW_2_COMPLEX_SPARSE_HPP

#include "ComplexSparse.hpp"
#include "bandtile/MatrixView.hpp"
#include "bandtile/SortedCopy.hpp"

#include <algorithm>
#include <complex>
#include <cstdint>
#include <optional>

namespace bandtile {

namespace detail {

/* The entries of an A whose columns are sorted (a full A, every element
   stored, or a sorted compressed one), written straight into the storage
   of a ComplexSparse of its size: the library's own triplet assembly leaks
   a block when an allocation fails inside it. */
template <typename Real, typename Index>
ComplexSparse sortedView2ComplexSparse(const MatrixView<Real, Index>& A) {
    const ValuesIn<Real>& v = A.values;
    const auto valueAt = [&v](std::int64_t q) -> std::complex<double> {
        return {static_cast<double>(v.re[q * v.step]), v.im != nullptr ? static_cast<double>(v.im[q * v.step]) : 0.0};
    };
    const std::int64_t stored = A.compressed() ? static_cast<std::int64_t>(A.starts[A.cols]) : A.rows * A.cols;
    ComplexSparse result(static_cast<int>(A.rows), static_cast<int>(A.cols));
    result.resizeNonZeros(static_cast<Eigen::Index>(stored));
    int* outer = result.outerIndexPtr();
    int* inner = result.innerIndexPtr();
    std::complex<double>* values = result.valuePtr();
    std::int64_t q = 0;
    for (std::int64_t c = 0; c < A.cols; ++c) {
        if (A.compressed()) {
            for (std::int64_t e = static_cast<std::int64_t>(A.starts[c]); e < static_cast<std::int64_t>(A.starts[c + 1]);
                 ++e, ++q) {
                inner[q] = static_cast<int>(A.indices[e]);
                values[q] = valueAt(e);
            }
        } else {
            for (std::int64_t r = 0; r < A.rows; ++r, ++q) {
                inner[q] = static_cast<int>(r);
                values[q] = valueAt(r * A.rowStride + c * A.colStride);
            }
        }
        outer[c + 1] = static_cast<int>(q);
    }
    return result;
}

}  // namespace detail

/* A host array, as read where the host keeps it (MEX or Octave), copied into
   a ComplexSparse of the same size: entries grouped by column, rows sorted,
   positions stored twice summed (through the core's SortedCopy, which holds
   every start and row to A's check), every stored entry kept (every element
   of a full array, zeros too). For the layouts the core cannot read in
   place; A must be well formed (inspectColumns) and its sizes and entries
   fit 32 bits. Throws std::bad_alloc when memory runs out, std::runtime_error
   when A no longer fits its check. */
template <typename Real, typename Index>
ComplexSparse view2ComplexSparse(const MatrixView<Real, Index>& A) {
    if (!A.compressed()) {
        return detail::sortedView2ComplexSparse(A);
    }
    SortedCopy<Real> sorted;
    return detail::sortedView2ComplexSparse(sorted.make(A, A.isComplex()));
}

/* The converted matrix as the core reads it (values interleaved; no
   imaginary part when the host array was real). */
inline MatrixView<double, int> viewOf(const ComplexSparse& S, bool isComplex) {
    const ValuesIn<double> pairs = interleavedValues(S.valuePtr());
    /* a real array's imaginary parts, all zero, are not read */
    const ValuesIn<double> values{pairs.re, isComplex ? pairs.im : nullptr, pairs.step};
    return compressedColumnsView<double, int>(S.rows(), S.cols(), S.outerIndexPtr(), S.innerIndexPtr(), values,
                                              S.nonZeros());
}

/* The MATLAB and Octave front ends' working matrix: an unsorted A as the
   core reads it, held in a ComplexSparse of the host's double values, whose
   32-bit sizes those front ends' readers have held A to. */
class WorkingMatrix {
public:
    /* `converted` held here (swapped in: the matrix type copies, and leaks
       if that copy runs out of memory, where it could move) */
    MatrixView<double, int> hold(ComplexSparse& converted, bool isComplex) {
        held_.emplace();
        held_->swap(converted);
        return viewOf(*held_, isComplex);
    }
    void release() { held_.reset(); }

private:
    std::optional<ComplexSparse> held_;
};

/* The sorted copy of an A read in place (the oct-file's), made through
   view2ComplexSparse. */
class ViewSortedCopy {
public:
    template <typename Real, typename Index>
    MatrixView<double, int> make(const MatrixView<Real, Index>& A, bool isComplex) {
        ComplexSparse converted = view2ComplexSparse(A);
        return working_.hold(converted, isComplex);
    }
    void release() { working_.release(); }

private:
    WorkingMatrix working_;
};

}  // namespace bandtile

#endif
