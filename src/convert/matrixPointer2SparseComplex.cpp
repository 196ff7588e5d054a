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

/* The matrix the list would give, written straight into the storage of the
   empty rows x cols result: no list, no sort. Every full element is stored,
   zeros included. */
void fillFull(ComplexSparse& result, std::uint64_t rows, std::uint64_t cols, const double* pr,
              const double* pi) {
    result.resizeNonZeros(static_cast<Eigen::Index>(rows * cols));
    int* outer = result.outerIndexPtr();
    int* inner = result.innerIndexPtr();
    std::complex<double>* values = result.valuePtr();
    for (std::uint64_t j = 0; j < cols; ++j) {
        outer[j] = static_cast<int>(j * rows);
        for (std::uint64_t i = 0; i < rows; ++i) {
            const std::uint64_t q = j * rows + i;
            inner[q] = static_cast<int>(i);
            values[q] = valueAt(pr, pi, q);
        }
    }
    outer[cols] = static_cast<int>(rows * cols);
}

/* A host sparse array in its usual form (column starts from 0, never falling;
   rows strictly increasing below `rows` in every column) is already what the
   list would sort into, so it is copied into the empty result as it stands,
   checked as it is read. Any other layout gives false, and the list takes
   over. */
bool fillIfCompressed(ComplexSparse& result, std::uint64_t rows, std::uint64_t cols, const mwIndex* ir,
                      const mwIndex* jc, const double* pr, const double* pi) {
    const std::uint64_t stored = widen(jc[cols]);
    if (widen(jc[0]) != 0) {
        return false;
    }
    result.resizeNonZeros(static_cast<Eigen::Index>(stored));
    int* outer = result.outerIndexPtr();
    int* inner = result.innerIndexPtr();
    std::complex<double>* values = result.valuePtr();
    outer[0] = 0;
    for (std::uint64_t c = 0; c < cols; ++c) {
        const std::uint64_t first = widen(jc[c]), last = widen(jc[c + 1]);
        if (last < first || last > stored) {
            return false;
        }
        for (std::uint64_t e = first; e < last; ++e) {
            const std::uint64_t row = widen(ir[e]);
            if (row >= rows || (e > first && row <= widen(ir[e - 1]))) {
                return false;
            }
            inner[e] = static_cast<int>(row);
            values[e] = valueAt(pr, pi, e);
        }
        outer[c + 1] = static_cast<int>(last);
    }
    return true;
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

    /* one result, filled in place: the matrix type has no move, and a copy
       would cost time, memory and, if it fails, its column starts */
    ComplexSparse result(static_cast<int>(rows), static_cast<int>(cols));
    if (!sparse) {
        fillFull(result, rows, cols, pr, pi);
    } else if (!fillIfCompressed(result, rows, cols, ir, jc, pr, pi)) {
        /* any other layout is grouped, sorted and summed by the list */
        std::vector<ComplexTriplet> list;
        list.reserve(static_cast<std::size_t>(stored));
        appendSparse(list, cols, ir, jc, pr, pi);
        result.setFromTriplets(list.begin(), list.end());
    }
    return result;
}
