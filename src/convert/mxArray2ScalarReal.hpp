#ifndef BANDTILE_MX_ARRAY_2_SCALAR_REAL_HPP
#define BANDTILE_MX_ARRAY_2_SCALAR_REAL_HPP

#include "mex.h"

/* A 1 x 1 double host array as an int: the real part, truncated toward zero.
   NaN, infinities and values whose truncation lies outside the int range give
   -2147483648. Throws bandtile::ConversionError for a non-double or non-1 x 1
   array. Allocates nothing. */
int mxArray2ScalarReal(const mxArray* array);

#endif
