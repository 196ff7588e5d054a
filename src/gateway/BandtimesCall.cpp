#include "gateway/BandtimesCall.hpp"

#include "call/errorTable.hpp"
#include "call/matlabArguments.hpp"
#include "call/runProduct.hpp"
#include "convert/mxArray2MatrixView.hpp"
#include "convert/mxArray2ScalarReal.hpp"

#include <algorithm>
#include <complex>
#include <cstdint>

using namespace bandtile;

namespace {

/* What the product's flow needs of the MEX interface. Holds no heap memory. */
class MexProductCall : public FrontEndBase {
public:
    static constexpr std::int64_t kMaxN = kMatlabMaxN;

    MexProductCall(mxArray* plhs[], const mxArray* prhs[]) : plhs_(plhs), prhs_(prhs) {}

    /* A and X in place, by the reader bandtile reads A with */
    MatrixView<double, mwIndex> readA() {
        const MatrixView<double, mwIndex> A = mxArray2MatrixView(prhs_[0]);
        isComplex_ = mxArrayIsComplex(prhs_[0]);
        return A;
    }
    bool isComplex() const { return isComplex_; }
    int readScalar(int i) const { return mxArray2ScalarReal(prhs_[i]); }
    MatrixView<double, mwIndex> readX() const { return mxArray2MatrixView(prhs_[3]); }

    /* zeroed by the host, which the product does not need but cannot avoid */
    PanelOut<double> createY(std::int64_t rows, std::int64_t cols, bool isComplex) {
        Y_ = mxCreateDoubleMatrix(static_cast<mwSize>(rows), static_cast<mwSize>(cols), isComplex ? mxCOMPLEX : mxREAL);
        PanelOut<double> Y;
        Y.rows = rows;
        Y.cols = cols;
        Y.ld = rows;
#if MX_HAS_INTERLEAVED_COMPLEX
        if (isComplex) {
#if defined(octave_mexproto_h)
            /* Octave 7's interleaved interface gives a complex array 8 bytes
               per element, half what the pairs need: hand it storage of the
               right size (X's reader kept its elements within 32 bits) */
            const std::uint64_t count = static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(cols);
            mxComplexDouble* given = mxGetComplexDoubles(Y_);
            mxSetComplexDoubles(Y_, static_cast<mxComplexDouble*>(
                                        mxMalloc(std::max<std::uint64_t>(count, 1) * sizeof(mxComplexDouble))));
            mxFree(given);
#endif
            Y.values = interleavedTarget(reinterpret_cast<std::complex<double>*>(mxGetComplexDoubles(Y_)));
        } else {
            Y.values = realTarget(mxGetDoubles(Y_));
        }
#else
        /* the host is asked for the real part first */
        double* re = mxGetPr(Y_);
        Y.values = splitTarget(re, isComplex ? mxGetPi(Y_) : nullptr);
#endif
        return Y;
    }
    void discard() {
        mxDestroyArray(Y_);
        Y_ = nullptr;
    }
    void handOver() { plhs_[0] = Y_; }

private:
    mxArray** plhs_;
    const mxArray** prhs_;
    bool isComplex_ = false;
    mxArray* Y_ = nullptr;
};

}  // namespace

CallFailure runBandtimes(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (const CallFailure counts = checkProductArgumentCounts(nrhs, nlhs); counts.failed()) {
        return counts;
    }
    MexProductCall call(plhs, prhs);
    return runProductCall(call);
}

void raiseBandtimesError(const CallFailure& failure) {
    /* plain text: a '%' in the message is shown as itself; bandtimes prints
       no usage text */
    raiseMatlabError(
        failure, [] {},
        [](const char* identifier, const char* message) { mexErrMsgIdAndTxt(identifier, "%s", message); },
        MatlabFunction::Bandtimes);
}
