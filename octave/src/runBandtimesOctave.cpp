/*
 * Runs one bandtimes call in Octave. The argument counts are checked first, then an adapter object
 * lends the shared product flow its Octave side: argument readers, storage for Y, and the
 * hand-over of the result. A failure comes back as a value, which a separate function turns into
 * Octave's error once the adapter is gone.
 */
#include "runBandtimesOctave.hpp"

#include "call/errorTable.hpp"
#include "call/matlabArguments.hpp"
#include "call/runProduct.hpp"
#include "octaveValue2MatrixSource.hpp"

#include <complex>
#include <cstdint>
#include <type_traits>
#include <variant>

using namespace bandtile;

// The views of A and X are typed on octave_idx_type, and createY casts 64-bit sizes to it; equal
// types mean no narrowing.
static_assert(std::is_same_v<octave_idx_type, std::int64_t>, "Octave is built with 64-bit indices");

namespace {

/* What the product's flow needs of Octave. */
class OctaveProductCall : public FrontEndBase {
public:
    static constexpr std::int64_t kMaxN = kMatlabMaxN;

    OctaveProductCall(const octave_value_list& in, octave_value_list& result) : in_(in), result_(result) {}

    /* A and X are not copied, by the reader bandtile reads A with */
    MatrixView<double, octave_idx_type> readA() {
        A_ = octaveValue2MatrixSource(in_(0));
        return A_.source;
    }
    bool isComplex() const { return A_.isComplex; }
    int readScalar(int i) const { return octaveValue2ScalarReal(in_(i)); }
    MatrixView<double, octave_idx_type> readX() {
        X_ = octaveValue2MatrixSource(in_(3));
        return X_.source;
    }

    /* Octave's own allocation, not zeroed: the product writes every element */
    PanelOut<double> createY(std::int64_t rows, std::int64_t cols, bool isComplex) {
        PanelOut<double> Y;
        Y.rows = rows;
        Y.cols = cols;
        // Columns lie back to back: with 10 rows, column 2 starts at element 20.
        Y.ld = rows;
        const octave_idx_type r = static_cast<octave_idx_type>(rows), c = static_cast<octave_idx_type>(cols);
        if (isComplex) {
            // The pointer is taken after the matrix sits in Y_, which keeps it valid until discard
            // or handOver.
            Y.values = interleavedTarget(Y_.emplace<ComplexMatrix>(r, c).fortran_vec());
        } else {
            Y.values = realTarget(Y_.emplace<Matrix>(r, c).fortran_vec());
        }
        return Y;
    }
    void discard() { Y_.emplace<std::monostate>(); }
    void handOver() {
        if (auto* real = std::get_if<Matrix>(&Y_)) {
            result_(0) = octave_value(*real);
        } else if (auto* complex = std::get_if<ComplexMatrix>(&Y_)) {
            result_(0) = octave_value(*complex);
        }
        // Drops this object's reference, leaving result_ to hold Y's storage.
        Y_.emplace<std::monostate>();
    }

private:
    const octave_value_list& in_;
    octave_value_list& result_;
    // The returned views point into these objects, so both must outlive the product.
    OctaveMatrixSource A_, X_;
    std::variant<std::monostate, Matrix, ComplexMatrix> Y_;
};

}  // namespace

CallFailure runBandtimesOctave(const octave_value_list& args, int nargout, octave_value_list& result) {
    if (const CallFailure counts = checkProductArgumentCounts(static_cast<int>(args.length()), nargout);
        counts.failed()) {
        return counts;
    }
    OctaveProductCall call(args, result);
    return runProductCall(call);
}

// The empty lambda fills the place where bandtile passes its usage printer.
void raiseBandtimesOctaveError(const CallFailure& failure) {
    /* as Octave's MEX interface shows it: the function's name first */
    raiseMatlabError(
        failure, [] {},
        [](const char* identifier, const char* message) { error_with_id(identifier, "bandtimes: %s", message); },
        MatlabFunction::Bandtimes);
}
