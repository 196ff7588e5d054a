#ifndef BANDTILE_TEST_HELD_MATRIX_HPP
#define BANDTILE_TEST_HELD_MATRIX_HPP

// A matrix described element by element, held as a caller of bandtile holds
// it, with the core's view of it: the one held A of every native test.

#include "bandtile/MatrixView.hpp"
#include "denseMatrix.hpp"

#include <algorithm>
#include <complex>
#include <cstdint>
#include <vector>

/* How a caller lays A's arrays out: column-major or row-major values, every
   third slot with columns one row of slots apart (strided, the slots between
   holding -7 - 7i), or compressed columns whose rows are increasing (every
   host's own order) or decreasing (an unsorted A). */
enum class HeldLayout { ColumnMajor, RowMajor, Strided, Compressed, CompressedDecreasing };

/* A as a caller holds it: values of type Real, real, complex split into two
   arrays (re, im) or complex interleaved (pairs); indices of type Index.
   Positions are what the view reads: elements for a full A, entries for a
   compressed one. `seen` is A as these arrays hold it: values rounded to
   Real and, for a real A, without imaginary parts. The view points into the
   arrays, which a move keeps where they are. */
template <typename Real = double, typename Index = std::int32_t>
struct HeldA {
    std::vector<Index> starts, indices;
    std::vector<Real> re, im, pairs;
    bandtile::MatrixView<Real, Index> view;
    DenseMatrix seen{0, 0};
};

template <typename Real = double, typename Index = std::int32_t>
HeldA<Real, Index> holdA(const DenseMatrix& A, HeldLayout layout, bool complex, bool interleaved = false) {
    HeldA<Real, Index> h;
    const bool compressed = layout == HeldLayout::Compressed || layout == HeldLayout::CompressedDecreasing;
    /* A's own position at each position the view reads, or -1 for a slot between */
    std::vector<std::int64_t> at;
    std::int64_t rowStride = 1, colStride = A.rows;
    if (compressed) {
        h.starts.push_back(0);
        for (std::int64_t j = 0; j < A.cols; ++j) {
            for (std::int64_t n = 0; n < A.rows; ++n) {
                const std::int64_t i = layout == HeldLayout::CompressedDecreasing ? A.rows - 1 - n : n;
                if (A.stored[A.at(i, j)]) {
                    at.push_back(static_cast<std::int64_t>(A.at(i, j)));
                    h.indices.push_back(static_cast<Index>(i));
                }
            }
            h.starts.push_back(static_cast<Index>(h.indices.size()));
        }
    } else {
        if (layout == HeldLayout::RowMajor) {
            rowStride = A.cols;
            colStride = 1;
        } else if (layout == HeldLayout::Strided) {
            rowStride = 3;
            colStride = 3 * A.rows + 1;
        }
        at.assign(static_cast<std::size_t>(std::max<std::int64_t>(1, A.cols * colStride + A.rows * rowStride)), -1);
        for (std::int64_t j = 0; j < A.cols; ++j) {
            for (std::int64_t i = 0; i < A.rows; ++i) {
                at[static_cast<std::size_t>(i * rowStride + j * colStride)] = static_cast<std::int64_t>(A.at(i, j));
            }
        }
    }
    h.seen = A;
    for (std::complex<double>& v : h.seen.values) {
        v = complex ? v : v.real();
    }
    for (const std::int64_t q : at) {
        const std::complex<double> v =
            q >= 0 ? A.values[static_cast<std::size_t>(q)] : std::complex<double>(-7.0, -7.0);
        h.re.push_back(static_cast<Real>(v.real()));
        h.im.push_back(static_cast<Real>(v.imag()));
        h.pairs.insert(h.pairs.end(), {h.re.back(), h.im.back()});
        if (q >= 0) {
            h.seen.values[static_cast<std::size_t>(q)] = {static_cast<double>(h.re.back()),
                                                          complex ? static_cast<double>(h.im.back()) : 0.0};
        }
    }
    bandtile::ValuesIn<Real> values = bandtile::realValues<Real>(h.re.data());
    if (complex && interleaved) {
        if (!h.pairs.empty()) {
            values = {h.pairs.data(), h.pairs.data() + 1, 2};
        }
    } else if (complex) {
        values = bandtile::splitValues<Real>(h.re.data(), h.im.data());
    }
    h.view = compressed ? bandtile::compressedColumnsView<Real, Index>(A.rows, A.cols, h.starts.data(),
                                                                       h.indices.data(), values,
                                                                       static_cast<std::int64_t>(h.indices.size()))
                        : bandtile::fullView<Real, Index>(A.rows, A.cols, values, rowStride, colStride);
    return h;
}

#endif
