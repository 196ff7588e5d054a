#ifndef BANDTILE_MATRIX_POINTER_2_SPARSE_COMPLEX_HPP
#define BANDTILE_MATRIX_POINTER_2_SPARSE_COMPLEX_HPP

#include "ComplexSparse.hpp"
#include "MatrixSource.hpp"
#include "mex.h"

/* A host array, as read by mxArray2MatrixSource, copied into a ComplexSparse
   of the same size: entries grouped by column, rows sorted, positions stored
   twice summed, every stored entry kept (every element of a full array, zeros
   too). For the layouts the core cannot read in place. Throws std::bad_alloc
   when memory runs out. */
ComplexSparse matrixPointer2SparseComplex(const bandtile::MatrixSource<mwIndex>& A);

/* The converted matrix as the core reads it (values interleaved; im is null
   when the host array was real). */
bandtile::MatrixSource<int> sourceOf(const ComplexSparse& S, bool isComplex);

#endif
