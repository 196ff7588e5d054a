#ifndef BANDTILE_BANDTIMES_CALL_HPP
#define BANDTILE_BANDTIMES_CALL_HPP

#include "call/CallFailure.hpp"
#include "mex.h"

/* One call of Y = bandtimes(A, n, k, X) with the MEX interface: the argument
   counts, then the product's flow (runProduct.hpp): A, the scalars and X
   read where the host keeps them, Y created with mxCreateDoubleMatrix and
   stored in plhs[0]. Our own failures come back, with every working object
   released; a failure of the host's own (creating Y) is not caught and
   passes to the host untouched. */
bandtile::CallFailure runBandtimes(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

/* The failure as the host's error, with bandtimes' identifiers: raised by
   mexErrMsgIdAndTxt, which does not return. */
void raiseBandtimesError(const bandtile::CallFailure& failure);

#endif
