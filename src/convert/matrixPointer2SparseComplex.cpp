#include "matrixPointer2SparseComplex.hpp"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

constexpr std::uint64_t kInt32Max = std::numeric_limits<int>::max();

/* mwSize and mwIndex are unsigned in MATLAB and signed in Octave; every value
   read here is a size or an index, so it is never negative. */
template <typename HostInt>
std::uint64_t widen(HostInt value) {
    return static_cast<std::uint64_t>(value);
}

std::complex<double> valueAt(const double* pr, const double* pi, std::uint64_t q) {
    return {pr[q], pi != nullptr ? pi[q] : 0.0};
}

void appendSparse(std::vector<ComplexTriplet>& list, std::uint64_t cols,
                  const mwIndex* ir, const mwIndex* jc,
                  const double* pr, const double* pi) {
    const std::uint64_t stored = widen(jc[cols]);
    /* forward-only column cursor: c is the column of entry e, s the next start */
    std::uint64_t c = 0;
    std::uint64_t s = 1;
    for (std::uint64_t e = 0; e < stored; ++e) {
        while (widen(jc[s]) <= e) {
            c = s;
            ++s;
        }
        list.emplace_back(static_cast<int>(ir[e]), static_cast<int>(c), valueAt(pr, pi, e));
    }
}

void appendFull(std::vector<ComplexTriplet>& list, std::uint64_t rows, std::uint64_t cols,
                const double* pr, const double* pi) {
    for (std::uint64_t j = 0; j < cols; ++j) {
        for (std::uint64_t i = 0; i < rows; ++i) {
            list.emplace_back(static_cast<int>(i), static_cast<int>(j), valueAt(pr, pi, j * rows + i));
        }
    }
}

}  // namespace

ComplexSparse matrixPointer2SparseComplex(const mxArray* array) {
    if (!mxIsDouble(array)) {
        throw std::runtime_error("MATLAB:matrixPointer2SparseComplex: input must be of type double.");
    }
    if (mxGetNumberOfDimensions(array) != 2) {
        throw std::runtime_error("MATLAB:matrixPointer2SparseComplex: input must be two dimensional.");
    }

    const std::uint64_t rows = widen(mxGetM(array));
    const std::uint64_t cols = widen(mxGetN(array));
    const double* pr = mxGetPr(array);
    const double* pi = mxGetPi(array);
    const bool sparse = mxIsSparse(array);
    const mwIndex* ir = sparse ? mxGetIr(array) : nullptr;
    const mwIndex* jc = sparse ? mxGetJc(array) : nullptr;

    /* ComplexSparse keeps sizes, indices and column starts in 32 bits */
    const bool fits = rows <= kInt32Max && cols <= kInt32Max &&
                      (sparse ? widen(jc[cols]) : rows * cols) <= kInt32Max;
    if (!fits) {
        throw std::runtime_error(
            "MATLAB:matrixPointer2SparseComplex: input exceeds the 32-bit limits of rows, columns or stored entries.");
    }
    const std::uint64_t stored = sparse ? widen(jc[cols]) : rows * cols;

    std::vector<ComplexTriplet> list;
    list.reserve(static_cast<std::size_t>(stored));
    if (sparse) {
        appendSparse(list, cols, ir, jc, pr, pi);
    } else {
        appendFull(list, rows, cols, pr, pi);
    }

    ComplexSparse result(static_cast<int>(rows), static_cast<int>(cols));
    result.setFromTriplets(list.begin(), list.end());
    return result;
}
