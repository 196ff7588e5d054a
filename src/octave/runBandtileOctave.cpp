#include "runBandtileOctave.hpp"

#include "FillSource.hpp"
#include "UninitialisedSparse.hpp"
#include "checkArgumentsInOrder.hpp"
#include "fillBanded.hpp"
#include "guarded.hpp"
#include "octaveValue2MatrixSource.hpp"
#include "threadCount.hpp"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>

using namespace bandtile;

/* B's sizes and entry counts, below 2^62 with 32-bit A, fit Octave's index */
static_assert(std::is_same_v<octave_idx_type, std::int64_t>, "Octave is built with 64-bit indices");

namespace {

struct Arguments {
    OctaveMatrixSource A;
    CheckedSizes sizes;
};

/* A is not copied, so an A that is rejected costs nothing. */
CallOutcome checkArguments(const octave_value_list& in, int nargout, Arguments& args) {
    const auto readA = [&] {
        args.A = octaveValue2MatrixSource(in(0));
        return std::pair<int, int>(args.A.source.rows, args.A.source.cols);
    };
    const auto readScalar = [&](int i) { return octaveValue2ScalarReal(in(i)); };
    return checkArgumentsInOrder(static_cast<int>(in.length()), nargout, readA, readScalar, args.sizes);
}

/* B of the layout's size, real (T = double) or complex, its storage
   allocated without a zero-fill pass and filled by the core; Octave owns it
   only once it is whole. */
template <typename T>
CallOutcome buildB(const FillSource<octave_idx_type>& A, const BandLayout& layout, octave_value& B) {
    constexpr bool isComplex = !std::is_same_v<T, double>;
    /* Octave's own allocation, outside every handler of ours: if it fails,
       Octave reports it; an empty B keeps room for one entry, as Octave's do */
    const octave_idx_type D = static_cast<octave_idx_type>(layout.geometry.D);
    const octave_idx_type capacity = std::max<octave_idx_type>(static_cast<octave_idx_type>(layout.entries), 1);
    UninitialisedSparse<T> storage(D, capacity);

    const BandedTarget<octave_idx_type> target = storage.target();
    const int threads = fillThreads(layout.entries);
    const CallOutcome filled =
        guarded([&] { A.read([&](const auto& source) { fillBanded(source, layout, target, threads); }); });
    if (filled.failed()) {
        return filled;
    }
    using Result = std::conditional_t<isComplex, SparseComplexMatrix, SparseMatrix>;
    B = octave_value(Result(storage.handOver()));
    return CallOutcome::success();
}

}  // namespace

CallOutcome runBandtileOctave(const octave_value_list& in, int nargout, octave_value& B) {
    Arguments args;
    if (CallOutcome checked = checkArguments(in, nargout, args); checked.failed()) {
        return checked;
    }
    /* A is read in place; only a layout Octave itself never makes (a MEX
       function may return one) is sorted into a copy */
    FillSource<octave_idx_type> A(args.A.source, args.A.isComplex);
    BandLayout layout;
    if (CallOutcome prepared = guarded([&] { layout = A.layOut(args.sizes); }); prepared.failed()) {
        return prepared;
    }
    return args.A.isComplex ? buildB<Complex>(A, layout, B) : buildB<double>(A, layout, B);
}
