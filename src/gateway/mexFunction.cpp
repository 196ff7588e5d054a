#include "mex.h"
#include "printUsage.hpp"
#include "runBandtile.hpp"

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
    const CallOutcome outcome = runBandtile(nlhs, plhs, nrhs, prhs);
    if (outcome.failed()) {
        if (outcome.printsUsageFirst()) {
            printUsage();
        }
        mexErrMsgIdAndTxt(outcome.identifier(), outcome.message());
    }
}
