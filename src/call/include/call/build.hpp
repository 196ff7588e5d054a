#ifndef BANDTILE_BUILD_HPP
#define BANDTILE_BUILD_HPP

#include "bandtile/SortedCopy.hpp"
#include "bandtile/bandtile.hpp"
#include "call/CallFailure.hpp"
#include "call/FrontEnd.hpp"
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
   (`SortedCopy`, made from the front end where it takes one, so that it
   can read A again where the host keeps it), else the core's, in A's own
   value type. */
template <typename FrontEnd, typename Real, typename = void>
struct SortedCopyOf {
    using type = bandtile::SortedCopy<Real>;
    static type of(const FrontEnd&) { return type(); }
};
template <typename FrontEnd, typename Real>
struct SortedCopyOf<FrontEnd, Real, std::void_t<typename FrontEnd::SortedCopy>> {
    using type = typename FrontEnd::SortedCopy;
    static type of(const FrontEnd& fe) {
        if constexpr (std::is_constructible_v<type, const FrontEnd&>) {
            return type(fe);
        } else {
            return type();
        }
    }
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

/* What a part of B's storage holds, as the huge-page advice takes it:
   its majors (columns, rows or block rows), indices and values. */
struct PartCounts {
    std::int64_t majors = 0, indices = 0, values = 0;
};

/* B in entries (compressed columns or rows), for the one build sequence:
   the strip of the matrix source() gives, which holds every count and reads
   A's values where they lie; its layout; the fill. source() may allocate (a
   sorted copy); release() frees what it made. */
template <typename View, typename Source, typename Release>
struct EntryForm {
    using Strip = decltype(subblocks2Strip(std::declval<const View&>(), std::declval<const Geometry&>()));
    using Layout = bandtile::Layout;

    const Source& source;
    const Release& releaseSource;
    const Geometry& g;
    Order order;
    Range majors, inside;

    void count(std::optional<Strip>& strip) const { strip.emplace(source(), g, order, Storage::Sorted); }
    Layout layOut(const Strip& strip) const { return layOutBanded(strip, majors, inside); }
    void readValues(Strip&) const {}
    void release() const { releaseSource(); }
    static PartCounts insidePart(const Layout& l) { return {l.major.size(), l.insideEntries, l.insideEntries}; }
    static PartCounts outsidePart(const Layout& l) { return {l.major.size(), l.outsideEntries(), l.outsideEntries()}; }
    static std::int64_t work(const Layout& l) { return l.entries; }
    template <typename Parts>
    static void fill(const Strip& strip, const Layout& l, const Parts& parts, int threads) {
        strip2BandedSparse(strip, l, parts.inside, parts.outside, threads);
    }
};

/* B in block-compressed form: which of A's central blocks store (no value
   read, nothing sized by M * M), B's block layout from that alone, so that
   a B too large is refused before room for A's blocks is sought; the
   blocks read by the fill from A where it lies (duplicates of an unsorted
   A summed, so no sorted copy is made), once B's storage is there. */
template <typename View, BlockOrder kOrder>
struct BlockForm {
    using Real = std::remove_const_t<std::remove_pointer_t<decltype(std::declval<View>().values.re)>>;
    using Strip = BlockStrip<Real>;
    using Layout = BlockLayout;

    const View& A;
    const Geometry& g;
    Range rows, inside;

    void count(std::optional<Strip>& strip) const { strip.emplace(storedBlocksOf(A, g, kOrder)); }
    Layout layOut(const Strip& strip) const { return layOutBlocks(strip, rows, inside); }
    void readValues(Strip& strip) const { readBlocks(strip, A); }
    void release() const {}
    static PartCounts insidePart(const Layout& l) {
        return {l.blockRows.size(), l.insideBlocks, l.valuesOf(l.insideBlocks)};
    }
    static PartCounts outsidePart(const Layout& l) {
        return {l.blockRows.size(), l.outsideBlocks(), l.valuesOf(l.outsideBlocks())};
    }
    /* the fill's threads go by values: a block writes M * M of them */
    static std::int64_t work(const Layout& l) { return l.valuesOf(l.blocks); }
    template <typename Parts>
    static void fill(const Strip& strip, const Layout& l, const Parts& parts, int threads) {
        strip2BlockSparse(strip, l, parts.inside, parts.outside, threads);
    }
};

/* B's storage from the host, given the strip B's layout was counted from
   where the front end takes it (a host that preallocates row by row), so
   that no front end counts again. */
template <typename FrontEnd, typename Layout, typename Strip>
auto createFor(FrontEnd& fe, const Layout& layout, bool isComplex, const std::optional<Strip>& strip) {
    if constexpr (createsFrom<FrontEnd, Strip>) {
        static_assert(!FrontEnd::kNothingOnHeapWhileCreating,
                      "a front end that has nothing of ours on the heap while it creates B is given no strip: "
                      "create(layout, isComplex)");
        return fe.create(layout, isComplex, *strip);
    } else {
        static_assert(createsFrom<FrontEnd>,
                      "a front end creates B's storage: create(layout, isComplex), BandedParts or a std::variant of "
                      "them, for a Layout (or a BlockLayout where kBlocks); or create(layout, isComplex, strip)");
        return fe.create(layout, isComplex);
    }
}

/* The one build sequence, for either form: the counts and B's layout, an
   agreement; B's storage from the host, advised huge pages; the values and
   the fill; an agreement; B handed over. The strip is counted once, and
   again after create only for a front end that must find nothing of ours
   on the heap while it creates B. */
template <typename FrontEnd, typename Form>
CallFailure buildAs(FrontEnd& fe, const Form& form, bool isComplex) {
    std::optional<typename Form::Strip> strip;
    typename Form::Layout layout;
    CallFailure failed = guarded([&] {
        form.count(strip);
        layout = form.layOut(*strip);
    });
    if (failed = fe.agree(failed); failed.failed()) {
        return failed;
    }
    if constexpr (FrontEnd::kNothingOnHeapWhileCreating) {
        strip.reset();
        form.release();
    }

    /* the host's own allocation, outside every handler of ours: if it fails,
       the host reports it, and unwinding releases what this frame holds */
    auto target = createFor(fe, layout, isComplex, strip);
    visitAny(target, [&](const auto& parts) {
        const PartCounts in = Form::insidePart(layout), out = Form::outsidePart(layout);
        adviseTarget(parts.inside, in.majors, in.indices, in.values);
        if (parts.outside.starts != nullptr) {
            adviseTarget(parts.outside, out.majors, out.indices, out.values);
        }
    });

    const int threads = fillThreads(static_cast<std::uint64_t>(Form::work(layout)), fe.workers());
    fe.beforeFill(threads);
    failed = guarded([&] {
        if (!strip) {
            form.count(strip);
        }
        form.readValues(*strip);
        [[maybe_unused]] auto filling = fe.whileFilling();
        visitAny(target, [&](const auto& parts) { Form::fill(*strip, layout, parts, threads); });
    });
    strip.reset();
    form.release();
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
    const bool isComplex = fe.isComplex();
    if constexpr (FrontEnd::kBlocks) {
        const BlockForm<View, FrontEnd::kBlockOrder> form{A, g, fe.agreeBlockRows(g), fe.insideBlocks(g)};
        return buildAs(fe, form, isComplex);
    } else {
        const auto entries = [&](const auto& source, const auto& release) {
            using Source = std::decay_t<decltype(source)>;
            using Release = std::decay_t<decltype(release)>;
            using Made = std::decay_t<decltype(source())>;
            const Order order = fe.order();
            const Range majors = fe.agreeMajors(g), inside = fe.inside(g);
            const EntryForm<Made, Source, Release> form{source, release, g, order, majors, inside};
            return buildAs(fe, form, isComplex);
        };
        if (checked.storage == Storage::Sorted || inspectColumns(A, g) == Storage::Sorted) {
            return entries([&] { return A; }, [] {});
        }
        using Real = std::remove_const_t<std::remove_pointer_t<decltype(A.values.re)>>;
        typename SortedCopyOf<FrontEnd, Real>::type copy = SortedCopyOf<FrontEnd, Real>::of(fe);
        return entries([&] { return copy.make(A, isComplex); }, [&] { copy.release(); });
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
