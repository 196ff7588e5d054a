#ifndef BANDTILE_DENSE_MATRIX_HPP
#define BANDTILE_DENSE_MATRIX_HPP

// Matrices described element by element, independent of the module and of
// any host: what a test puts in, and what it expects back.

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <vector>

/* Column-major values with a mark for every stored position. */
struct DenseMatrix {
    std::int64_t rows = 0, cols = 0;
    std::vector<std::complex<double>> values;
    std::vector<char> stored;

    DenseMatrix(std::int64_t r, std::int64_t c)
        : rows(r), cols(c), values(static_cast<std::size_t>(r * c)), stored(static_cast<std::size_t>(r * c), 0) {}
    std::size_t at(std::int64_t i, std::int64_t j) const { return static_cast<std::size_t>(j * rows + i); }
    void set(std::int64_t i, std::int64_t j, std::complex<double> v) {
        values[at(i, j)] = v;
        stored[at(i, j)] = 1;
    }
};

/* B = bandtile(A, n, k) from its definition: block (r, c) is A_{c-r} when
   |c - r| <= min(p, k). A full A stores every element. */
DenseMatrix bandedByDefinition(const DenseMatrix& A, bool sparse, int n, int k);

/* An M x N matrix of awkward values (zeros, NaN, infinities, signed zeros),
   every position stored, or a random subset of them with explicit zeros. */
DenseMatrix awkwardMatrix(std::int64_t M, std::int64_t N, bool sparse, unsigned seed);

/* Same size, same stored positions, and the same values bit for bit. */
::testing::AssertionResult sameEntries(const DenseMatrix& expected, const DenseMatrix& actual,
                                       bool compareImaginary);

#endif
