#ifndef BANDTILE_MEX_CALL_HPP
#define BANDTILE_MEX_CALL_HPP

#include "call/CallFailure.hpp"
#include "mex.h"

/* One call of the MEX function with inputs: the argument counts, then the
   call flow every front end shares: A and the scalars read where the host
   keeps them, B created with mxCreateSparse and stored in plhs[0]. Our own
   failures come back, with every working object released; a failure of
   the host's own (creating B) is not caught and passes to the host
   untouched. */
bandtile::CallFailure runBandtile(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

/* The failure as the host's error: the usage text first where the table
   says so, then mexErrMsgIdAndTxt, which does not return. */
void raiseError(const bandtile::CallFailure& failure);

#endif
