#ifndef BANDTILE_RUN_BANDTILE_HPP
#define BANDTILE_RUN_BANDTILE_HPP

#include "CallOutcome.hpp"
#include "mex.h"

/* One call with inputs: tests the arguments in their fixed order, creates B
   with the host and has the core fill it into plhs[0], or says which error
   to raise. Our own failures come back as the outcome, with every working
   object released; a failure of the host's own (creating B) is not caught
   and passes to the host untouched. Prints nothing. */
CallOutcome runBandtile(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

#endif
