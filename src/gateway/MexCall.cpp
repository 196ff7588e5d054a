#include "gateway/MexCall.hpp"

#include "call/errorTable.hpp"
#include "call/matlabArguments.hpp"
#include "call/runCall.hpp"
#include "convert/ArraySortedCopy.hpp"
#include "convert/mxArray2MatrixView.hpp"
#include "convert/mxArray2ScalarReal.hpp"
#include "gateway/printUsage.hpp"

#include <algorithm>
#include <cstdint>

using namespace bandtile;

namespace {

/* What the call flow needs of the MEX interface. Holds no heap memory. */
class MexCall : public FrontEndBase {
public:
    static constexpr std::int64_t kMaxN = kMatlabMaxN;
    /* MATLAB may end a call from inside mxCreateSparse without unwinding:
       what the call held on the heap then would leak */
    static constexpr bool kNothingOnHeapWhileCreating = true;
    /* an unsorted A is read again from its host array into the module's
       32-bit double working matrix, which the reader's 32-bit limits keep
       it within */
    struct SortedCopy : ArraySortedCopy {
        explicit SortedCopy(const MexCall& call) : ArraySortedCopy(call.prhs_[0]) {}
    };

    MexCall(mxArray* plhs[], const mxArray* prhs[]) : plhs_(plhs), prhs_(prhs) {}

    /* in place: nothing is allocated, so an A that is rejected costs nothing */
    MatrixView<double, mwIndex> readA() {
        const MatrixView<double, mwIndex> A = mxArray2MatrixView(prhs_[0]);
        isComplex_ = mxArrayIsComplex(prhs_[0]);
        return A;
    }
    bool isComplex() const { return isComplex_; }
    int readScalar(int i) const { return mxArray2ScalarReal(prhs_[i]); }

    /* B's storage, asked of the host in the order: data, imaginary data
       (separate form, complex only), row indices, column starts */
    BandedParts<mwIndex, double> create(const Layout& layout, bool isComplex) {
        const mwSize D = static_cast<mwSize>(layout.geometry.D);
        const std::uint64_t entries = static_cast<std::uint64_t>(layout.entries);
        B_ = mxCreateSparse(D, D, static_cast<mwSize>(entries), isComplex ? mxCOMPLEX : mxREAL);
        BandedParts<mwIndex, double> parts;
        CompressedTarget<mwIndex, double>& target = parts.inside;
#if MX_HAS_INTERLEAVED_COMPLEX
        if (isComplex) {
#if defined(octave_mexproto_h)
            /* Octave 7's interleaved interface gives a complex array 8 bytes
               per entry, half what the pairs need: hand it storage of the
               right size */
            mxComplexDouble* given = mxGetComplexDoubles(B_);
            mxSetComplexDoubles(B_, static_cast<mxComplexDouble*>(
                                        mxMalloc(std::max<std::uint64_t>(entries, 1) * sizeof(mxComplexDouble))));
            mxFree(given);
#endif
            target.values = interleavedTarget(reinterpret_cast<std::complex<double>*>(mxGetComplexDoubles(B_)));
        } else {
            target.values = realTarget(mxGetDoubles(B_));
        }
#else
        /* the host is asked for the real part first */
        double* re = mxGetPr(B_);
        target.values = splitTarget(re, isComplex ? mxGetPi(B_) : nullptr);
#endif
        target.indices = mxGetIr(B_);
        target.starts = mxGetJc(B_);
        return parts;
    }
    void discard() {
        mxDestroyArray(B_);
        B_ = nullptr;
    }
    void handOver() { plhs_[0] = B_; }

private:
    mxArray** plhs_;
    const mxArray** prhs_;
    bool isComplex_ = false;
    mxArray* B_ = nullptr;
};

}  // namespace

CallFailure runBandtile(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (const CallFailure counts = checkArgumentCounts(nrhs, nlhs); counts.failed()) {
        return counts;
    }
    MexCall call(plhs, prhs);
    return runCall(call);
}

void raiseError(const CallFailure& failure) {
    /* plain text: a '%' in the message is shown as itself */
    raiseMatlabError(failure, printUsage,
                     [](const char* identifier, const char* message) { mexErrMsgIdAndTxt(identifier, "%s", message); });
}
