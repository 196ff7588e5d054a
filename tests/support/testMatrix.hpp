#ifndef BANDTILE_TEST_MATRIX_HPP
#define BANDTILE_TEST_MATRIX_HPP

// Matrices described element by element (denseMatrix.hpp), as the test host
// holds them.

#include "denseMatrix.hpp"
#include "testHost.hpp"

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <vector>

/* A host array with A's values: full (every element, stored or not, taken as
   stored) or sparse (the stored positions), real (imaginary parts ignored)
   or complex. */
testhost::ArrayPtr toHostArray(const DenseMatrix& A, bool sparse, bool complex);

/* What a host sparse array holds, element by element. */
DenseMatrix fromHostSparse(const testhost::SparseContents& s);

/* The host layout's invariants: jc from 0, non-decreasing, ending at the
   capacity; rows inside the matrix, strictly increasing in each column. */
::testing::AssertionResult wellFormedExact(const testhost::SparseContents& s);

#endif
