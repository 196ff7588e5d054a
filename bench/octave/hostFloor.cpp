// S = hostFloor(D, E, isComplex): the least a MEX function can do to return a
// D x D sparse matrix with E stored entries: create it with capacity E and
// write its column starts, row indices and values once, in order. The host's
// own costs (creation, and the copy of the result on return) stay in; that is
// the floor the benchmark holds bandtile against.

#include "mex.h"

#include <cstdint>

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 3 || nlhs > 1) {
        mexErrMsgIdAndTxt("bench:hostFloor:usage", "S = hostFloor(D, E, isComplex)");
    }
    const std::uint64_t D = static_cast<std::uint64_t>(mxGetScalar(prhs[0]));
    const std::uint64_t E = static_cast<std::uint64_t>(mxGetScalar(prhs[1]));
    const bool complex = mxGetScalar(prhs[2]) != 0;
    if (D == 0 || E > D * D) {
        mexErrMsgIdAndTxt("bench:hostFloor:size", "E must lie in 0 .. D^2, D >= 1");
    }

    mxArray* S = mxCreateSparse(static_cast<mwSize>(D), static_cast<mwSize>(D), static_cast<mwSize>(E),
                                complex ? mxCOMPLEX : mxREAL);
    double* pr = mxGetPr(S);
    double* pi = complex ? mxGetPi(S) : nullptr;
    mwIndex* ir = mxGetIr(S);
    mwIndex* jc = mxGetJc(S);

    /* E entries spread evenly over the D columns, each column's rows ascending */
    std::uint64_t e = 0;
    jc[0] = 0;
    for (std::uint64_t col = 0; col < D; ++col) {
        const std::uint64_t end = (col + 1) * E / D;
        for (std::uint64_t row = 0; e < end; ++e, ++row) {
            ir[e] = static_cast<mwIndex>(row);
            pr[e] = 1.0;
            if (pi != nullptr) {
                pi[e] = -1.0;
            }
        }
        jc[col + 1] = static_cast<mwIndex>(e);
    }
    plhs[0] = S;
}
