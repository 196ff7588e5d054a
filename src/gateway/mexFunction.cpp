#include "gateway/MexCall.hpp"
#include "mex.h"

/* B = bandtile(A, n, k); bandtile() prints the usage text. */
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    /* the host error is raised only once the call's working objects are gone */
    const bandtile::CallFailure failure = runBandtile(nlhs, plhs, nrhs, prhs);
    if (failure.failed()) {
        raiseError(failure);
    }
}
