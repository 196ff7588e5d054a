#ifndef BANDTILE_STRIP_2_BANDED_SPARSE_HPP
#define BANDTILE_STRIP_2_BANDED_SPARSE_HPP

#include "ComplexSparse.hpp"
#include "mex.h"

/* B, the M(4n+1) x M(4n+1) host sparse array whose block (r, c) is A_{c-r}
   for |c - r| <= K, written in one pass from the block strip S of
   subblocks2Strip. B's capacity is the number of entries it receives; B is
   complex exactly when isComplex is set. 0 <= K, 1 <= M, 0 <= n <= 536870911. */
mxArray* strip2BandedSparse(const ComplexSparse& S, int M, int K, int n, bool isComplex);

#endif
