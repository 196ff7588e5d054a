// bytes = allCoreLimit(bytes): the all-core limit inside Octave. Fresh
// anonymous memory of `bytes`, huge pages advised, every core writing one
// slice of it once, released, all inside the call (allCoreWrite.hpp): no
// function that hands Octave a B of that many bytes, written from fresh
// memory, can take less. Octave's own cost of a call stays in.

#include "allCoreWrite.hpp"

#include "mex.h"

#include <cstdint>
#include <new>

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 1 || nlhs > 1 || !mxIsDouble(prhs[0]) || mxGetNumberOfElements(prhs[0]) != 1) {
        mexErrMsgIdAndTxt("bench:allCoreLimit:usage", "bytes = allCoreLimit(bytes)");
    }
    const double bytes = mxGetScalar(prhs[0]);
    if (!(bytes >= 0 && bytes < 9.0e15)) {
        mexErrMsgIdAndTxt("bench:allCoreLimit:size", "bytes must lie in 0 .. 9e15");
    }
    bool mapped = true;
    try {
        benchlimit::allCoreWrite(static_cast<std::size_t>(bytes));
    } catch (const std::exception&) {
        mapped = false;
    }
    if (!mapped) {
        mexErrMsgIdAndTxt("bench:allCoreLimit:memory", "could not map or write the memory");
    }
    plhs[0] = mxCreateDoubleScalar(bytes);
}
