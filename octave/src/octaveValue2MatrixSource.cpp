#include "octaveValue2MatrixSource.hpp"

#include "call/ConversionError.hpp"
#include "call/truncateToInt.hpp"

#include <cstdint>
#include <limits>

using bandtile::ConversionError;
using bandtile::ConversionReason;

namespace {

constexpr std::uint64_t kInt32Max = std::numeric_limits<int>::max();

/* Octave's sizes are signed but never negative */
std::uint64_t widen(octave_idx_type value) { return static_cast<std::uint64_t>(value); }

/* std::complex<double> is laid out as two doubles, real first */
bandtile::ValuesIn<double> pairsOf(const Complex* data) { return bandtile::interleavedValues(data); }

template <typename SparseType>
void readSparse(const SparseType& S, bandtile::MatrixView<double, octave_idx_type>& source) {
    source.starts = S.cidx();
    source.indices = S.ridx();
    /* what Octave allocated, against which the stored count cidx[N] is checked */
    source.capacity = static_cast<std::int64_t>(S.nzmax());
}

}  // namespace

OctaveMatrixSource octaveValue2MatrixSource(const octave_value& value) {
    if (!value.is_double_type()) {
        throw ConversionError(ConversionReason::MatrixNotDouble);
    }
    if (value.ndims() != 2) {
        throw ConversionError(ConversionReason::MatrixNotTwoDimensional);
    }
    const std::uint64_t rows = widen(value.rows()), cols = widen(value.columns());
    const bool sparse = value.issparse();
    /* the module keeps rows, columns and entry counts in 32 bits */
    const bool fits = rows <= kInt32Max && cols <= kInt32Max &&
                      (sparse ? widen(value.nnz()) : rows * cols) <= kInt32Max;
    if (!fits) {
        throw ConversionError(ConversionReason::MatrixBeyond32Bits);
    }

    OctaveMatrixSource A;
    A.isComplex = value.iscomplex();
    A.source.rows = static_cast<std::int64_t>(rows);
    A.source.cols = static_cast<std::int64_t>(cols);
    A.source.rowStride = 1;
    A.source.colStride = A.source.rows;  /* full: column-major */
    /* every read below goes through a const reference: the non-const
       accessors would make the shared storage unique, a copy of A */
    if (sparse && A.isComplex) {
        const SparseComplexMatrix& S = A.held.emplace<SparseComplexMatrix>(value.sparse_complex_matrix_value());
        readSparse(S, A.source);
        A.source.values = pairsOf(S.data());
    } else if (sparse) {
        const SparseMatrix& S = A.held.emplace<SparseMatrix>(value.sparse_matrix_value());
        readSparse(S, A.source);
        A.source.values = {S.data(), nullptr, 1};
    } else if (A.isComplex) {
        const ComplexNDArray& F = A.held.emplace<ComplexNDArray>(value.complex_array_value());
        A.source.values = pairsOf(F.data());
    } else {
        const NDArray& F = A.held.emplace<NDArray>(value.array_value());
        A.source.values = {F.data(), nullptr, 1};
    }
    return A;
}

int octaveValue2ScalarReal(const octave_value& value) {
    if (!value.is_double_type()) {
        throw ConversionError(ConversionReason::ScalarNotDouble);
    }
    const dim_vector dims = value.dims();
    for (int i = 0; i < dims.ndims(); ++i) {
        if (dims(i) != 1) {
            throw ConversionError(ConversionReason::ScalarNotOneByOne);
        }
    }
    /* Octave's own element read: a sparse 1 x 1 that stores nothing reads 0 */
    const double x = value.iscomplex() ? value.complex_value().real() : value.double_value();
    return bandtile::truncateToInt(x);
}
