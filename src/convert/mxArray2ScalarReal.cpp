#include "convert/mxArray2ScalarReal.hpp"

#include "call/ConversionError.hpp"
#include "call/truncateToInt.hpp"

using bandtile::ConversionError;
using bandtile::ConversionReason;

namespace {

/* A sparse 1 x 1 that stores nothing is the value 0; its data slot is unset. */
bool storesNothing(const mxArray* array) {
    return mxIsSparse(array) && mxGetJc(array)[1] == 0;
}

/* where the first element's real part lies, in either form of complex storage */
const double* firstRealPart(const mxArray* array) {
#if MX_HAS_INTERLEAVED_COMPLEX
    return mxIsComplex(array) ? &mxGetComplexDoubles(array)[0].real : mxGetDoubles(array);
#else
    return mxGetPr(array);
#endif
}

}  // namespace

int mxArray2ScalarReal(const mxArray* array) {
    if (!mxIsDouble(array)) {
        throw ConversionError(ConversionReason::ScalarNotDouble);
    }
    if (mxGetM(array) != 1 || mxGetN(array) != 1) {
        throw ConversionError(ConversionReason::ScalarNotOneByOne);
    }
    const double* x = firstRealPart(array);
    return storesNothing(array) ? 0 : bandtile::truncateToInt(*x);
}
