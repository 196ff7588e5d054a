#ifndef BANDTILE_MATRIX_POINTER_2_SPARSE_COMPLEX_HPP
#define BANDTILE_MATRIX_POINTER_2_SPARSE_COMPLEX_HPP

#include "ComplexSparse.hpp"
#include "mex.h"

/* A host double array, full or sparse, real or complex, as a ComplexSparse.
   Every stored entry is kept (every element of a full array, zeros too).
   Throws std::runtime_error for an array that is not a two-dimensional double
   or does not fit 32-bit sizes; std::bad_alloc when memory runs out. */
ComplexSparse matrixPointer2SparseComplex(const mxArray* array);

#endif
