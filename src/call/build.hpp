#ifndef BANDTILE_BUILD_HPP
#define BANDTILE_BUILD_HPP

#include "bandtile/bandtile.hpp"
#include "call/CallFailure.hpp"
#include "call/FrontEnd.hpp"
#include "call/SortedCopy.hpp"
#include "call/adviseHugePages.hpp"
#include "call/check.hpp"
#include "call/guarded.hpp"
#include "call/threadCount.hpp"

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

namespace bandtile {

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

/* B's pages as huge ones where the system has them: the fill writes every
   byte advised, so none is taken in vain. */
template <typename Index, typename Real>
void adviseTarget(const CompressedTarget<Index, Real>& t, std::int64_t majors, std::int64_t indices,
                  std::int64_t values) {
    const std::size_t count = static_cast<std::size_t>(values);
    adviseHugePages(t.starts, (static_cast<std::size_t>(majors) + 1) * sizeof(Index));
    adviseHugePages(t.indices, static_cast<std::size_t>(indices) * sizeof(Index));
    adviseHugePages(t.values.re, count * sizeof(Real) * static_cast<std::size_t>(t.values.step));
    if (t.values.im != nullptr && t.values.step == 1) {
        adviseHugePages(t.values.im, count * sizeof(Real));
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
    if constexpr (FrontEnd::kCreateMayNotReturn || FrontEnd::kWorkingCopiesAfterTarget) {
        /* nothing of ours on the heap while the front end creates B; made
           again after it */
        strip.reset();
        release();
    }

    /* the host's own allocation, outside every handler of ours: if it fails,
       the host reports it, and unwinding releases what this frame holds */
    auto target = fe.create(layout, isComplex);
    visitAny(target, [&](const auto& parts) {
        adviseTarget(parts.inside, layout.major.size(), layout.insideEntries, layout.insideEntries);
        if (parts.outside.starts != nullptr) {
            adviseTarget(parts.outside, layout.major.size(), layout.outsideEntries(), layout.outsideEntries());
        }
    });

    const int threads = fillThreads(static_cast<std::uint64_t>(layout.entries), fe.workers());
    fe.beforeFill(threads);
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

/* B in block-compressed form, as buildFrom makes it in entries: the block
   strip (A's central blocks whole, duplicates of an unsorted A summed, so
   no sorted copy is made), B's block layout, the front end's storage, the
   fill. */
template <typename FrontEnd, typename View>
CallFailure buildBlocksFrom(FrontEnd& fe, const View& A, const Geometry& g) {
    using Real = std::remove_const_t<std::remove_pointer_t<decltype(A.values.re)>>;
    const bool isComplex = fe.isComplex();
    const Range rows = fe.blockRows(g), inside = fe.insideBlocks(g);

    std::optional<BlockStrip<Real>> strip;
    BlockLayout layout;
    CallFailure failed = guarded([&] {
        strip.emplace(subblocks2BlockStrip(A, g, FrontEnd::kBlockOrder));
        layout = layOutBlocks(*strip, rows, inside);
    });
    if (failed = fe.agree(failed); failed.failed()) {
        return failed;
    }
    if constexpr (FrontEnd::kCreateMayNotReturn || FrontEnd::kWorkingCopiesAfterTarget) {
        strip.reset();
    }

    auto target = fe.create(layout, isComplex);
    visitAny(target, [&](const auto& parts) {
        adviseTarget(parts.inside, rows.size(), layout.insideBlocks, layout.valuesOf(layout.insideBlocks));
        if (parts.outside.starts != nullptr) {
            adviseTarget(parts.outside, rows.size(), layout.outsideBlocks(), layout.valuesOf(layout.outsideBlocks()));
        }
    });

    const int threads = fillThreads(static_cast<std::uint64_t>(layout.valuesOf(layout.blocks)), fe.workers());
    fe.beforeFill(threads);
    failed = guarded([&] {
        if (!strip) {
            strip.emplace(subblocks2BlockStrip(A, g, FrontEnd::kBlockOrder));
        }
        [[maybe_unused]] auto filling = fe.whileFilling();
        visitAny(target, [&](const auto& parts) {
            strip2BlockSparse(*strip, layout, parts.inside, parts.outside, threads);
        });
    });
    strip.reset();
    if (failed = fe.agree(failed); failed.failed()) {
        fe.discard();
        return failed;
    }
    fe.handOver();
    return CallFailure::none();
}

/* Only an A unsorted somewhere is looked at again, in the columns B uses;
   whatever reaches the strip is sorted: A itself, or its sorted copy. */
template <typename FrontEnd, typename View, typename AView>
CallFailure buildOf(FrontEnd& fe, const View& A, const Checked<AView>& checked) {
    const Geometry& g = checked.geometry;
    if constexpr (FrontEnd::kBlocks) {
        return buildBlocksFrom(fe, A, g);
    } else {
        const bool isComplex = fe.isComplex();
        if (checked.storage == Storage::Sorted || inspectColumns(A, g) == Storage::Sorted) {
            return buildFrom(fe, [&] { return A; }, [] {}, g, isComplex);
        }
        using Real = std::remove_const_t<std::remove_pointer_t<decltype(A.values.re)>>;
        typename SortedCopyOf<FrontEnd, Real>::type copy;
        return buildFrom(fe, [&] { return copy.make(A, isComplex); }, [&] { copy.release(); }, g, isComplex);
    }
}

}  // namespace detail

/* B for checked arguments, made in the front end's storage: B's layout
   (exact counts, from A alone); the storage created by the host outside
   every handler of ours; the fill; the hand-over. Our own failures come
   back, every working object released. */
template <typename FrontEnd, typename AView>
CallFailure build(const Checked<AView>& checked, FrontEnd& fe) {
    return detail::visitAny(checked.A, [&](const auto& view) { return detail::buildOf(fe, view, checked); });
}

}  // namespace bandtile

#endif
