#ifndef BANDTILE_MEX_FRONT_END_HPP
#define BANDTILE_MEX_FRONT_END_HPP

#include "call/FrontEnd.hpp"
#include "call/matlabArguments.hpp"
#include "convert/mxArray2MatrixView.hpp"
#include "convert/mxArray2ScalarReal.hpp"
#include "mex.h"

#include <algorithm>
#include <complex>
#include <cstdint>

namespace bandtile {

/* What bandtile and bandtimes read and make alike through the MEX
   interface: A and the scalars read where the host keeps them, and the one
   array the call makes, stored in plhs[0] or destroyed. Holds no heap
   memory. */
class MexFrontEnd : public FrontEndBase {
public:
    static constexpr std::int64_t kMaxN = kMatlabMaxN;

    MexFrontEnd(mxArray* plhs[], const mxArray* prhs[]) : plhs_(plhs), prhs_(prhs) {}

    /* in place: nothing is allocated, so an A that is rejected costs nothing */
    MatrixView<double, mwIndex> readA() {
        const MatrixView<double, mwIndex> A = mxArray2MatrixView(prhs_[0]);
        isComplex_ = mxArrayIsComplex(prhs_[0]);
        return A;
    }
    bool isComplex() const { return isComplex_; }
    int readScalar(int i) const { return mxArray2ScalarReal(prhs_[i]); }

    void discard() {
        mxDestroyArray(made_);
        made_ = nullptr;
    }
    void handOver() { plhs_[0] = made_; }

protected:
    /* The values of the array just made, `count` of them, as the fill or
       the product writes them; the host is asked for the real part first */
    ValuesOut<double> valuesOfMade(std::uint64_t count, bool isComplex) {
#if MX_HAS_INTERLEAVED_COMPLEX
        if (isComplex) {
#if defined(octave_mexproto_h)
            /* Octave 7's interleaved interface gives a complex array 8 bytes
               per value, half what the pairs need: hand it storage of the
               right size */
            mxComplexDouble* given = mxGetComplexDoubles(made_);
            mxSetComplexDoubles(made_, static_cast<mxComplexDouble*>(
                                           mxMalloc(std::max<std::uint64_t>(count, 1) * sizeof(mxComplexDouble))));
            mxFree(given);
#else
            (void)count;
#endif
            return interleavedTarget(reinterpret_cast<std::complex<double>*>(mxGetComplexDoubles(made_)));
        }
        (void)count;
        return realTarget(mxGetDoubles(made_));
#else
        (void)count;
        double* re = mxGetPr(made_);
        return splitTarget(re, isComplex ? mxGetPi(made_) : nullptr);
#endif
    }

    mxArray** plhs_;
    const mxArray** prhs_;
    bool isComplex_ = false;
    mxArray* made_ = nullptr;
};

}  // namespace bandtile

#endif
