#include "gateway/MexCall.hpp"

#include "call/errorTable.hpp"
#include "call/matlabArguments.hpp"
#include "call/runCall.hpp"
#include "convert/ArraySortedCopy.hpp"
#include "gateway/MexFrontEnd.hpp"
#include "gateway/printUsage.hpp"

#include <cstdint>

using namespace bandtile;

namespace {

/* What the call flow needs of the MEX interface. Holds no heap memory. */
class MexCall : public MexFrontEnd {
public:
    /* MATLAB may end a call from inside mxCreateSparse without unwinding:
       what the call held on the heap then would leak */
    static constexpr bool kNothingOnHeapWhileCreating = true;
    /* an unsorted A is read again from its host array into the module's
       32-bit double working matrix, which the reader's 32-bit limits keep
       it within */
    struct SortedCopy : ArraySortedCopy {
        explicit SortedCopy(const MexCall& call) : ArraySortedCopy(call.prhs_[0]) {}
    };

    using MexFrontEnd::MexFrontEnd;

    /* B's storage, asked of the host in the order: data, imaginary data
       (separate form, complex only), row indices, column starts */
    BandedParts<mwIndex, double> create(const Layout& layout, bool isComplex) {
        const mwSize D = static_cast<mwSize>(layout.geometry.D);
        const std::uint64_t entries = static_cast<std::uint64_t>(layout.entries);
        made_ = mxCreateSparse(D, D, static_cast<mwSize>(entries), isComplex ? mxCOMPLEX : mxREAL);
        BandedParts<mwIndex, double> parts;
        CompressedTarget<mwIndex, double>& target = parts.inside;
        target.values = valuesOfMade(entries, isComplex);
        target.indices = mxGetIr(made_);
        target.starts = mxGetJc(made_);
        return parts;
    }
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
