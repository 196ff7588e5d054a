#ifndef BANDTILE_TEST_HELD_MATRIX_HPP
#define BANDTILE_TEST_HELD_MATRIX_HPP

// A matrix described element by element, held as a caller of the core holds
// it, with the core's view of it.

#include "bandtile/MatrixView.hpp"
#include "denseMatrix.hpp"

#include <cstdint>
#include <vector>

/* A as a caller holds it: column-major, or compressed columns with 32-bit
   indices (each column's rows in increasing order, or decreasing with
   `reversed`); values real, or complex split into two arrays. */
struct HeldA {
    std::vector<std::int32_t> starts, indices;
    std::vector<double> re, im;
    bandtile::MatrixView<double, std::int32_t> view;
};

inline HeldA holdA(const DenseMatrix& A, bool compressed, bool complex, bool reversed = false) {
    HeldA h;
    h.starts.push_back(0);
    for (std::int64_t j = 0; j < A.cols; ++j) {
        for (std::int64_t n = 0; n < A.rows; ++n) {
            const std::int64_t i = reversed ? A.rows - 1 - n : n;
            if (!compressed || A.stored[A.at(i, j)]) {
                h.re.push_back(A.values[A.at(i, j)].real());
                h.im.push_back(A.values[A.at(i, j)].imag());
                h.indices.push_back(static_cast<std::int32_t>(i));
            }
        }
        h.starts.push_back(static_cast<std::int32_t>(h.indices.size()));
    }
    const bandtile::ValuesIn<double> values =
        complex ? bandtile::splitValues(h.re.data(), h.im.data()) : bandtile::realValues(h.re.data());
    h.view = compressed ? bandtile::compressedColumnsView<double, std::int32_t>(
                              A.rows, A.cols, h.starts.data(), h.indices.data(), values,
                              static_cast<std::int64_t>(h.indices.size()))
                        : bandtile::columnMajorView<double, std::int32_t>(A.rows, A.cols, values);
    return h;
}

#endif
