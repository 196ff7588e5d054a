#include "runBandtile.hpp"

#include "BandGeometry.hpp"
#include "ComplexSparse.hpp"
#include "fillBanded.hpp"
#include "guarded.hpp"
#include "hasSortedColumns.hpp"
#include "layOutBanded.hpp"
#include "matrixPointer2SparseComplex.hpp"
#include "mxArray2MatrixSource.hpp"
#include "mxArray2ScalarReal.hpp"
#include "threadCount.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

using namespace bandtile;

namespace {

/* the largest n for which 4n+1 block rows fit a 32-bit int */
constexpr int kMaxN = 536870911;

struct Arguments {
    MatrixSource<mwIndex> A;
    bool isComplex = false;
    int p = 0, n = 0, k = 0;
};

/* The checks in their fixed order; the first that fails decides. Nothing is
   allocated and A is not copied, so an A that is rejected costs nothing. */
CallOutcome checkArguments(int nlhs, int nrhs, const mxArray* prhs[], Arguments& args) {
    if (nrhs != 3) {
        return failure(ErrorKind::InvalidNumInputs);
    }
    if (nlhs > 1) {
        return failure(ErrorKind::InvalidNumOutputs);
    }
    try {
        args.A = mxArray2MatrixSource(prhs[0]);
    } catch (const ConversionError& e) {
        return failure(ErrorKind::InvalidA, e.reason());
    }
    args.isComplex = mxArrayIsComplex(prhs[0]);

    /* N must be an odd multiple of M; an A without rows has no block size */
    const int M = args.A.rows, N = args.A.cols;
    if (M == 0 || N % M != 0 || (N / M) % 2 == 0) {
        return failure(ErrorKind::ADimension);
    }
    args.p = (N / M - 1) >> 1;

    try {
        args.n = mxArray2ScalarReal(prhs[1]);
    } catch (const ConversionError& e) {
        return failure(ErrorKind::InvalidN, e.reason());
    }
    if (args.n < 0) {
        return failure(ErrorKind::NNegative);
    }
    if (args.n > kMaxN) {
        return failure(ErrorKind::NTooLarge);
    }

    try {
        args.k = mxArray2ScalarReal(prhs[2]);
    } catch (const ConversionError& e) {
        return failure(ErrorKind::InvalidK, e.reason());
    }
    if (args.k < 0) {
        return failure(ErrorKind::KNegative);
    }
    return CallOutcome::success();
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

    /* A is read in place; only a layout no host makes (rows out of order,
       positions stored twice) is sorted into a copy first */
    std::optional<ComplexSparse> sorted;
    BandLayout layout;
    const CallOutcome prepared = guarded([&] {
        const BandGeometry g = bandGeometry(args.A.rows, args.p, args.k, args.n);
        if (hasSortedColumns(args.A, g)) {
            layout = layOutBanded(args.A, g);
        } else {
            /* swapped in: the matrix type copies (and leaks if that copy
               runs out of memory) where it could move */
            ComplexSparse copy = matrixPointer2SparseComplex(args.A);
            sorted.emplace();
            sorted->swap(copy);
            layout = layOutBanded(sourceOf(*sorted, args.isComplex), g);
        }
    });
    if (prepared.failed()) {
        return prepared;
    }

    /* the host's own call, outside every handler of ours: if it fails, the
       host reports it, and unwinding releases what this frame holds */
    const mwSize D = static_cast<mwSize>(layout.geometry.D);
    mxArray* B = mxCreateSparse(D, D, static_cast<mwSize>(layout.entries), args.isComplex ? mxCOMPLEX : mxREAL);
    const BandedTarget<mwIndex> target = storageOf(B, args.isComplex, std::max<std::uint64_t>(layout.entries, 1));

    const int threads = fillThreads(layout.entries);
    const CallOutcome filled = guarded([&] {
        if (sorted) {
            fillBanded(sourceOf(*sorted, args.isComplex), layout, target, threads);
        } else {
            fillBanded(args.A, layout, target, threads);
        }
    });
    if (filled.failed()) {
        mxDestroyArray(B);
        return filled;
    }
    plhs[0] = B;
    return CallOutcome::success();
}
