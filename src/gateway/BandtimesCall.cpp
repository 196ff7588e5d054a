#include "gateway/BandtimesCall.hpp"

#include "call/errorTable.hpp"
#include "call/matlabArguments.hpp"
#include "call/runProduct.hpp"
#include "gateway/MexFrontEnd.hpp"

#include <cstdint>

using namespace bandtile;

namespace {

/* What the product's flow needs of the MEX interface. Holds no heap memory. */
class MexProductCall : public MexFrontEnd {
public:
    using MexFrontEnd::MexFrontEnd;

    /* X in place, by the reader bandtile reads A with */
    MatrixView<double, mwIndex> readX() const { return mxArray2MatrixView(prhs_[3]); }

    /* zeroed by the host, which the product does not need but cannot
       avoid (X's reader kept its elements within 32 bits) */
    PanelOut<double> createY(std::int64_t rows, std::int64_t cols, bool isComplex) {
        made_ = mxCreateDoubleMatrix(static_cast<mwSize>(rows), static_cast<mwSize>(cols), isComplex ? mxCOMPLEX : mxREAL);
        PanelOut<double> Y;
        Y.rows = rows;
        Y.cols = cols;
        Y.ld = rows;
        Y.values = valuesOfMade(static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(cols), isComplex);
        return Y;
    }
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
