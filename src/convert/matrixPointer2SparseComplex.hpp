#ifndef BANDTILE_MATRIX_POINTER_2_SPARSE_COMPLEX_HPP
#define BANDTILE_MATRIX_POINTER_2_SPARSE_COMPLEX_HPP

#include "ComplexSparse.hpp"
#include "mex.h"

/* The first input, a host double array (full or sparse, real or complex),
   as a ComplexSparse of its size: rows sorted within each column, positions
   stored twice summed, every stored entry kept. Throws
   bandtile::ConversionError for an array the reader refuses (and for
   malformed storage), std::bad_alloc when memory runs out. */
ComplexSparse matrixPointer2SparseComplex(const mxArray* array);

#endif
