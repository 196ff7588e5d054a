#include "runBandtileOctave.hpp"

#include "BandGeometry.hpp"
#include "ComplexSparse.hpp"
#include "UninitialisedSparse.hpp"
#include "fillBanded.hpp"
#include "guarded.hpp"
#include "hasSortedColumns.hpp"
#include "layOutBanded.hpp"
#include "octaveValue2MatrixSource.hpp"
#include "sortedCopy.hpp"
#include "threadCount.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

using namespace bandtile;

static_assert(std::is_same_v<octave_idx_type, std::int64_t>, "Octave is built with 64-bit indices");

namespace {

/* the largest n for which 4n+1 block rows fit a 32-bit int */
constexpr int kMaxN = 536870911;

struct Arguments {
    OctaveMatrixSource A;
    int p = 0, n = 0, k = 0;
};

/* The checks in their fixed order; the first that fails decides. A is not
   copied, so an A that is rejected costs nothing. */
CallOutcome checkArguments(const octave_value_list& in, int nargout, Arguments& args) {
    if (in.length() != 3) {
        return failure(ErrorKind::InvalidNumInputs);
    }
    if (nargout > 1) {
        return failure(ErrorKind::InvalidNumOutputs);
    }
    try {
        args.A = octaveValue2MatrixSource(in(0));
    } catch (const ConversionError& e) {
        return failure(ErrorKind::InvalidA, e.reason());
    }

    /* N must be an odd multiple of M; an A without rows has no block size */
    const int M = args.A.source.rows, N = args.A.source.cols;
    if (M == 0 || N % M != 0 || (N / M) % 2 == 0) {
        return failure(ErrorKind::ADimension);
    }
    args.p = (N / M - 1) >> 1;

    try {
        args.n = octaveValue2ScalarReal(in(1));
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
        args.k = octaveValue2ScalarReal(in(2));
    } catch (const ConversionError& e) {
        return failure(ErrorKind::InvalidK, e.reason());
    }
    if (args.k < 0) {
        return failure(ErrorKind::KNegative);
    }
    return CallOutcome::success();
}

/* B of the layout's size, its storage allocated without a zero-fill pass and
   filled by the core; Octave owns it only once it is whole. */
template <typename T>
CallOutcome buildB(const MatrixSource<octave_idx_type>& A, const std::optional<ComplexSparse>& sorted,
                   bool isComplex, const BandLayout& layout, octave_value& B) {
    /* Octave's own allocation, outside every handler of ours: if it fails,
       Octave reports it; an empty B keeps room for one entry, as Octave's do */
    const octave_idx_type D = static_cast<octave_idx_type>(layout.geometry.D);
    const octave_idx_type capacity = std::max<octave_idx_type>(static_cast<octave_idx_type>(layout.entries), 1);
    UninitialisedSparse<T> storage(D, capacity);

    const BandedTarget<octave_idx_type> target = storage.target();
    const int threads = fillThreads(layout.entries);
    const CallOutcome filled = guarded([&] {
        if (sorted) {
            fillBanded(sortedSource(*sorted, isComplex), layout, target, threads);
        } else {
            fillBanded(A, layout, target, threads);
        }
    });
    if (filled.failed()) {
        return filled;
    }
    using Result = std::conditional_t<std::is_same_v<T, double>, SparseMatrix, SparseComplexMatrix>;
    B = octave_value(Result(storage.handOver()));
    return CallOutcome::success();
}

}  // namespace

CallOutcome runBandtileOctave(const octave_value_list& in, int nargout, octave_value& B) {
    Arguments args;
    if (CallOutcome checked = checkArguments(in, nargout, args); checked.failed()) {
        return checked;
    }
    const MatrixSource<octave_idx_type>& A = args.A.source;

    /* A is read in place; only a layout Octave's own matrices never have
       (rows out of order, positions stored twice) is sorted into a copy */
    std::optional<ComplexSparse> sorted;
    BandLayout layout;
    const CallOutcome prepared = guarded([&] {
        const BandGeometry g = bandGeometry(A.rows, args.p, args.k, args.n);
        if (hasSortedColumns(A, g)) {
            layout = layOutBanded(A, g);
        } else {
            ComplexSparse copy = sortedCopy(A);
            sorted.emplace();
            sorted->swap(copy);
            layout = layOutBanded(sortedSource(*sorted, args.A.isComplex), g);
        }
    });
    if (prepared.failed()) {
        return prepared;
    }

    /* B's sizes must fit Octave's index type (they do whenever it has 64 bits) */
    constexpr std::uint64_t kMostIndex = std::numeric_limits<octave_idx_type>::max();
    if (static_cast<std::uint64_t>(layout.geometry.D) >= kMostIndex || layout.entries > kMostIndex) {
        return failure(ErrorKind::OutOfMemory);
    }
    return args.A.isComplex ? buildB<Complex>(A, sorted, true, layout, B)
                            : buildB<double>(A, sorted, false, layout, B);
}
