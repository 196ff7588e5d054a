#ifndef BANDTILE_FRONT_END_HPP
#define BANDTILE_FRONT_END_HPP

// What a front end is, as the one build flow (runCall: check, then build)
// uses it. A front end derives from FrontEndBase and supplies
//   readA()                    A: a MatrixView or a std::variant of them
//   isComplex()                whether A is complex (asked after readA)
//   readScalar(i)              input i (1: n, 2: k) as an integer
//   create(layout, isComplex)  B's storage from the host, outside every
//                              handler of ours: BandedParts or a variant;
//                              or create(layout, isComplex, strip), given
//                              the strip the layout was counted from
// (readA and readScalar throw ConversionError). It overrides any default
// of FrontEndBase (one process, B in compressed columns) where it differs.
// Called on every rank at the same point of the flow, so collective in a
// distributed front end: agree, agreeMajors, agreeBlockRows, create,
// discard, handOver; every other hook is the process's own. The host's
// error is raised by the entry point once the flow has returned: no part
// of this.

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

/* The defaults of a front end (see the top of this file). */
struct FrontEndBase {
    /* n's own limit, beyond B's order in 64 bits */
    static constexpr std::int64_t kMaxN = std::numeric_limits<std::int64_t>::max();
    /* the strip and a sorted copy freed before create() and made again
       after it, as a host that may end the call there without unwinding,
       or that wants our working memory above B's, needs */
    static constexpr bool kNothingOnHeapWhileCreating = false;
    /* B in block-compressed form (BSR, BAIJ): M x M blocks whole, in block
       rows; else compressed columns or rows of entries */
    static constexpr bool kBlocks = false;
    /* how a block's values lie in B's storage, where kBlocks */
    static constexpr BlockOrder kBlockOrder = BlockOrder::RowMajor;
    /* an unsorted A is copied into the core's SortedCopy<A's value type>; a
       front end names another as SortedCopy (made from it if it takes it) */

    /* B's columns or rows; which of them this process makes, as the
       processes agree (once, after the checks), and which minor indices
       are the inside part */
    Order order() const { return Order::Columns; }
    Range agreeMajors(const Geometry& g) { return {0, g.D}; }
    Range inside(const Geometry& g) const { return {0, g.D}; }
    /* in block-compressed form: the block rows this process makes, as the
       processes agree, and which block columns are the inside part */
    Range agreeBlockRows(const Geometry& g) { return {0, g.L}; }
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

/* Whether F's create takes its layout, isComplex and then Extra: the
   flow asks where it calls create, once the strip's type is known. */
template <typename Void, typename F, typename... Extra>
struct CreatesFrom : std::false_type {};
template <typename F, typename... Extra>
struct CreatesFrom<std::void_t<decltype(std::declval<F&>().create(
                       std::declval<const std::conditional_t<F::kBlocks, BlockLayout, Layout>&>(), true,
                       std::declval<const Extra&>()...))>,
                   F, Extra...> : std::true_type {};
template <typename F, typename... Extra>
constexpr bool createsFrom = CreatesFrom<void, F, Extra...>::value;

}  // namespace detail

/* Whether FrontEnd is one; each missing part named where it is used (create
   where the flow calls it, in build.hpp). */
template <typename FrontEnd>
constexpr bool isFrontEnd() {
    static_assert(std::is_base_of_v<FrontEndBase, FrontEnd>, "a front end derives from bandtile::FrontEndBase");
    static_assert(detail::ReadsA<FrontEnd>::value,
                  "a front end reads A: readA(), a MatrixView or a std::variant of them");
    static_assert(detail::ReadsScalars<FrontEnd>::value, "a front end reads n and k: readScalar(i), an integer");
    static_assert(detail::TellsComplexity<FrontEnd>::value, "a front end says whether A is complex: isComplex()");
    return true;
}

}  // namespace bandtile

#endif
