#ifndef BANDTILE_TEST_STORED_TWICE_HPP
#define BANDTILE_TEST_STORED_TWICE_HPP

// An unsorted A with a position stored twice, as a faulty extension or a
// caller's own arrays may hold it, and what it means: the two summed.

#include "heldMatrix.hpp"

#include <complex>
#include <cstdint>

/* A held in compressed columns, storing (row, col), gets that position
   stored once more, with value `extra`, at the end of column col; `held.seen` becomes what the
   arrays mean, the two values of that position summed in Real, the one
   stored first first. Returns the sum. */
template <typename Real, typename Index>
std::complex<double> storeAgain(HeldA<Real, Index>& held, std::int64_t row, std::int64_t col,
                                std::complex<Real> extra, bool complex, bool interleaved) {
    const auto at = static_cast<std::size_t>(held.starts[static_cast<std::size_t>(col) + 1]);
    held.indices.insert(held.indices.begin() + static_cast<std::ptrdiff_t>(at), static_cast<Index>(row));
    held.re.insert(held.re.begin() + static_cast<std::ptrdiff_t>(at), extra.real());
    held.im.insert(held.im.begin() + static_cast<std::ptrdiff_t>(at), extra.imag());
    held.pairs.insert(held.pairs.begin() + static_cast<std::ptrdiff_t>(2 * at), {extra.real(), extra.imag()});
    for (std::size_t c = static_cast<std::size_t>(col) + 1; c < held.starts.size(); ++c) {
        ++held.starts[c];
    }
    bandtile::ValuesIn<Real> values = bandtile::realValues<Real>(held.re.data());
    if (complex) {
        values = interleaved ? bandtile::ValuesIn<Real>{held.pairs.data(), held.pairs.data() + 1, 2}
                             : bandtile::splitValues<Real>(held.re.data(), held.im.data());
    }
    held.view = bandtile::compressedColumnsView<Real, Index>(held.seen.rows, held.seen.cols, held.starts.data(),
                                                             held.indices.data(), values,
                                                             static_cast<std::int64_t>(held.indices.size()));
    const std::size_t q = held.seen.at(row, col);
    const std::complex<double> first = held.seen.values[q];
    const Real re = static_cast<Real>(first.real()) + extra.real();
    const Real im = complex ? static_cast<Real>(first.imag()) + extra.imag() : Real(0);
    const std::complex<double> sum(static_cast<double>(re), static_cast<double>(im));
    held.seen.set(row, col, sum);
    return sum;
}

#endif
