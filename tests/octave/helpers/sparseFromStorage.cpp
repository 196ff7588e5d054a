// S = sparseFromStorage(m, n, jc, ir, values): a real m x n sparse matrix
// whose storage is exactly the given column starts, row indices (0-based)
// and values, unsorted or with positions stored twice as they come: Octave
// keeps what a MEX function returns as it is, so bandtile may be handed
// such a matrix.

#include "mex.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 5 || nlhs > 1) {
        mexErrMsgIdAndTxt("test:sparseFromStorage:usage", "S = sparseFromStorage(m, n, jc, ir, values)");
    }
    const mwSize m = static_cast<mwSize>(mxGetScalar(prhs[0]));
    const mwSize n = static_cast<mwSize>(mxGetScalar(prhs[1]));
    const mwSize stored = static_cast<mwSize>(mxGetNumberOfElements(prhs[4]));
    if (static_cast<mwSize>(mxGetNumberOfElements(prhs[2])) != n + 1 ||
        static_cast<mwSize>(mxGetNumberOfElements(prhs[3])) != stored) {
        mexErrMsgIdAndTxt("test:sparseFromStorage:size", "jc needs n + 1 elements, ir as many as values");
    }
    mxArray* S = mxCreateSparse(m, n, stored > 0 ? stored : 1, mxREAL);
    const double* jc = mxGetPr(prhs[2]);
    const double* ir = mxGetPr(prhs[3]);
    const double* values = mxGetPr(prhs[4]);
    for (mwSize c = 0; c <= n; ++c) {
        mxGetJc(S)[c] = static_cast<mwIndex>(jc[c]);
    }
    for (mwSize e = 0; e < stored; ++e) {
        mxGetIr(S)[e] = static_cast<mwIndex>(ir[e]);
        mxGetPr(S)[e] = values[e];
    }
    plhs[0] = S;
}
