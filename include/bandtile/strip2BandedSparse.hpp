#ifndef BANDTILE_STRIP_2_BANDED_SPARSE_HPP
#define BANDTILE_STRIP_2_BANDED_SPARSE_HPP

// The fill: B's majors written from the strip into arrays their owner hands
// over, sized beforehand by the layout.

#include "bandtile/Layout.hpp"
#include "bandtile/Strip.hpp"
#include "bandtile/detail/copyValues.hpp"
#include "bandtile/detail/runInParallel.hpp"
#include "bandtile/detail/schedule.hpp"
#include "bandtile/detail/throwAChanged.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace bandtile {

/* One compressed part of B as its owner hands it over: starts (the range's
   length + 1 values, from 0), indices and values (room for the part's
   entries). Index is any integer type, Real float or double. */
template <typename Index, typename Real>
struct CompressedTarget {
    Index* starts = nullptr;
    Index* indices = nullptr;
    ValuesOut<Real> values;
};

namespace detail {

/* A full strip column of at most this many rows is copied in one loop with
   its indices; longer ones by a library copy. */
constexpr std::int64_t kShortColumn = 16;
/* Blocks of at most this many rows have each column of B written in one
   loop over its strip block rows; for larger blocks the loop per block row
   is as fast. */
constexpr std::int64_t kShortRuns = 4;

/* Majors first .. last-1 into the two parts, whose next entries are eIn and
   eOut (from the layout range's first major on). With `storing` (the strip
   block rows that store anything, ascending, `count` of them), only those
   are visited: the others put nothing in B, however many there are; null
   means every row is visited. */
template <typename Form, typename SR, typename SI, typename TI, typename TR>
void fillMajors(const Form& s, const Strip<SR, SI>& S, const Layout& layout, const std::int64_t* storing,
                std::int64_t count, std::int64_t first, std::int64_t last, std::int64_t eIn, std::int64_t eOut,
                const CompressedTarget<TI, TR>& in, const CompressedTarget<TI, TR>& out) {
    /* copied into locals: a store into B could otherwise alias every field
       read through a reference, and each would be reloaded per block */
    const Geometry g = layout.geometry;
    const std::int64_t M = g.M, a = layout.inside.first, b = layout.inside.last;
    const bool allInside = a == 0 && b == g.D;
    const ValuesIn<SR> values = S.values();
    const std::int64_t rangeFirst = layout.major.first;
    TI* const inStarts = in.starts;
    TI* const inIndices = in.indices;
    TI* const outStarts = out.starts;
    TI* const outIndices = out.indices;
    const ValuesOut<TR> inValues = in.values, outValues = out.values;
    const std::int64_t insideRoom = layout.insideEntries, outsideRoom = layout.outsideEntries();
    constexpr bool isFull = std::is_same_v<Form, FullStrip>;
    /* a strip column whose values lie one after another, in a layout B
       shares, is copied in one plain loop */
    bool contiguous = false;
    if constexpr (isFull) {
        /* a block of one row has nothing to step over */
        contiguous = s.innerStep == 1 || M == 1;
    } else {
        contiguous = s.position == nullptr;
    }
    PlainCopy plain = PlainCopy::None;
    if (contiguous) {
        if (values.im == nullptr && inValues.im == nullptr && values.step == 1 && inValues.step == 1) {
            plain = PlainCopy::Real;
        } else if (values.im != nullptr && inValues.im != nullptr && values.step == 1 && inValues.step == 1) {
            plain = PlainCopy::Split;
        } else if (values.step == 2 && inValues.step == 2 && values.re != nullptr && inValues.re != nullptr &&
                   values.im == values.re + 1 && inValues.im == inValues.re + 1) {
            plain = PlainCopy::Interleaved;
        }
    }

    /* A compressed A's rows are read again here, where a thread of the
       caller may have changed them since they were checked: any outside
       the block is noted as it is copied (no branch in the loop) and ends
       the fill, so that B never holds an index beyond its shape */
    const std::uint64_t rowsOfBlock = static_cast<std::uint64_t>(M);
    bool outsideBlock = false;
    const auto checkedInner = [&outsideBlock, rowsOfBlock](std::int64_t r) {
        outsideBlock |= static_cast<std::uint64_t>(r) >= rowsOfBlock;
        return r;
    };

    /* `entries` entries of the strip column whose block starts at minor0
       into one part: indices minor0 + innerOf(q) (local inside), values by
       copy into the part's values from the part's next entry on */
    const auto emit = [&](bool inner, std::int64_t minor0, std::int64_t entries, const auto& innerOf,
                          const auto& copy) {
        if (entries <= 0) {
            return;
        }
        std::int64_t& e = inner ? eIn : eOut;
        /* the split between the parts is read from A's rows again: bounded
           by the layout here (see storageCheck.hpp) */
        if (entries > (inner ? insideRoom : outsideRoom) - e) {
            throwAChanged();
        }
        TI* ix = (inner ? inIndices : outIndices) + e;
        const std::int64_t shift = minor0 - (inner ? a : 0);
        for (std::int64_t q = 0; q < entries; ++q) {
            ix[q] = static_cast<TI>(shift + innerOf(q));
        }
        copy(inner ? inValues : outValues, e);
        e += entries;
    };

    /* a short full column wholly inside: its strip block rows land on
       consecutive blocks of B, so one loop writes the column, where a loop
       per strip block row would pay its set-up for a handful of entries */
    bool shortColumns = false;
    if constexpr (isFull) {
        shortColumns = allInside && plain != PlainCopy::None && M <= kShortRuns;
    }

    std::int64_t c = first / M, j = first % M;
    for (std::int64_t m = first; m < last; ++m) {
        std::int64_t from = g.first(c), to = g.last(c);
        if constexpr (isFull) {
            if (shortColumns) {
                copyRuns(plain, values, s.at(from, j), s.blockStep, to - from, M, (c - g.K + from) * M,
                         inIndices + eIn, inValues, eIn);
                eIn += (to - from) * M;
                from = to;  /* nothing left for the loop per block row */
            }
        }
        if (storing != nullptr) {
            const std::int64_t* begin = std::lower_bound(storing, storing + count, from);
            to = std::lower_bound(begin, storing + count, to) - storing;
            from = begin - storing;
        }
        for (std::int64_t i = from; i < to; ++i) {
            const std::int64_t t = storing != nullptr ? storing[i] : i;
            const std::int64_t minor0 = (c - g.K + t) * M;
            const std::int64_t lo = allInside ? 0 : std::clamp(a - minor0, std::int64_t{0}, M);
            const std::int64_t hi = allInside ? M : std::clamp(b - minor0, std::int64_t{0}, M);
            if constexpr (isFull) {
                const std::int64_t at = s.at(t, j), step = s.innerStep;
                if (plain != PlainCopy::None && lo == 0 && hi == M && M <= kShortColumn) {
                    /* short columns: one pass, no library call per column */
                    copyPlain(plain, values, at, M, [](std::int64_t q) { return q; }, minor0 - a, inIndices + eIn,
                              inValues, eIn);
                    eIn += M;
                    continue;
                }
                /* rows 0 .. lo-1 and hi .. M-1 lie outside, lo .. hi-1 inside */
                const auto run = [&](std::int64_t r0, std::int64_t r1, bool inner) {
                    emit(inner, minor0, r1 - r0, [r0](std::int64_t q) { return r0 + q; },
                         [&](const ValuesOut<TR>& into, std::int64_t e) {
                             copyStrided(values, at + r0 * step, step, r1 - r0, into, e);
                         });
                };
                run(0, lo, false);
                run(lo, hi, true);
                run(hi, M, false);
            } else {
                const std::int64_t eb = s.begin(t, j), ee = s.end(t, j);
                if (plain != PlainCopy::None && lo == 0 && hi == M) {
                    /* the common case, a strip column wholly inside, read in
                       A's own order: one pass writes its indices and values */
                    const std::int64_t entries = ee - eb;
                    const auto* inner = s.inner + eb;
                    copyPlain(plain, values, eb, entries,
                              [inner, &checkedInner](std::int64_t q) {
                                  return checkedInner(static_cast<std::int64_t>(inner[q]));
                              },
                              minor0 - a, inIndices + eIn, inValues, eIn);
                    eIn += entries;
                    continue;
                }
                std::int64_t s1 = eb, s2 = ee;
                if (lo != 0 || hi != M) {
                    const auto below = [](const auto& v, std::int64_t x) { return static_cast<std::int64_t>(v) < x; };
                    s1 = std::lower_bound(s.inner + eb, s.inner + ee, lo, below) - s.inner;
                    s2 = std::lower_bound(s.inner + s1, s.inner + ee, hi, below) - s.inner;
                }
                const auto run = [&](std::int64_t f0, std::int64_t f1, bool inner) {
                    emit(inner, minor0, f1 - f0, [&](std::int64_t q) { return checkedInner(s.innerAt(f0 + q)); },
                         [&](const ValuesOut<TR>& into, std::int64_t e) {
                             if (s.position == nullptr) {
                                 copyStrided(values, f0, 1, f1 - f0, into, e);
                             } else {
                                 copyGathered(values, s.position + f0, f1 - f0, into, e);
                             }
                         });
                };
                run(eb, s1, false);
                run(s1, s2, true);
                run(s2, ee, false);
            }
        }
        inStarts[m - rangeFirst + 1] = static_cast<TI>(eIn);
        if (outStarts != nullptr) {
            outStarts[m - rangeFirst + 1] = static_cast<TI>(eOut);
        }
        if (++j == M) {
            j = 0;
            ++c;
        }
    }
    if (outsideBlock) {
        throwAChanged();
    }
}

}  // namespace detail

/* Whether the index type TI holds every index and start the layout's parts
   take: B's order less one and its entries. */
template <typename TI>
bool indexFits(const Layout& layout) {
    const std::int64_t largest = std::max(layout.geometry.D - 1, layout.entries);
    return static_cast<std::uint64_t>(largest) <= static_cast<std::uint64_t>(std::numeric_limits<TI>::max());
}

namespace detail {

template <typename TI>
void requireFits(const Layout& layout) {
    if (!indexFits<TI>(layout)) {
        throw std::overflow_error("bandtile: B's order or entries do not fit the index type chosen");
    }
}


/* strip2BandedSparse, with the policy for a fill by segments */
template <typename SR, typename SI, typename TI, typename TR>
void fillBanded(const Strip<SR, SI>& S, const Layout& layout, const CompressedTarget<TI, TR>& inside,
                const CompressedTarget<TI, TR>& outside, int threads, const SegmentPolicy& policy) {
    const Geometry& g = S.geometry();
    /* B's storage was sized by the layout: one edited by hand, or made for
       another strip, would place entries beyond it */
    if (layout.order != S.order() || layOutBanded(S, layout.major, layout.inside) != layout) {
        throw std::invalid_argument("bandtile: the layout is not this strip's (or A's rows changed since)");
    }
    if (S.isComplex() && (inside.values.im == nullptr || (layout.outsideEntries() > 0 && outside.values.im == nullptr))) {
        throw std::invalid_argument("bandtile: a complex A needs a complex B");
    }
    requireFits<TI>(layout);
    const bool allInside = layout.inside.first == 0 && layout.inside.last == g.D;
    const bool hasOutside = layout.outsideEntries() > 0 || !allInside;
    if (inside.starts == nullptr || (layout.insideEntries > 0 && (inside.indices == nullptr || inside.values.re == nullptr)) ||
        (hasOutside && outside.starts == nullptr) ||
        (layout.outsideEntries() > 0 && (outside.indices == nullptr || outside.values.re == nullptr))) {
        throw std::invalid_argument("bandtile: B's storage is not given");
    }

    inside.starts[0] = 0;
    if (outside.starts != nullptr) {
        outside.starts[0] = 0;
    }
    /* an empty strip block row costs a step per major to walk past; the list
       of the rows that store, which takes memory, pays only when walking
       them all would cost more than writing B */
    std::int64_t emptyRows = 0;
    for (std::int64_t t = 0; t < g.T; ++t) {
        emptyRows += rowStoresNothing(S, t) ? 1 : 0;
    }
    const bool useList = static_cast<double>(emptyRows) * static_cast<double>(layout.major.size()) >
                         static_cast<double>(layout.entries);
    std::vector<std::int64_t> storing;
    if (useList) {
        storing.reserve(static_cast<std::size_t>(g.T - emptyRows));
        for (std::int64_t t = 0; t < g.T; ++t) {
            if (!rowStoresNothing(S, t)) {
                storing.push_back(t);
            }
        }
    }
    /* with no row that stores, any pointer stands for the empty list */
    const std::int64_t* listed = !useList ? nullptr : storing.empty() ? &emptyRows : storing.data();
    const std::int64_t listedCount = static_cast<std::int64_t>(storing.size());
    const auto fillPiece = [&](const MajorRange& piece) {
        std::int64_t eIn = piece.entries, eOut = 0;
        if (!allInside && piece.first > layout.major.first) {
            const Layout before = layOutBanded(S, Range{layout.major.first, piece.first}, layout.inside);
            eIn = before.insideEntries;
            eOut = before.outsideEntries();
        }
        S.visit([&](const auto& form) {
            fillMajors(form, S, layout, listed, listedCount, piece.first, piece.last, eIn, eOut, inside,
                               outside);
        });
    };
    if (threads <= 1 || layout.major.size() <= 1) {
        fillPiece(MajorRange{layout.major.first, layout.major.last, 0});
        return;
    }
    /* more pieces than threads, taken as threads come free: a thread the
       machine holds back, or one slowed by B's first pages, leaves the rest
       to the others instead of making them wait */
    std::vector<MajorRange> pieces = planSegments(S, layout, threads, policy);
    if (pieces.empty()) {
        const int parts = static_cast<int>(
            std::min<std::int64_t>(std::int64_t{threads} * kPiecesPerThread, layout.major.size()));
        pieces = splitMajors(S, layout, parts);
    }
    runInParallel(pieces.size(), static_cast<std::size_t>(threads), [&](std::size_t i) { fillPiece(pieces[i]); });
}

}  // namespace detail

/* Writes the layout's majors of B into the parts it is handed: for each
   major (a column of B, or a row), its entries in increasing minor order,
   every stored entry of A that B shows (zeros too), the inside part's
   indices made local; starts relative to the range. `outside` may be empty
   when the layout keeps nothing apart. With threads > 1 the range is split
   into pieces of about equal cost (entries and majors) whose offsets are
   known up front, a few per thread, each taken by the next thread free, so
   B is the same bit for bit for any count: contiguous ranges, or, where A's
   strip is too large to stay cached, segments of each block column taken
   segment by segment.
   Calls no host function; writes only the arrays handed over, never beyond
   what the layout counts. Allocates only with threads > 1 (the split, the
   threads). Throws std::invalid_argument for a layout that is not what
   layOutBanded gives for this strip or a complex A into a real B,
   std::overflow_error when TI cannot hold an index or start, before
   anything is written; std::runtime_error when A's rows changed since they
   were counted. O(entries + majors * T). */
template <typename SR, typename SI, typename TI, typename TR>
void strip2BandedSparse(const Strip<SR, SI>& S, const Layout& layout, const CompressedTarget<TI, TR>& inside,
                        const CompressedTarget<TI, TR>& outside = {}, int threads = 1) {
    detail::fillBanded(S, layout, inside, outside, threads, detail::SegmentPolicy{});
}

}  // namespace bandtile

#endif
