#include "gateway/MexCall.hpp"

#include "call/adviseHugePages.hpp"
#include "call/errorTable.hpp"
#include "call/runCall.hpp"
#include "convert/mxArray2MatrixSource.hpp"
#include "convert/mxArray2ScalarReal.hpp"
#include "gateway/printUsage.hpp"

#include <algorithm>
#include <cstdint>

using namespace bandtile;

namespace {

/* the largest n for which 4n+1 block rows fit a 32-bit int, as the module's
   32-bit arguments do */
constexpr std::int64_t kMexMaxN = 536870911;

/* What the call flow needs of the MEX interface. Holds no heap memory. */
class MexCall {
public:
    static constexpr std::int64_t kMaxN = kMexMaxN;
    /* MATLAB may end a call from inside mxCreateSparse without unwinding:
       what the call held on the heap then would leak */
    static constexpr bool kFreeWhileCreating = true;
    /* an unsorted A is sorted into the module's 32-bit double working
       matrix, which the reader's 32-bit limits keep it within */
    using SortedCopy = bandtile::SortedCopy;

    MexCall(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
        : nlhs_(nlhs), plhs_(plhs), nrhs_(nrhs), prhs_(prhs) {}

    int inputs() const { return nrhs_; }
    int outputs() const { return nlhs_; }
    void answerWithoutInputs() {
        printUsage();
        for (int i = 0; i < nlhs_; ++i) {
            plhs_[i] = mxCreateDoubleMatrix(0, 0, mxREAL);
        }
    }
    /* in place: nothing is allocated, so an A that is rejected costs nothing */
    MatrixView<double, mwIndex> readA() {
        const MatrixView<double, mwIndex> A = mxArray2MatrixSource(prhs_[0]);
        isComplex_ = mxArrayIsComplex(prhs_[0]);
        return A;
    }
    bool isComplex() const { return isComplex_; }
    int readScalar(int i) const { return mxArray2ScalarReal(prhs_[i]); }

    Order order() const { return Order::Columns; }
    Range majors(const Geometry& g) const { return {0, g.D}; }
    Range inside(const Geometry& g) const { return {0, g.D}; }
    CallFailure agree(const CallFailure& failure) const { return failure; }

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
            double* re = &mxGetComplexDoubles(B_)[0].real;
            target.values = {re, re + 1, 2};
        } else {
            target.values = {mxGetDoubles(B_), nullptr, 1};
        }
#else
        target.values.re = mxGetPr(B_);
        target.values.im = isComplex ? mxGetPi(B_) : nullptr;
#endif
        target.indices = mxGetIr(B_);
        target.starts = mxGetJc(B_);
        /* every byte advised is written by the fill, so none is taken in vain */
        const std::size_t valueBytes = entries * sizeof(double) * static_cast<std::size_t>(target.values.step);
        adviseHugePages(target.starts, (static_cast<std::size_t>(D) + 1) * sizeof(mwIndex));
        adviseHugePages(target.indices, entries * sizeof(mwIndex));
        adviseHugePages(target.values.re, valueBytes);
        if (target.values.im != nullptr && target.values.step == 1) {
            adviseHugePages(target.values.im, valueBytes);
        }
        return parts;
    }
    int workers() const { return 0; }
    NothingWhileFilling whileFilling() const { return {}; }
    void discard() {
        mxDestroyArray(B_);
        B_ = nullptr;
    }
    void handOver() { plhs_[0] = B_; }

private:
    int nlhs_;
    mxArray** plhs_;
    int nrhs_;
    const mxArray** prhs_;
    bool isComplex_ = false;
    mxArray* B_ = nullptr;
};

}  // namespace

CallFailure runBandtile(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    MexCall call(nlhs, plhs, nrhs, prhs);
    return runCall(call);
}

void raiseError(const CallFailure& failure) {
    /* plain text: a '%' in the message is shown as itself */
    raiseMatlabError(failure, printUsage,
                     [](const char* identifier, const char* message) { mexErrMsgIdAndTxt(identifier, "%s", message); });
}
