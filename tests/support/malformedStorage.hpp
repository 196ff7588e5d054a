#ifndef BANDTILE_MALFORMED_STORAGE_HPP
#define BANDTILE_MALFORMED_STORAGE_HPP

// The shared table of compressed columns no matrix can have
// (fixtures/malformed_storage.tsv), read once for every native front end's
// test of its reader of A.

#include "denseMatrix.hpp"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/* One row: A's column starts and its row indices as the host holds them,
   the indices as many as the arrays' capacity (what the host allocated). */
struct StorageCase {
    std::string behaviour;
    std::int64_t rows = 0, cols = 0;
    std::vector<std::int64_t> starts;   /* cols + 1 of them */
    std::vector<std::int64_t> indices;  /* the capacity's worth; a negative one stays negative */
    bool valid = false;                 /* B is built; otherwise the error for a malformed A */
};

/* Every row of the table, in its order. Throws std::runtime_error when the
   file cannot be read or a line is not a row, so that no front end's test
   passes on an empty or garbled table. */
std::vector<StorageCase> malformedStorageCases();

/* The value each front end stores at position q of A's arrays, slack
   included: q + 1, with an imaginary part (q + 1) / 2 when complex (exact
   in binary, and never zero, so no entry of B is a zero by accident). */
std::complex<double> storedValue(std::size_t q, bool complex);

/* A of a valid row element by element: the positions below the stored
   count, each with its storedValue (a position stored twice is summed). */
DenseMatrix matrixOf(const StorageCase& c, bool complex);

#endif
