#include "mxArray2ScalarReal.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

/* Explicit range tests: casting an out-of-range double to int is undefined. */
int truncateToInt(double x) {
    const double t = std::trunc(x);
    const bool inRange = t >= -2147483648.0 && t <= 2147483647.0;  /* false for NaN */
    return inRange ? static_cast<int>(t) : std::numeric_limits<int>::min();
}

/* A sparse 1 x 1 that stores nothing is the value 0; its data slot is unset. */
bool storesNothing(const mxArray* array) {
    return mxIsSparse(array) && mxGetJc(array)[1] == 0;
}

}  // namespace

int mxArray2ScalarReal(const mxArray* array) {
    if (!mxIsDouble(array)) {
        throw std::runtime_error("MATLAB:mxArray2ScalarReal: input must be of type double.");
    }
    if (mxGetM(array) != 1 || mxGetN(array) != 1) {
        throw std::runtime_error("MATLAB:mxArray2ScalarReal: input must be a scalar [1 x 1].");
    }
    const double* pr = mxGetPr(array);
    return storesNothing(array) ? 0 : truncateToInt(pr[0]);
}
