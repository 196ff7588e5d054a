#include "gateway/MexCall.hpp"
#include "gateway/printUsage.hpp"
#include "mex.h"

/* B = bandtile(A, n, k); bandtile() prints the usage text. */
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs == 0) {
        printUsage();
        for (int i = 0; i < nlhs; ++i) {
            plhs[i] = mxCreateDoubleMatrix(0, 0, mxREAL);
        }
        return;
    }
    /* the host error is raised only once the call's working objects are gone */
    const bandtile::CallFailure failure = runBandtile(nlhs, plhs, nrhs, prhs);
    if (failure.failed()) {
        raiseError(failure);
    }
}
