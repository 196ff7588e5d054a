#ifndef BANDTILE_MATRIX_VIEW_HPP
#define BANDTILE_MATRIX_VIEW_HPP

#include <complex>
#include <cstddef>
#include <cstdint>

namespace bandtile {

/* Values as they lie in memory, read at positions q = 0, 1, ...: the real
   part at re[q * step], the imaginary part at im[q * step]. Real values have
   no im; complex ones are split (two arrays, step 1) or interleaved (pairs,
   im = re + 1, step 2). Real is float or double. */
template <typename Real>
struct ValuesIn {
    const Real* re = nullptr;
    const Real* im = nullptr;
    std::ptrdiff_t step = 1;
};

/* Where values are written, laid out as ValuesIn. A real target (no im)
   takes only real values; a complex one takes either (imaginary parts 0). */
template <typename Real>
struct ValuesOut {
    Real* re = nullptr;
    Real* im = nullptr;
    std::ptrdiff_t step = 1;
};

template <typename Real>
ValuesIn<Real> realValues(const Real* re) {
    return {re, nullptr, 1};
}
template <typename Real>
ValuesIn<Real> splitValues(const Real* re, const Real* im) {
    return {re, im, 1};
}
/* std::complex<Real> is laid out as two Reals, real part first */
template <typename Real>
ValuesIn<Real> interleavedValues(const std::complex<Real>* pairs) {
    const Real* re = reinterpret_cast<const Real*>(pairs);
    return {re, re != nullptr ? re + 1 : nullptr, 2};
}
template <typename Real>
ValuesOut<Real> realTarget(Real* re) {
    return {re, nullptr, 1};
}
template <typename Real>
ValuesOut<Real> splitTarget(Real* re, Real* im) {
    return {re, im, 1};
}
template <typename Real>
ValuesOut<Real> interleavedTarget(std::complex<Real>* pairs) {
    Real* re = reinterpret_cast<Real*>(pairs);
    return {re, re != nullptr ? re + 1 : nullptr, 2};
}

/* A, read where it lies, never copied. Full: element (r, c) is the value at
   position r * rowStride + c * colStride (any strides, in values, negative
   too). Compressed columns: column c holds positions starts[c] ..
   starts[c+1]-1, row indices[q] at position q; Index is any integer type.
   `capacity` is how many positions the index and value arrays really hold
   (the host's allocation, not a count read from starts), so that a stored
   count beyond them is refused before anything is read there. */
template <typename Real, typename Index = std::int64_t>
struct MatrixView {
    std::int64_t rows = 0;
    std::int64_t cols = 0;
    ValuesIn<Real> values;
    std::int64_t rowStride = 1;
    std::int64_t colStride = 0;
    const Index* starts = nullptr;
    const Index* indices = nullptr;
    std::int64_t capacity = 0;

    bool compressed() const { return starts != nullptr; }
    bool isComplex() const { return values.im != nullptr; }
};

template <typename Real, typename Index = std::int64_t>
MatrixView<Real, Index> fullView(std::int64_t rows, std::int64_t cols, ValuesIn<Real> values,
                                 std::int64_t rowStride, std::int64_t colStride) {
    return {rows, cols, values, rowStride, colStride, nullptr, nullptr, 0};
}

template <typename Real, typename Index = std::int64_t>
MatrixView<Real, Index> columnMajorView(std::int64_t rows, std::int64_t cols, ValuesIn<Real> values) {
    return fullView<Real, Index>(rows, cols, values, 1, rows);
}

template <typename Real, typename Index = std::int64_t>
MatrixView<Real, Index> rowMajorView(std::int64_t rows, std::int64_t cols, ValuesIn<Real> values) {
    return fullView<Real, Index>(rows, cols, values, cols, 1);
}

/* starts has cols + 1 entries; indices and values `capacity` positions
   each (at least starts[cols] for a well-formed A) */
template <typename Real, typename Index>
MatrixView<Real, Index> compressedColumnsView(std::int64_t rows, std::int64_t cols, const Index* starts,
                                              const Index* indices, ValuesIn<Real> values, std::int64_t capacity) {
    return {rows, cols, values, 1, 0, starts, indices, capacity};
}

}  // namespace bandtile

#endif
