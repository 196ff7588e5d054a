#include "convert/mxArray2MatrixView.hpp"

#include "call/ConversionError.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

using bandtile::ConversionError;
using bandtile::ConversionReason;

namespace {

constexpr std::uint64_t kInt32Max = std::numeric_limits<int>::max();
constexpr std::uint64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

/* mwSize and mwIndex are unsigned in MATLAB and signed in Octave; every value
   read here is a size or an index, so it is never negative. */
template <typename HostInt>
std::uint64_t widen(HostInt value) {
    return static_cast<std::uint64_t>(value);
}

#if MX_HAS_INTERLEAVED_COMPLEX && defined(octave_mexproto_h)
/* What Octave's builtin `name` gives for the array. The arrays made here
   are the host's, freed when the call ends. */
mxArray* callBuiltin(const char* name, const mxArray* array) {
    mxArray* in[2] = {mxCreateString(name), const_cast<mxArray*>(array)};
    mxArray* out = nullptr;
    mexCallMATLAB(1, &out, 2, in, "builtin");
    return out;
}

/* Octave 7 turns a complex diagonal matrix into pairs with room for half of
   them, and overruns it, when a MEX file asks for its data; its own full()
   makes the pairs soundly. Every other array is read as it is. */
const mxArray* soundlyReadable(const mxArray* array) {
    char* type = mxArrayToString(callBuiltin("typeinfo", array));
    const bool diagonal = type != nullptr && std::strcmp(type, "complex diagonal matrix") == 0;
    mxFree(type);
    return diagonal ? callBuiltin("full", array) : array;
}
#endif

bandtile::ValuesIn<double> valuesOf(const mxArray* array) {
#if MX_HAS_INTERLEAVED_COMPLEX
    if (mxIsComplex(array)) {
#if defined(octave_mexproto_h)
        if (!mxIsSparse(array)) {
            array = soundlyReadable(array);
        }
#endif
        return bandtile::interleavedValues(reinterpret_cast<const std::complex<double>*>(mxGetComplexDoubles(array)));
    }
    return bandtile::realValues<double>(mxGetDoubles(array));
#else
    /* the host is asked for the real part first */
    const double* re = mxGetPr(array);
    return bandtile::splitValues<double>(re, mxGetPi(array));
#endif
}

}  // namespace

bandtile::MatrixView<double, mwIndex> mxArray2MatrixView(const mxArray* array) {
    if (!mxIsDouble(array)) {
        throw ConversionError(ConversionReason::MatrixNotDouble);
    }
    if (mxGetNumberOfDimensions(array) != 2) {
        throw ConversionError(ConversionReason::MatrixNotTwoDimensional);
    }
    const std::uint64_t rows = widen(mxGetM(array));
    const std::uint64_t cols = widen(mxGetN(array));
    bandtile::MatrixView<double, mwIndex> source;
    source.values = valuesOf(array);
    if (mxIsSparse(array)) {
        source.indices = mxGetIr(array);
        source.starts = mxGetJc(array);
        /* what the host allocated, against which the stored count jc[N] is checked */
        source.capacity = static_cast<std::int64_t>(std::min<std::uint64_t>(widen(mxGetNzmax(array)), kInt64Max));
    }

    /* the module keeps rows, columns and entry counts in 32 bits */
    const bool fits = rows <= kInt32Max && cols <= kInt32Max &&
                      (source.compressed() ? widen(source.starts[cols]) : rows * cols) <= kInt32Max;
    if (!fits) {
        throw ConversionError(ConversionReason::MatrixBeyond32Bits);
    }
    source.rows = static_cast<std::int64_t>(rows);
    source.cols = static_cast<std::int64_t>(cols);
    source.rowStride = 1;
    source.colStride = source.rows;  /* full: column-major */
    return source;
}

bool mxArrayIsComplex(const mxArray* array) {
#if MX_HAS_INTERLEAVED_COMPLEX
    return mxIsComplex(array);
#else
    return mxGetPi(array) != nullptr;
#endif
}
