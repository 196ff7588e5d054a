#ifndef BANDTILE_TEST_HOST_MEX_H
#define BANDTILE_TEST_HOST_MEX_H

/* Our own small host for native tests: the MEX and matrix operations the
   module needs, with MATLAB's 64-bit unsigned sizes and indices. Built with
   MX_HAS_INTERLEAVED_COMPLEX=1 it is the interleaved-complex interface:
   complex data as (real, imag) pairs, and no mxGetPr or mxGetPi. */

#ifndef MX_HAS_INTERLEAVED_COMPLEX
#define MX_HAS_INTERLEAVED_COMPLEX 0
#endif

#include <stdbool.h>
#include <stddef.h>

typedef size_t mwSize;
typedef size_t mwIndex;

typedef struct mxArray_tag mxArray;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

typedef double mxDouble;
typedef struct { mxDouble real, imag; } mxComplexDouble;

#ifdef __cplusplus
extern "C" {
#endif

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...);
int mexPrintf(const char* format, ...);

mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag);
mxArray* mxCreateSparse(mwSize m, mwSize n, mwSize nzmax, mxComplexity flag);
void mxDestroyArray(mxArray* array);

size_t mxGetM(const mxArray* array);
size_t mxGetN(const mxArray* array);
mwSize mxGetNumberOfDimensions(const mxArray* array);
bool mxIsDouble(const mxArray* array);
bool mxIsSparse(const mxArray* array);
bool mxIsComplex(const mxArray* array);
#if MX_HAS_INTERLEAVED_COMPLEX
mxDouble* mxGetDoubles(const mxArray* array);
mxComplexDouble* mxGetComplexDoubles(const mxArray* array);
#else
double* mxGetPr(const mxArray* array);
double* mxGetPi(const mxArray* array);
#endif
mwIndex* mxGetIr(const mxArray* array);
mwIndex* mxGetJc(const mxArray* array);
mwSize mxGetNzmax(const mxArray* array);

#ifdef __cplusplus
}
#endif

#endif
