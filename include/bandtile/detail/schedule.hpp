#ifndef BANDTILE_DETAIL_SCHEDULE_HPP
#define BANDTILE_DETAIL_SCHEDULE_HPP

// How a fill is cut into pieces before any is filled: the cost model, the
// split into contiguous ranges, and the segments. Every piece's place is
// fixed up front, so B is the same bit for bit for any count of threads.

#include "bandtile/Geometry.hpp"
#include "bandtile/Layout.hpp"
#include "bandtile/Strip.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace bandtile::detail {

/* majors first .. last-1 of a layout, whose entries before `first` in the
   layout's range are `entries` */
struct MajorRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::int64_t entries = 0;
};

/* What a major costs beside its entries, in entries: its start, its loop. */
constexpr std::int64_t kMajorCost = 4;

/* Pieces of a parallel fill per thread: with one, every thread waits for
   the slowest; with many, each piece's own start costs more than the
   waiting it saves (docs/performance.md has the measurements). */
constexpr int kPiecesPerThread = 4;

/* Entry counts the schedule takes differences of, modulo 2^64. The
   difference of two is exact wherever it counts entries of the layout's
   range, which the layout has shown to fit 64 bits, even where the counts
   themselves do not: those from B's first major on, of a range at the end
   of a B too large to count whole, or a whole block column's, of blocks of
   a full A whose M^2 entries nearly fill 64 bits. */
using Tally = std::uint64_t;

/* to - from, a count of the layout's range */
inline std::int64_t between(Tally from, Tally to) { return static_cast<std::int64_t>(to - from); }

/* Entries of strip block row t's columns 0 .. J-1: O(1), since a row's
   strip columns are consecutive in a compressed strip's starts. */
template <typename SR, typename SI>
Tally rowEntriesBefore(const Strip<SR, SI>& S, std::int64_t t, std::int64_t J) {
    return S.visit([&](const auto& s) -> Tally {
        if constexpr (std::is_same_v<std::decay_t<decltype(s)>, FullStrip>) {
            return static_cast<Tally>(J) * static_cast<Tally>(S.geometry().M);
        } else {
            return static_cast<Tally>(s.begin(t, J) - s.begin(t, 0));
        }
    });
}

/* Whether strip block row t stores nothing: O(1). */
template <typename SR, typename SI>
bool rowStoresNothing(const Strip<SR, SI>& S, std::int64_t t) {
    return S.visit([&](const auto& s) {
        if constexpr (std::is_same_v<std::decay_t<decltype(s)>, FullStrip>) {
            return false;
        } else {
            return s.begin(t, S.geometry().M) == s.begin(t, 0);
        }
    });
}

/* Entries of strip block row t per block column that receives it, as
   prefix sums over t. */
template <typename SR, typename SI>
std::vector<Tally> rowEntryPrefix(const Strip<SR, SI>& S) {
    const Geometry& g = S.geometry();
    std::vector<Tally> prefix(static_cast<std::size_t>(g.T) + 1, 0);
    for (std::int64_t t = 0; t < g.T; ++t) {
        prefix[static_cast<std::size_t>(t) + 1] = prefix[static_cast<std::size_t>(t)] + rowEntriesBefore(S, t, g.M);
    }
    return prefix;
}

/* Entries of majors 0 .. J-1 of strip block rows t0 .. t1-1: O(T). */
template <typename SR, typename SI>
Tally rowsEntriesBefore(const Strip<SR, SI>& S, std::int64_t t0, std::int64_t t1, std::int64_t J) {
    Tally e = 0;
    for (std::int64_t t = t0; t < t1; ++t) {
        e += rowEntriesBefore(S, t, J);
    }
    return e;
}

/* Entries of block column c, from the rows' prefix: O(1). */
inline Tally blockColumnEntries(const Geometry& g, const std::vector<Tally>& prefix, std::int64_t c) {
    return prefix[static_cast<std::size_t>(g.last(c))] - prefix[static_cast<std::size_t>(g.first(c))];
}

/* Entries of majors 0 .. J-1 of block column c: O(1) at its ends (a wide
   band of single columns asks only there), O(T) between them. */
template <typename SR, typename SI>
Tally blockColumnEntriesBefore(const Strip<SR, SI>& S, const std::vector<Tally>& prefix, std::int64_t c,
                               std::int64_t J) {
    const Geometry& g = S.geometry();
    if (J == 0 || J == g.M) {
        return J == 0 ? Tally{0} : blockColumnEntries(g, prefix, c);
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
    const std::vector<Tally> prefix = rowEntryPrefix(S);
    /* of a block column wholly in the range */
    const auto blockEntries = [&](std::int64_t c) { return between(0, blockColumnEntries(g, prefix, c)); };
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
            const Tally before = entriesBefore(c, j);
            const auto costTo = [&](std::int64_t J) {
                return static_cast<double>(between(before, entriesBefore(c, J))) +
                       static_cast<double>((J - j) * kMajorCost);
            };
            const std::int64_t hi =
                lowestReaching(j + 1, jEnd, [&](std::int64_t J) { return done + costTo(J) >= target; });
            done += costTo(hi);
            entries += between(before, entriesBefore(c, hi));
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
   in its block column, read A from memory again and again. Cut into
   segments of about `bytes` of A, and taken segment by segment across the
   block columns, the threads read the same part of A at about the same
   time. */
struct SegmentPolicy {
    double above = 2.0 * 1024 * 1024;
    double bytes = 4.0 * 1024 * 1024;
};

/* At most this many segments; a B of more block columns than they allow is
   filled in contiguous pieces. */
constexpr std::int64_t kMostSegments = std::int64_t{1} << 16;

/* Entries of majors 0 .. m-1 of B, all of B's minors: O(K + T). */
template <typename SR, typename SI>
Tally entriesBeforeMajor(const Strip<SR, SI>& S, const std::vector<Tally>& prefix, std::int64_t m) {
    const Geometry& g = S.geometry();
    const std::int64_t c = m / g.M;
    /* the K edge block columns on each side, and between them the interior
       ones, which all receive every strip block row */
    Tally e = 0;
    for (std::int64_t b = 0; b < std::min(c, g.K); ++b) {
        e += blockColumnEntries(g, prefix, b);
    }
    const std::int64_t interiorEnd = std::max(g.K, g.L - g.K);
    if (c > g.K) {
        e += static_cast<Tally>(std::min(c, interiorEnd) - g.K) * prefix[static_cast<std::size_t>(g.T)];
    }
    for (std::int64_t b = interiorEnd; b < c; ++b) {
        e += blockColumnEntries(g, prefix, b);
    }
    return e + (m % g.M > 0 ? blockColumnEntriesBefore(S, prefix, c, m % g.M) : Tally{0});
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
    const std::vector<Tally> prefix = rowEntryPrefix(S);
    const double valueBytes = static_cast<double>(sizeof(SR)) * (S.isComplex() ? 2 : 1);
    const bool compressed =
        S.visit([](const auto& form) { return !std::is_same_v<std::decay_t<decltype(form)>, FullStrip>; });
    /* a compressed strip's entries lie in A's arrays; a full one's T M^2
       may pass 64 bits, where the costs below, counted in them, would
       wrap: no segments then */
    const double stripEntries = compressed ? static_cast<double>(prefix[static_cast<std::size_t>(g.T)])
                                           : static_cast<double>(g.T) * static_cast<double>(M) * static_cast<double>(M);
    if (stripEntries >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) {
        return segments;
    }
    const double stripBytes = stripEntries * (valueBytes + (compressed ? sizeof(SI) : 0)) +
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
    const Tally before = entriesBeforeMajor(S, prefix, layout.major.first);
    segments.reserve((bounds.size() - 1) * static_cast<std::size_t>(blocks));
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        for (std::int64_t c = cFirst; c < cEnd; ++c) {
            const std::int64_t j0 = std::max(bounds[i], layout.major.first - c * M);
            const std::int64_t j1 = std::min(bounds[i + 1], layout.major.last - c * M);
            if (j0 < j1) {
                segments.push_back(
                    MajorRange{c * M + j0, c * M + j1, between(before, entriesBeforeMajor(S, prefix, c * M + j0))});
            }
        }
    }
    return segments;
}

}  // namespace bandtile::detail

#endif
