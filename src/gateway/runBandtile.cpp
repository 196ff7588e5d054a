#include "runBandtile.hpp"

#include "FillSource.hpp"
#include "checkArgumentsInOrder.hpp"
#include "fillBanded.hpp"
#include "guarded.hpp"
#include "mxArray2MatrixSource.hpp"
#include "mxArray2ScalarReal.hpp"
#include "threadCount.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

using namespace bandtile;

namespace {

struct Arguments {
    MatrixSource<mwIndex> A;
    bool isComplex = false;
    CheckedSizes sizes;
};

/* Nothing is allocated and A is not copied, so an A that is rejected costs
   nothing. */
CallOutcome checkArguments(int nlhs, int nrhs, const mxArray* prhs[], Arguments& args) {
    const auto readA = [&] {
        args.A = mxArray2MatrixSource(prhs[0]);
        args.isComplex = mxArrayIsComplex(prhs[0]);
        return std::pair<int, int>(args.A.rows, args.A.cols);
    };
    const auto readScalar = [&](int i) { return mxArray2ScalarReal(prhs[i]); };
    return checkArgumentsInOrder(nrhs, nlhs, readA, readScalar, args.sizes);
}

/* B's storage as the core writes it, asked of the host in the order: data,
   imaginary data (separate form, complex only), row indices, column starts. */
BandedTarget<mwIndex> storageOf(mxArray* B, bool isComplex, [[maybe_unused]] std::uint64_t entries) {
    BandedTarget<mwIndex> target;
#if MX_HAS_INTERLEAVED_COMPLEX
    if (isComplex) {
#if defined(octave_mexproto_h)
        /* Octave 7's interleaved interface gives a complex array 8 bytes per
           entry, half what the pairs need: hand it storage of the right size */
        mxComplexDouble* given = mxGetComplexDoubles(B);
        mxSetComplexDoubles(B, static_cast<mxComplexDouble*>(mxMalloc(entries * sizeof(mxComplexDouble))));
        mxFree(given);
#endif
        double* re = &mxGetComplexDoubles(B)[0].real;
        target.values = {re, re + 1, 2};
    } else {
        target.values = {mxGetDoubles(B), nullptr, 1};
    }
#else
    target.values.re = mxGetPr(B);
    target.values.im = isComplex ? mxGetPi(B) : nullptr;
#endif
    target.ir = mxGetIr(B);
    target.jc = mxGetJc(B);
    return target;
}

}  // namespace

CallOutcome runBandtile(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    Arguments args;
    if (CallOutcome checked = checkArguments(nlhs, nrhs, prhs, args); checked.failed()) {
        return checked;
    }

    FillSource<mwIndex> A(args.A, args.isComplex);
    BandLayout layout;
    if (CallOutcome prepared = guarded([&] { layout = A.layOut(args.sizes); }); prepared.failed()) {
        return prepared;
    }

    /* the host's own call, outside every handler of ours: if it fails, the
       host reports it, and unwinding releases what this frame holds */
    const mwSize D = static_cast<mwSize>(layout.geometry.D);
    mxArray* B = mxCreateSparse(D, D, static_cast<mwSize>(layout.entries), args.isComplex ? mxCOMPLEX : mxREAL);
    const BandedTarget<mwIndex> target = storageOf(B, args.isComplex, std::max<std::uint64_t>(layout.entries, 1));

    const int threads = fillThreads(layout.entries);
    const CallOutcome filled =
        guarded([&] { A.read([&](const auto& source) { fillBanded(source, layout, target, threads); }); });
    if (filled.failed()) {
        mxDestroyArray(B);
        return filled;
    }
    plhs[0] = B;
    return CallOutcome::success();
}
