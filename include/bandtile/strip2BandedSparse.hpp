#ifndef BANDTILE_STRIP_2_BANDED_SPARSE_HPP
#define BANDTILE_STRIP_2_BANDED_SPARSE_HPP

#include "bandtile/Layout.hpp"
#include "bandtile/Strip.hpp"
#include "bandtile/detail/copyValues.hpp"
#include "bandtile/detail/runInParallel.hpp"

#include <algorithm>
#include <cmath>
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

/* How fillMajors copies a strip column's values: in one plain loop for A
   and B both real, both split or both interleaved, A's values one after
   another; otherwise through the general copies. */
enum class PlainCopy { None, Real, Split, Interleaved };

/* A full strip column of at most this many rows is copied in one loop with
   its indices; longer ones by a library copy. */
constexpr std::int64_t kShortColumn = 16;
/* Blocks of at most this many rows have each column of B written in one
   loop over its strip block rows (beyond, the loop per block row is as
   fast: measured 1.1 against 1.3 ns per entry at M = 10). */
constexpr std::int64_t kShortRuns = 4;

/* body(copy) with copy(from, to) moving A's value at position `from` to B's
   entry `to` in the plain layout given: one loop per layout, each with its
   own stores. */
template <typename SR, typename TR, typename Body>
inline void withPlainCopy(PlainCopy plain, const ValuesIn<SR>& values, const ValuesOut<TR>& out, const Body& body) {
    const SR* re = values.re;
    const SR* im = values.im;
    TR* outRe = out.re;
    TR* outIm = out.im;
    if (plain == PlainCopy::Real) {
        body([re, outRe](std::int64_t from, std::int64_t to) { outRe[to] = static_cast<TR>(re[from]); });
    } else if (plain == PlainCopy::Split) {
        body([re, im, outRe, outIm](std::int64_t from, std::int64_t to) {
            outRe[to] = static_cast<TR>(re[from]);
            outIm[to] = static_cast<TR>(im[from]);
        });
    } else {
        body([re, outRe](std::int64_t from, std::int64_t to) {
            outRe[2 * to] = static_cast<TR>(re[2 * from]);
            outRe[2 * to + 1] = static_cast<TR>(re[2 * from + 1]);
        });
    }
}

/* count entries from A's position pos on to B's entries e .., the inside
   part's: index shift + inner(q), values in the plain layout given. */
template <typename SR, typename Inner, typename TI, typename TR>
inline void copyPlain(PlainCopy plain, const ValuesIn<SR>& values, std::int64_t pos, std::int64_t count,
                      const Inner& inner, std::int64_t shift, TI* ix, const ValuesOut<TR>& out, std::int64_t e) {
    withPlainCopy(plain, values, out, [&](const auto& copy) {
        for (std::int64_t q = 0; q < count; ++q) {
            ix[q] = static_cast<TI>(shift + inner(q));
            copy(pos + q, e + q);
        }
    });
}

/* `runs` runs of M values of A, the r-th from A's position at + r step on,
   to B's entries e .., the inside part's, with the indices first, first+1,
   ..: a short full column of B, its strip block rows one after another. */
template <typename SR, typename TI, typename TR>
inline void copyRuns(PlainCopy plain, const ValuesIn<SR>& values, std::int64_t at, std::int64_t step,
                     std::int64_t runs, std::int64_t M, std::int64_t first, TI* ix, const ValuesOut<TR>& out,
                     std::int64_t e) {
    withPlainCopy(plain, values, out, [&](const auto& copy) {
        for (std::int64_t r = 0; r < runs; ++r, at += step) {
            for (std::int64_t q = 0; q < M; ++q) {
                *ix++ = static_cast<TI>(first++);
                copy(at + q, e++);
            }
        }
    });
}

/* majors first .. last-1 of a layout, whose entries before `first` in the
   layout's range are `entries` */
struct MajorRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::int64_t entries = 0;
};

/* What a major costs beside its entries, in entries: its start, its loop. */
constexpr std::int64_t kMajorCost = 4;

/* Pieces of a parallel fill per thread (measured at 15 threads: 2 to 4 gave
   the shortest calls; 1 waits for the slowest thread, 8 pays more pieces) */
constexpr int kPiecesPerThread = 4;

/* Majors first .. last-1 into the two parts, whose next entries are eIn and
   eOut (from the layout range's first major on). */
/* With `storing` (the strip block rows that store anything, ascending,
   `count` of them), only those are visited: the others put nothing in B,
   however many there are; null means every row is visited. */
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
        /* the split between the parts is read from A's rows, which a thread
           of the caller may change after they were counted: bounded here */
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
       consecutive blocks of B, so one loop writes the column (per entry,
       what a plain write of B costs, where a loop per strip block row cost
       4x that for scalar blocks) */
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

/* Entries of strip block row t's columns 0 .. J-1: O(1), since a row's
   strip columns are consecutive in a compressed strip's starts. */
template <typename SR, typename SI>
std::int64_t rowEntriesBefore(const Strip<SR, SI>& S, std::int64_t t, std::int64_t J) {
    return S.visit([&](const auto& s) -> std::int64_t {
        if constexpr (std::is_same_v<std::decay_t<decltype(s)>, FullStrip>) {
            return J * S.geometry().M;
        } else {
            return s.begin(t, J) - s.begin(t, 0);
        }
    });
}

/* Entries of strip block row t per block column that receives it, as
   prefix sums over t. */
template <typename SR, typename SI>
std::vector<std::int64_t> rowEntryPrefix(const Strip<SR, SI>& S) {
    const Geometry& g = S.geometry();
    std::vector<std::int64_t> prefix(static_cast<std::size_t>(g.T) + 1, 0);
    for (std::int64_t t = 0; t < g.T; ++t) {
        prefix[static_cast<std::size_t>(t) + 1] = prefix[static_cast<std::size_t>(t)] + rowEntriesBefore(S, t, g.M);
    }
    return prefix;
}

/* Entries of majors 0 .. J-1 of strip block rows t0 .. t1-1: O(T). */
template <typename SR, typename SI>
std::int64_t rowsEntriesBefore(const Strip<SR, SI>& S, std::int64_t t0, std::int64_t t1, std::int64_t J) {
    std::int64_t e = 0;
    for (std::int64_t t = t0; t < t1; ++t) {
        e += rowEntriesBefore(S, t, J);
    }
    return e;
}

/* Entries of block column c, from the rows' prefix: O(1). */
inline std::int64_t blockColumnEntries(const Geometry& g, const std::vector<std::int64_t>& prefix, std::int64_t c) {
    return prefix[static_cast<std::size_t>(g.last(c))] - prefix[static_cast<std::size_t>(g.first(c))];
}

/* Entries of majors 0 .. J-1 of block column c: O(1) at its ends (a wide
   band of single columns asks only there), O(T) between them. */
template <typename SR, typename SI>
std::int64_t blockColumnEntriesBefore(const Strip<SR, SI>& S, const std::vector<std::int64_t>& prefix,
                                      std::int64_t c, std::int64_t J) {
    const Geometry& g = S.geometry();
    if (J == 0 || J == g.M) {
        return J == 0 ? std::int64_t{0} : blockColumnEntries(g, prefix, c);
    }
    return rowsEntriesBefore(S, g.first(c), g.last(c), J);
}

/* The lowest J in lo .. hi-1 at which `reaches` (false, then true as J
   grows) holds, or hi: by bisection. */
template <typename Reaches>
std::int64_t lowestReaching(std::int64_t lo, std::int64_t hi, const Reaches& reaches) {
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (reaches(mid)) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return lo;
}

/* The layout's majors in at most `parts` contiguous ranges of about equal
   cost (entries and majors), fixed before any is filled, in order. Whole
   block columns are weighed at once (the interior ones, all alike, a run at
   a time); in the block column where a range ends, the end is found by
   bisection over its columns: O(T + blocks + parts T log M). */
template <typename SR, typename SI>
std::vector<MajorRange> splitMajors(const Strip<SR, SI>& S, const Layout& layout, int parts) {
    const Geometry& g = layout.geometry;
    const std::int64_t M = g.M;
    const std::vector<std::int64_t> prefix = rowEntryPrefix(S);
    const auto blockEntries = [&](std::int64_t c) { return blockColumnEntries(g, prefix, c); };
    const auto entriesBefore = [&](std::int64_t c, std::int64_t J) {
        return blockColumnEntriesBefore(S, prefix, c, J);
    };

    const std::int64_t first = layout.major.first, last = layout.major.last;
    const std::int64_t majors = last - first;
    parts = static_cast<int>(std::max<std::int64_t>(1, std::min<std::int64_t>(parts, majors)));
    std::vector<MajorRange> ranges;
    ranges.reserve(static_cast<std::size_t>(parts));
    /* the shares need not be exact, only the offsets: costs in floating point */
    const double total = static_cast<double>(layout.entries) + static_cast<double>(majors) * kMajorCost;

    std::int64_t m = first, entries = 0;
    double done = 0;
    MajorRange current{first, 0, 0};
    for (int i = 1; i < parts; ++i) {
        const double target = total * i / parts;
        /* each range ends at the first major at which the cost so far
           reaches its target */
        while (m < last && done < target) {
            const std::int64_t c = m / M, j = m % M;
            const std::int64_t jEnd = std::min(M, last - c * M);
            if (j == 0 && jEnd == M) {
                const std::int64_t e = blockEntries(c);
                const double w = static_cast<double>(e) + static_cast<double>(M * kMajorCost);
                if (done + w <= target) {
                    /* block columns K .. L-K-1 receive every strip block row alike */
                    const std::int64_t interiorEnd = std::min(g.L - g.K, last / M);
                    std::int64_t steps = 1;
                    if (c >= g.K && c < interiorEnd) {
                        steps = std::max<std::int64_t>(
                            1, std::min(static_cast<std::int64_t>((target - done) / w), interiorEnd - c));
                    }
                    done += static_cast<double>(steps) * w;
                    entries += steps * e;
                    m += steps * M;
                    continue;
                }
            }
            /* the cost of majors j .. J-1 of block column c */
            const std::int64_t before = entriesBefore(c, j);
            const auto costTo = [&](std::int64_t J) {
                return static_cast<double>(entriesBefore(c, J) - before) + static_cast<double>((J - j) * kMajorCost);
            };
            const std::int64_t hi =
                lowestReaching(j + 1, jEnd, [&](std::int64_t J) { return done + costTo(J) >= target; });
            done += costTo(hi);
            entries += entriesBefore(c, hi) - before;
            m = c * M + hi;
        }
        if (m >= last) {
            break;
        }
        if (m > current.first) {
            current.last = m;
            ranges.push_back(current);
            current = MajorRange{m, 0, entries};
        }
    }
    current.last = last;
    ranges.push_back(current);
    return ranges;
}

/* When a fill goes by segments, and how wide they are. Past `above` bytes,
   what B's majors read of A does not stay in the shared cache while B's
   writes stream through it, so that contiguous pieces, each somewhere else
   in its block column, read A from memory again and again (measured at 15
   threads: a tridiagonal A of 16.8 MB took 1.7x the all-core write limit
   so, 1.3-1.4x by segments). Cut into segments of about `bytes` of A, and
   taken segment by segment across the block columns, the threads read the
   same part of A at about the same time. */
struct SegmentPolicy {
    double above = 2.0 * 1024 * 1024;
    double bytes = 4.0 * 1024 * 1024;
};

/* At most this many segments; a B of more block columns than they allow is
   filled in contiguous pieces. */
constexpr std::int64_t kMostSegments = std::int64_t{1} << 16;

/* Entries of majors 0 .. m-1 of B, all of B's minors: O(K + T). */
template <typename SR, typename SI>
std::int64_t entriesBeforeMajor(const Strip<SR, SI>& S, const std::vector<std::int64_t>& prefix, std::int64_t m) {
    const Geometry& g = S.geometry();
    const std::int64_t c = m / g.M;
    /* the K edge block columns on each side, and between them the interior
       ones, which all receive every strip block row */
    std::int64_t e = 0;
    for (std::int64_t b = 0; b < std::min(c, g.K); ++b) {
        e += blockColumnEntries(g, prefix, b);
    }
    const std::int64_t interiorEnd = std::max(g.K, g.L - g.K);
    if (c > g.K) {
        e += (std::min(c, interiorEnd) - g.K) * prefix[static_cast<std::size_t>(g.T)];
    }
    for (std::int64_t b = interiorEnd; b < c; ++b) {
        e += blockColumnEntries(g, prefix, b);
    }
    return e + (m % g.M > 0 ? blockColumnEntriesBefore(S, prefix, c, m % g.M) : 0);
}

/* The segments of a fill of all of B's minors over `threads`, in the order
   they are taken: segment by segment, each across the layout's block
   columns; each a range of majors of one block column, with the layout's
   entries before it. None where contiguous pieces do as well (A's strip
   within policy.above, one thread, blocks of one) or where there would be
   too many. Inner majors are cut at about equal cost (entries and majors),
   so that a segment of A is about policy.bytes and there are a few
   segments per thread. O(T (cuts log M) + segments (K + T)). */
template <typename SR, typename SI>
std::vector<MajorRange> planSegments(const Strip<SR, SI>& S, const Layout& layout, int threads,
                                  const SegmentPolicy& policy = {}) {
    const Geometry& g = S.geometry();
    const std::int64_t M = g.M;
    std::vector<MajorRange> segments;
    const bool allInside = layout.inside.first == 0 && layout.inside.last == g.D;
    if (!allInside || threads <= 1 || layout.major.size() == 0 || M < 2) {
        return segments;
    }
    const std::vector<std::int64_t> prefix = rowEntryPrefix(S);
    const double valueBytes = static_cast<double>(sizeof(SR)) * (S.isComplex() ? 2 : 1);
    const bool compressed =
        S.visit([](const auto& form) { return !std::is_same_v<std::decay_t<decltype(form)>, FullStrip>; });
    const double stripBytes =
        static_cast<double>(prefix[static_cast<std::size_t>(g.T)]) * (valueBytes + (compressed ? sizeof(SI) : 0)) +
        (compressed ? static_cast<double>(g.T * M) * sizeof(SI) : 0.0);
    if (stripBytes <= policy.above) {
        return segments;
    }
    const std::int64_t cFirst = layout.major.first / M, cEnd = ceilDivide(layout.major.last, M);
    const std::int64_t blocks = cEnd - cFirst;
    const std::int64_t wanted = std::int64_t{threads} * kPiecesPerThread * 2;
    const std::int64_t cuts = std::min<std::int64_t>(
        M, std::max<std::int64_t>((wanted + blocks - 1) / blocks,
                                  static_cast<std::int64_t>(std::ceil(stripBytes / policy.bytes))));
    if (blocks > kMostSegments / cuts) {
        return segments;
    }
    /* the cost of inner majors 0 .. J-1 of a block column that receives
       every strip block row */
    const auto costTo = [&](std::int64_t J) {
        return static_cast<double>(rowsEntriesBefore(S, 0, g.T, J)) + static_cast<double>(J * kMajorCost);
    };
    const double total = costTo(M);
    std::vector<std::int64_t> bounds{0};
    for (std::int64_t i = 1; i < cuts; ++i) {
        const double target = total * static_cast<double>(i) / static_cast<double>(cuts);
        const std::int64_t cut = lowestReaching(bounds.back() + 1, M, [&](std::int64_t J) { return costTo(J) >= target; });
        if (cut < M) {
            bounds.push_back(cut);
        }
    }
    bounds.push_back(M);
    const std::int64_t before = entriesBeforeMajor(S, prefix, layout.major.first);
    segments.reserve((bounds.size() - 1) * static_cast<std::size_t>(blocks));
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        for (std::int64_t c = cFirst; c < cEnd; ++c) {
            const std::int64_t j0 = std::max(bounds[i], layout.major.first - c * M);
            const std::int64_t j1 = std::min(bounds[i + 1], layout.major.last - c * M);
            if (j0 < j1) {
                segments.push_back(
                    MajorRange{c * M + j0, c * M + j1, entriesBeforeMajor(S, prefix, c * M + j0) - before});
            }
        }
    }
    return segments;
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
        emptyRows += rowEntriesBefore(S, t, g.M) == 0 ? 1 : 0;
    }
    const bool useList = static_cast<double>(emptyRows) * static_cast<double>(layout.major.size()) >
                         static_cast<double>(layout.entries);
    std::vector<std::int64_t> storing;
    if (useList) {
        storing.reserve(static_cast<std::size_t>(g.T - emptyRows));
        for (std::int64_t t = 0; t < g.T; ++t) {
            if (rowEntriesBefore(S, t, g.M) > 0) {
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
