#ifndef BANDTILE_RUN_CALL_HPP
#define BANDTILE_RUN_CALL_HPP

#include "bandtile/bandtile.hpp"
#include "call/CallFailure.hpp"
#include "call/SortedCopy.hpp"
#include "call/checkArgumentsInOrder.hpp"
#include "call/guarded.hpp"
#include "call/threadCount.hpp"

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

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

namespace detail {

template <typename T>
struct IsVariant : std::false_type {};
template <typename... Ts>
struct IsVariant<std::variant<Ts...>> : std::true_type {};

/* work(x), or work on the alternative x holds */
template <typename T, typename Work>
decltype(auto) visitAny(T& x, const Work& work) {
    if constexpr (IsVariant<std::remove_const_t<T>>::value) {
        return std::visit(work, x);
    } else {
        return work(x);
    }
}

/* B from the matrix source() gives, built as the front end asks. source()
   may allocate (a sorted copy); release() frees what it made. */
template <typename FrontEnd, typename Source, typename Release>
CallFailure buildFrom(FrontEnd& fe, const Source& source, const Release& release, const Geometry& g,
                      bool isComplex) {
    using View = std::decay_t<decltype(source())>;
    using StripOf = decltype(subblocks2Strip(std::declval<View>(), g));
    const Order order = fe.order();
    const Range majors = fe.majors(g), inside = fe.inside(g);

    std::optional<StripOf> strip;
    Layout layout;
    CallFailure failed = guarded([&] {
        strip.emplace(source(), g, order, Storage::Sorted);
        layout = layOutBanded(*strip, majors, inside);
    });
    if (failed = fe.agree(failed); failed.failed()) {
        return failed;
    }
    if constexpr (FrontEnd::kFreeWhileCreating) {
        /* nothing of ours on the heap while the front end creates B; made
           again after it */
        strip.reset();
        release();
    }

    /* the host's own allocation, outside every handler of ours: if it fails,
       the host reports it, and unwinding releases what this frame holds */
    auto target = fe.create(layout, isComplex);

    const int threads = fillThreads(static_cast<std::uint64_t>(layout.entries), fe.workers());
    failed = guarded([&] {
        if (!strip) {
            strip.emplace(source(), g, order, Storage::Sorted);
        }
        [[maybe_unused]] auto filling = fe.whileFilling();
        visitAny(target, [&](const auto& parts) {
            strip2BandedSparse(*strip, layout, parts.inside, parts.outside, threads);
        });
    });
    strip.reset();
    release();
    if (failed = fe.agree(failed); failed.failed()) {
        fe.discard();
        return failed;
    }
    fe.handOver();
    return CallFailure::none();
}

}  // namespace detail

/* A front end's arguments once the checks have passed: A as read (a view,
   or a variant of them), what all of it was found to be (never Malformed),
   and the sizes. */
template <typename FrontEnd>
struct CheckedArguments {
    decltype(std::declval<FrontEnd&>().readA()) A{};
    Storage storage = Storage::Sorted;
    CheckedSizes sizes;
};

/* The call's checks in their fixed order (a call with inputs): A read and
   inspected once as it is read, a malformed A the error for A. What a
   front end that builds no B (counts only) runs too. */
template <typename FrontEnd>
CallFailure checkCall(FrontEnd& fe, CheckedArguments<FrontEnd>& args) {
    const auto readA = [&] {
        args.A = fe.readA();
        args.storage = detail::visitAny(args.A, [](const auto& view) { return inspectColumns(view); });
        if (args.storage == Storage::Malformed) {
            throw ConversionError(ConversionReason::MatrixMalformed);
        }
        return detail::visitAny(args.A, [](const auto& view) {
            return std::pair<std::int64_t, std::int64_t>(view.rows, view.cols);
        });
    };
    const auto readScalar = [&](int i) { return static_cast<std::int64_t>(fe.readScalar(i)); };
    return checkArgumentsInOrder(fe.inputs(), fe.outputs(), readA, readScalar, FrontEnd::kMaxN, args.sizes);
}

/* B's geometry for checked arguments; BTooLarge where B's order passes 64
   bits. */
template <typename View>
CallFailure geometryOf(const View& A, const CheckedSizes& sizes, Geometry& g) {
    return guarded([&] { g = bandGeometry(A.rows, sizes.p, sizes.n, sizes.k); });
}

namespace detail {

/* The sorted copy a front end's unsorted A is made into: the one it names
   (`using SortedCopy = ...`), else one of A's own value type. */
template <typename FrontEnd, typename Real, typename = void>
struct SortedCopyOf {
    using type = TypedSortedCopy<Real>;
};
template <typename FrontEnd, typename Real>
struct SortedCopyOf<FrontEnd, Real, std::void_t<typename FrontEnd::SortedCopy>> {
    using type = typename FrontEnd::SortedCopy;
};

/* `storage`: what all of A was found to be as it was read (never Malformed
   here); only an A unsorted somewhere is looked at again, in the columns B
   uses. Whatever reaches the strip is sorted: A itself, or its sorted copy. */
template <typename FrontEnd, typename View>
CallFailure buildB(FrontEnd& fe, const View& A, const CheckedSizes& sizes, Storage storage) {
    Geometry g;
    if (CallFailure f = geometryOf(A, sizes, g); f.failed()) {
        return fe.agree(f);
    }
    const bool isComplex = fe.isComplex();
    if (storage == Storage::Sorted || inspectColumns(A, g) == Storage::Sorted) {
        return buildFrom(fe, [&] { return A; }, [] {}, g, isComplex);
    }
    using Real = std::remove_const_t<std::remove_pointer_t<decltype(A.values.re)>>;
    typename SortedCopyOf<FrontEnd, Real>::type copy;
    return buildFrom(fe, [&] { return copy.make(A, isComplex); }, [&] { copy.release(); }, g, isComplex);
}

}  // namespace detail

/* One call of bandtile, for every front end: the no-input path; the checks
   in their fixed order; B's layout (exact counts, from A alone); B's
   storage created by the host outside every handler of ours; the fill;
   the hand-over. Our own failures come back, every working object of the
   call released; the front end reports them. A front end supplies:

     SortedCopy (optional)       the type an unsorted A is copied into
                                 (else one of A's own value type)
     kMaxN, kFreeWhileCreating   n's own limit; whether the call's working
                                 copies (a sorted A, the strip's index) are
                                 freed while B is created and made again
                                 after (a host that may end the call there
                                 without unwinding; a heap layout)
     inputs(), outputs()         the argument counts
     answerWithoutInputs()       bandtile(): the usage text, empty results
     readA()                     a MatrixView of A, or a std::variant of
                                 them; throws ConversionError
     isComplex()                 whether A is complex (after readA)
     readScalar(i)               input i (1: n, 2: k) as an integer;
                                 throws ConversionError
     order(), majors(g), inside(g)  B's columns or rows, which of them, and
                                 which minor indices are the inside part
     agree(failure)              what every process of a distributed call
                                 reports (the failure itself elsewhere);
                                 called after the checks whatever they
                                 found, and after each step that may fail
     create(layout, isComplex)   B's storage, as BandedParts or a variant
                                 of them; the host's call
     workers(), whileFilling()   the thread request; an object alive during
                                 the fill (a Python front end's lock release)
     discard(), handOver()       B released after our failure; B made the
                                 result. */
template <typename FrontEnd>
CallFailure runCall(FrontEnd& fe) {
    if (fe.inputs() == 0) {
        fe.answerWithoutInputs();
        return CallFailure::none();
    }
    CheckedArguments<FrontEnd> args;
    /* every process of a distributed call agrees here, passed or not, before
       any of them goes a way of its own */
    if (const CallFailure agreed = fe.agree(checkCall(fe, args)); agreed.failed()) {
        return agreed;
    }
    return detail::visitAny(args.A, [&](const auto& view) { return detail::buildB(fe, view, args.sizes, args.storage); });
}

}  // namespace bandtile

#endif
