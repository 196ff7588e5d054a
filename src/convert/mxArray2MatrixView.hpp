#ifndef BANDTILE_MX_ARRAY_2_MATRIX_VIEW_HPP
#define BANDTILE_MX_ARRAY_2_MATRIX_VIEW_HPP

#include "bandtile/MatrixView.hpp"
#include "mex.h"

/* A host double array, full or sparse, real or complex, as the core reads
   it: the host's own arrays, in place, nothing copied or allocated. Throws
   bandtile::ConversionError for an array that is not a two-dimensional
   double or does not fit 32-bit rows, columns and stored entries. */
bandtile::MatrixView<double, mwIndex> mxArray2MatrixView(const mxArray* array);

/* Whether the host reports imaginary data for the array. */
bool mxArrayIsComplex(const mxArray* array);

#endif
