#ifndef BANDTILE_FRONT_END_HPP
#define BANDTILE_FRONT_END_HPP

#include "bandtile/bandtile.hpp"
#include "call/CallFailure.hpp"

#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

namespace bandtile {

/* B's storage as a front end hands it to the fill: the inside part and, for
   a layout that keeps some minor indices apart, the outside part. */
template <typename Index, typename Real>
struct BandedParts {
    CompressedTarget<Index, Real> inside;
    CompressedTarget<Index, Real> outside;
};

/* whileFilling() of a front end that needs nothing during the fill */
struct NothingWhileFilling {};

/* What a front end is: a reader of the caller's A, n and k, a creator of
   B's storage, and the raiser of the call's errors at its entry point. The
   call flow (runCall) is the same for all of them. A front end derives
   from this base, which gives what a front end on one process with B in
   compressed columns needs, and supplies:

     readA()                    a MatrixView of A, or a std::variant of
                                them; throws ConversionError
     isComplex()                whether A is complex (after readA)
     readScalar(i)              input i (1: n, 2: k) as an integer; throws
                                ConversionError
     create(layout, isComplex)  B's storage, as BandedParts or a variant of
                                them (the layout a Layout, or for B in
                                block-compressed form a BlockLayout); the
                                host's call, outside every handler of ours
     raise(failure)             the failure as the host's error (called by
                                the entry point, once the flow has returned)

   and overrides a default where it differs. */
struct FrontEndBase {
    /* n's own limit, beyond B's order in 64 bits */
    static constexpr std::int64_t kMaxN = std::numeric_limits<std::int64_t>::max();
    /* the host may end the call from inside create() without unwinding:
       nothing of ours may be on the heap then */
    static constexpr bool kCreateMayNotReturn = false;
    /* the call's working copies (a sorted A, the strip's index) are made
       after B's storage, not before it: their memory then lies above B's */
    static constexpr bool kWorkingCopiesAfterTarget = false;
    /* B in block-compressed form (BSR, BAIJ): M x M blocks whole, in block
       rows; else compressed columns or rows of entries */
    static constexpr bool kBlocks = false;
    /* how a block's values lie in B's storage, where kBlocks */
    static constexpr BlockOrder kBlockOrder = BlockOrder::RowMajor;
    /* an unsorted A is copied into TypedSortedCopy<A's value type>; a front
       end names another with `using SortedCopy = ...` */

    /* B's columns or rows, which of them, and which minor indices are the
       inside part */
    Order order() const { return Order::Columns; }
    Range majors(const Geometry& g) { return {0, g.D}; }
    Range inside(const Geometry& g) const { return {0, g.D}; }
    /* in block-compressed form: which block rows, and which block columns
       are the inside part */
    Range blockRows(const Geometry& g) { return {0, g.L}; }
    Range insideBlocks(const Geometry& g) const { return {0, g.L}; }
    /* what every process of a distributed call reports: its own failure on
       one process. Called after the checks whatever they found, and after
       each step that may fail. */
    CallFailure agree(const CallFailure& failure) { return failure; }
    /* the fill's thread request (0: the default rule) */
    int workers() const { return 0; }
    /* called once the fill's thread count is known, before it writes */
    void beforeFill(int /*threads*/) {}
    /* an object alive during the fill (a Python front end's lock release) */
    NothingWhileFilling whileFilling() const { return {}; }
    /* B released after our failure; B made the result */
    void discard() {}
    void handOver() {}
};

namespace detail {

template <typename F, typename = void>
struct ReadsA : std::false_type {};
template <typename F>
struct ReadsA<F, std::void_t<decltype(std::declval<F&>().readA())>> : std::true_type {};

template <typename F, typename = void>
struct ReadsScalars : std::false_type {};
template <typename F>
struct ReadsScalars<F, std::void_t<decltype(static_cast<std::int64_t>(std::declval<F&>().readScalar(1)))>>
    : std::true_type {};

template <typename F, typename = void>
struct TellsComplexity : std::false_type {};
template <typename F>
struct TellsComplexity<F, std::void_t<decltype(static_cast<bool>(std::declval<const F&>().isComplex()))>>
    : std::true_type {};

template <typename F, typename = void>
struct Creates : std::false_type {};
template <typename F>
struct Creates<F, std::void_t<decltype(std::declval<F&>().create(
                      std::declval<const std::conditional_t<F::kBlocks, BlockLayout, Layout>&>(), true))>>
    : std::true_type {};

template <typename F, typename = void>
struct Raises : std::false_type {};
template <typename F>
struct Raises<F, std::void_t<decltype(std::declval<F&>().raise(std::declval<const CallFailure&>()))>>
    : std::true_type {};

}  // namespace detail

/* Whether FrontEnd is one; each missing part named where it is used. */
template <typename FrontEnd>
constexpr bool isFrontEnd() {
    static_assert(std::is_base_of_v<FrontEndBase, FrontEnd>, "a front end derives from bandtile::FrontEndBase");
    static_assert(detail::ReadsA<FrontEnd>::value,
                  "a front end reads A: readA(), a MatrixView or a std::variant of them");
    static_assert(detail::ReadsScalars<FrontEnd>::value, "a front end reads n and k: readScalar(i), an integer");
    static_assert(detail::TellsComplexity<FrontEnd>::value, "a front end says whether A is complex: isComplex()");
    static_assert(detail::Creates<FrontEnd>::value,
                  "a front end creates B's storage: create(layout, isComplex), BandedParts or a std::variant of "
                  "them, for a Layout (or a BlockLayout where kBlocks)");
    static_assert(detail::Raises<FrontEnd>::value, "a front end raises the call's errors: raise(failure)");
    return true;
}

}  // namespace bandtile

#endif
