#include "runBandtileOctave.hpp"

#include "UninitialisedSparse.hpp"
#include "call/errorTable.hpp"
#include "call/matlabArguments.hpp"
#include "call/runCall.hpp"
#include "call/usageText.hpp"
#include "octaveValue2MatrixSource.hpp"
#include "view2ComplexSparse.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <variant>

using namespace bandtile;

/* B's sizes and entry counts, below 2^62 with 32-bit A, fit Octave's index */
static_assert(std::is_same_v<octave_idx_type, std::int64_t>, "Octave is built with 64-bit indices");

namespace {

void printUsage() { octave_stdout << usageText(); }

/* What the call flow needs of Octave. */
class OctaveCall : public FrontEndBase {
public:
    static constexpr std::int64_t kMaxN = kMatlabMaxN;
    /* an unsorted A is sorted into the module's 32-bit double working
       matrix, which the reader's 32-bit limits keep it within */
    using SortedCopy = ViewSortedCopy;

    OctaveCall(const octave_value_list& in, octave_value_list& result) : in_(in), result_(result) {}

    /* A is not copied, so an A that is rejected costs nothing */
    MatrixView<double, octave_idx_type> readA() {
        A_ = octaveValue2MatrixSource(in_(0));
        return A_.source;
    }
    bool isComplex() const { return A_.isComplex; }
    int readScalar(int i) const { return octaveValue2ScalarReal(in_(i)); }

    /* Octave's own allocation, without a zero-fill pass; an empty B keeps
       room for one entry, as Octave's do */
    BandedParts<octave_idx_type, double> create(const Layout& layout, bool isComplex) {
        const octave_idx_type D = static_cast<octave_idx_type>(layout.geometry.D);
        const octave_idx_type capacity = std::max<octave_idx_type>(static_cast<octave_idx_type>(layout.entries), 1);
        BandedParts<octave_idx_type, double> parts;
        if (isComplex) {
            parts.inside = storage_.emplace<UninitialisedSparse<Complex>>(D, capacity).target();
        } else {
            parts.inside = storage_.emplace<UninitialisedSparse<double>>(D, capacity).target();
        }
        return parts;
    }
    void discard() { storage_.emplace<std::monostate>(); }
    /* Octave owns B only once it is whole */
    void handOver() {
        if (auto* real = std::get_if<UninitialisedSparse<double>>(&storage_)) {
            result_(0) = octave_value(SparseMatrix(real->handOver()));
        } else if (auto* complex = std::get_if<UninitialisedSparse<Complex>>(&storage_)) {
            result_(0) = octave_value(SparseComplexMatrix(complex->handOver()));
        }
        storage_.emplace<std::monostate>();
    }

private:
    const octave_value_list& in_;
    octave_value_list& result_;
    OctaveMatrixSource A_;
    std::variant<std::monostate, UninitialisedSparse<double>, UninitialisedSparse<Complex>> storage_;
};

}  // namespace

CallFailure runBandtileOctave(const octave_value_list& args, int nargout, octave_value_list& result) {
    if (args.length() == 0) {
        printUsage();
        for (int i = 0; i < nargout; ++i) {
            result(i) = Matrix();
        }
        return CallFailure::none();
    }
    if (const CallFailure counts = checkArgumentCounts(static_cast<int>(args.length()), nargout); counts.failed()) {
        return counts;
    }
    OctaveCall call(args, result);
    return runCall(call);
}

void raiseOctaveError(const CallFailure& failure) {
    /* as Octave's MEX interface shows it: the function's name first */
    raiseMatlabError(failure, printUsage, [](const char* identifier, const char* message) {
        error_with_id(identifier, "bandtile: %s", message);
    });
}
