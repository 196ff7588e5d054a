#ifndef BANDTILE_RUN_BANDTILE_HPP
#define BANDTILE_RUN_BANDTILE_HPP

#include "CallOutcome.hpp"
#include "mex.h"

/* One call with inputs: tests the arguments in their fixed order, builds B
   into plhs[0], or says which error to raise. Every working object is
   released before it returns; nothing is thrown and nothing is printed. */
CallOutcome runBandtile(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) noexcept;

#endif
