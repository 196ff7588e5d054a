#include "gateway/BandtimesCall.hpp"
#include "mex.h"

/* Y = bandtimes(A, n, k, X): Y = B * X for B = bandtile(A, n, k), B never stored. */
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    /* the host error is raised only once the call's working objects are gone */
    const bandtile::CallFailure failure = runBandtimes(nlhs, plhs, nrhs, prhs);
    if (failure.failed()) {
        raiseBandtimesError(failure);
    }
}
