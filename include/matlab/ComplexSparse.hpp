#ifndef BANDTILE_COMPLEX_SPARSE_HPP
#define BANDTILE_COMPLEX_SPARSE_HPP

// The working types of the module. Every file that needs Eigen includes this
// header, so the throwing assertion is always in force.

#include "eigenAssert.hpp"

#include <Eigen/Sparse>
#include <complex>

/* Column-major, 32-bit signed sizes, row indices and column starts. */
using ComplexSparse = Eigen::SparseMatrix<std::complex<double>, Eigen::ColMajor, int>;

#endif
