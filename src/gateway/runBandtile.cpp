#include "runBandtile.hpp"

#include "ComplexSparse.hpp"
#include "matrixPointer2SparseComplex.hpp"
#include "mxArray2ScalarReal.hpp"
#include "strip2BandedSparse.hpp"
#include "subblocks2Strip.hpp"

#include <algorithm>
#include <exception>
#include <new>
#include <stdexcept>

namespace {

constexpr char kHint[] = "\nFor help, type 'bandtile()'.";

/* the largest n for which 4n+1 block rows fit a 32-bit int */
constexpr int kMaxN = 536870911;

CallOutcome buildBanded(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 3) {
        return CallOutcome::error("MATLAB:bandtile:invalidNumInputs",
                                  "Three input arguments are required.\nFor help, type 'bandtile()'.");
    }
    if (nlhs > 1) {
        return CallOutcome::error("MATLAB:bandtile:invalidNumOutputs",
                                  "No more than one output argument is allowed.\nFor help, type 'bandtile()'.");
    }

    ComplexSparse A;
    try {
        /* taken over by a swap: the matrix type has no move, and a copy
           would allocate A a second time */
        ComplexSparse converted = matrixPointer2SparseComplex(prhs[0]);
        A.swap(converted);
    } catch (const std::exception& e) {
        return CallOutcome::error("MATLAB:bandtile:invalidInput:A", "Incorrect value of input A.\n  --> ",
                                  e.what(), kHint);
    }
    const bool isComplex = mxGetPi(prhs[0]) != nullptr;

    /* N must be an odd multiple of M; an A without rows has no block size */
    const int M = static_cast<int>(A.rows());
    const int N = static_cast<int>(A.cols());
    if (M == 0 || N % M != 0 || (N / M) % 2 == 0) {
        return CallOutcome::error(
            "MATLAB:bandtile:invalidInput:A",
            "Incorrect dimension of input matrix A.\n --> If A is of size [M x N] then M and N must obey: "
            "N = (1 + 2*p) * M for given p in {0,1,2,...}For help, type 'bandtile()'");
    }

    int n = 0;
    try {
        n = mxArray2ScalarReal(prhs[1]);
    } catch (const std::exception& e) {
        return CallOutcome::error("MATLAB:bandtile:invalidInput:n", "Incorrect value of input n.\n  --> ",
                                  e.what(), kHint);
    }
    if (n < 0) {
        return CallOutcome::error("MATLAB:bandtile:invalidInput",
                                  "Incorrect value of input n.\n  --> n must be a non-negative integer.\n"
                                  "For help, type 'bandtile()'.");
    }
    if (n > kMaxN) {
        return CallOutcome::error("MATLAB:bandtile:invalidInput:n",
                                  "Incorrect value of input n.\n  --> n must not exceed 536870911.\n"
                                  "For help, type 'bandtile()'.");
    }

    int k = 0;
    try {
        k = mxArray2ScalarReal(prhs[2]);
    } catch (const std::exception& e) {
        return CallOutcome::error("MATLAB:bandtile:invalidInput:k", "Incorrect value of input k.\n  --> ",
                                  e.what(), kHint);
    }
    if (k < 0) {
        return CallOutcome::error("MATLAB:bandtile:invalidInput:k",
                                  "Incorrect value of input k.\n  --> k must be a non-negative integer.\n"
                                  "For help, type 'bandtile()'.",
                                  true);
    }

    const int p = (N / M - 1) >> 1;
    const int K = std::min(p, k);
    const ComplexSparse strip = subblocks2Strip(A, M, p, K);
    plhs[0] = strip2BandedSparse(strip, M, K, n, isComplex);
    return CallOutcome::success();
}

}  // namespace

CallOutcome runBandtile(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) noexcept {
    /* nothing may leave the entry point as a C++ exception */
    try {
        return buildBanded(nlhs, plhs, nrhs, prhs);
    } catch (const std::bad_alloc&) {
        return CallOutcome::error("MATLAB:bandtile:outOfMemory", "Out of memory while building B.", "", kHint);
    } catch (const std::length_error&) {
        return CallOutcome::error("MATLAB:bandtile:outOfMemory", "Out of memory while building B.", "", kHint);
    } catch (const std::exception& e) {
        return CallOutcome::error("MATLAB:bandtile:internalError", "Internal error: ", e.what(), kHint);
    } catch (...) {
        return CallOutcome::error("MATLAB:bandtile:internalError", "Internal error: ", "unknown exception",
                                  kHint);
    }
}
