#ifndef BANDTILE_RUN_PRODUCT_HPP
#define BANDTILE_RUN_PRODUCT_HPP

// One call of Y = bandtimes(A, n, k, X), for the MATLAB and Octave front
// ends: Y = B X for B = bandtile(A, n, k), never storing B. A front end is
// a reader as runCall's (FrontEndBase, readA, isComplex, readScalar,
// kMaxN), and supplies
//   readX()                     X: a MatrixView<double, Index>, read in place
//                               by the reader A is read with (throws
//                               ConversionError)
//   createY(rows, cols, complex) Y's storage from the host, outside every
//                               handler of ours: a PanelOut<double>
//   discard(), handOver()       Y released after our failure; Y made the result

#include "bandtile/BandProduct.hpp"
#include "call/CallFailure.hpp"
#include "call/ConversionError.hpp"
#include "call/FrontEnd.hpp"
#include "call/check.hpp"
#include "call/guarded.hpp"
#include "call/matlabArguments.hpp"
#include "call/threadCount.hpp"

#include <cstdint>
#include <limits>

namespace bandtile {

namespace detail {

/* bandtimes' code for a reason X's reader gives (the readers of full and
   sparse arrays give no other: X's storage is not inspected, a sparse X
   being refused whole) */
inline XRefusal xRefusalOf(ConversionReason reason) {
    switch (reason) {
        case ConversionReason::MatrixNotTwoDimensional: return XRefusal::NotTwoDimensional;
        case ConversionReason::MatrixBeyond32Bits: return XRefusal::Beyond32Bits;
        default: return XRefusal::NotDouble;
    }
}

/* The product's work as productThreads weighs it: B's real multiply-adds
   over X's columns, were every block dense, a complex A or X doubling
   them (saturated, as only its size against the rule's thresholds
   matters). */
inline std::uint64_t productWork(const Geometry& g, std::int64_t columns, bool complexA, bool complexX) {
    const double work = static_cast<double>(g.D) * static_cast<double>(g.T) * static_cast<double>(g.M) *
                        static_cast<double>(columns) * (complexA ? 2.0 : 1.0) * (complexX ? 2.0 : 1.0);
    constexpr double most = static_cast<double>(std::numeric_limits<std::uint64_t>::max() / 2);
    return work < most ? static_cast<std::uint64_t>(work) : static_cast<std::uint64_t>(most);
}

}  // namespace detail

/* The checks of A, n, k as bandtile makes them (the one checker), then X's:
   its reader's, full, B's order of rows. Then Y from the host, with
   nothing of ours on the heap (the checks and readers allocate nothing;
   B's product is made after), so a host that ends the call there without
   unwinding loses nothing; then the product of A's central blocks, made
   and applied under our handler and gone before Y is handed over. */
template <typename FrontEnd>
CallFailure runProductCall(FrontEnd& fe) {
    static_assert(isFrontEnd<FrontEnd>());
    CheckedOf<FrontEnd> checked;
    if (const CallFailure f = check(fe, checked); f.failed()) {
        return f;
    }
    const Geometry& g = checked.geometry;

    decltype(fe.readX()) x{};
    try {
        x = fe.readX();
    } catch (const ConversionError& e) {
        return CallFailure::refused(static_cast<int>(detail::xRefusalOf(e.reason())));
    }
    if (x.compressed()) {
        return CallFailure::refused(static_cast<int>(XRefusal::Sparse));
    }
    if (x.rows != g.D) {
        return CallFailure::refused(static_cast<int>(XRefusal::WrongRows), g.D, x.rows);
    }
    const PanelIn<double> X{x.values, x.rows, x.cols, x.rows};
    const bool complexY = fe.isComplex() || x.isComplex();

    /* the host's own allocation, outside every handler of ours */
    const PanelOut<double> Y = fe.createY(g.D, x.cols, complexY);

    /* the product is made for this call alone: its threads are started in it */
    const int threads = productThreads(detail::productWork(g, x.cols, fe.isComplex(), x.isComplex()),
                                       ProductTeam::PerCall, fe.workers());
    const CallFailure failed = guarded([&] {
        detail::visitAny(checked.A, [&](const auto& A) {
            const BandProduct<double> B(A, checked.sizes.n, checked.sizes.k);
            B.apply(Op::Plain, X, Y, 0.0, threads);
        });
    });
    if (failed.failed()) {
        fe.discard();
        return failed;
    }
    fe.handOver();
    return CallFailure::none();
}

}  // namespace bandtile

#endif
