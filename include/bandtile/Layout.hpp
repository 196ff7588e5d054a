#ifndef BANDTILE_LAYOUT_HPP
#define BANDTILE_LAYOUT_HPP

#include "bandtile/Geometry.hpp"
#include "bandtile/Strip.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace bandtile {

/* Indices first .. last-1. */
struct Range {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::int64_t size() const { return last - first; }
};

/* What a part of B will hold, known before B exists. `major` is the range
   of B's columns (Order::Columns) or rows (Order::Rows) laid out; each entry
   of them whose minor index (its row, or its column) lies in `inside` goes to
   the inside part, with that index made local (minus inside.first); every
   other entry goes to the outside part, with its index as in B. A
   distributed matrix stores its rows so, as a diagonal and an off-diagonal
   part. */
struct Layout {
    Geometry geometry;
    Order order = Order::Columns;
    Range major;
    Range inside;
    std::int64_t entries = 0;
    std::int64_t insideEntries = 0;
    std::int64_t outsideEntries() const { return entries - insideEntries; }
};

namespace detail {

constexpr std::int64_t kMaxEntries = std::numeric_limits<std::int64_t>::max();

/* count * each, added to total, or std::overflow_error: B's entry counts
   reach L^2 M^2, beyond 64 bits for sizes whose order still fits */
inline void addEntries(std::int64_t& total, std::int64_t count, std::int64_t each) {
    if (count != 0 && each > (kMaxEntries - total) / count) {
        throw std::overflow_error("bandtile: B's entries do not fit 64-bit integers");
    }
    total += count * each;
}

/* |[a, b) ∩ [c, d)| */
inline std::int64_t overlap(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
    return std::max<std::int64_t>(0, std::min(b, d) - std::max(a, c));
}

/* Entries of strip block row t in a block column whose minor block is mb,
   inner columns j0 .. j1-1: all of them, and those inside, added to all
   and in (std::overflow_error past 64 bits: a block of a full A holds
   M^2). */
template <typename Real, typename Index>
void countBlock(const Strip<Real, Index>& S, std::int64_t t, std::int64_t mb, std::int64_t j0, std::int64_t j1,
                const Range& inside, bool allInside, std::int64_t& all, std::int64_t& in) {
    const std::int64_t M = S.geometry().M;
    const std::int64_t lo = std::clamp(inside.first - mb * M, std::int64_t{0}, M);
    const std::int64_t hi = std::clamp(inside.last - mb * M, std::int64_t{0}, M);
    for (std::int64_t j = j0; j < j1; ++j) {
        const std::int64_t s = S.stored(t, j);
        addEntries(all, 1, s);
        if (allInside || (lo == 0 && hi == M)) {
            addEntries(in, 1, s);
        } else if (lo < hi) {
            addEntries(in, 1, S.storedIn(t, j, lo, hi));
        }
    }
}

}  // namespace detail

/* The layout of majors `major` of B with minor indices `inside` kept apart:
   exact entry counts, every count in 64 bits (std::overflow_error beyond).
   O(T) for whole block columns and M log M for each block that straddles a
   range's end, whatever the range's length; allocates nothing. Throws
   std::invalid_argument for a range outside 0 .. D. */
template <typename Real, typename Index>
Layout layOutBanded(const Strip<Real, Index>& S, const Range& major, const Range& inside) {
    const Geometry& g = S.geometry();
    if (major.first < 0 || major.last > g.D || major.first > major.last || inside.first < 0 ||
        inside.last > g.D || inside.first > inside.last) {
        throw std::invalid_argument("bandtile: a range beyond B's order");
    }
    Layout layout;
    layout.geometry = g;
    layout.order = S.order();
    layout.major = major;
    layout.inside = inside;
    const bool allInside = inside.first == 0 && inside.last == g.D;
    const std::int64_t M = g.M;

    /* part of one block column c: inner columns j0 .. j1-1 */
    const auto partial = [&](std::int64_t c, std::int64_t j0, std::int64_t j1) {
        std::int64_t all = 0, in = 0;
        for (std::int64_t t = g.first(c); t < g.last(c); ++t) {
            detail::countBlock(S, t, c - g.K + t, j0, j1, inside, allInside, all, in);
        }
        detail::addEntries(layout.entries, 1, all);
        detail::addEntries(layout.insideEntries, 1, in);
    };

    if (major.first == major.last) {
        return layout;
    }
    /* the head, whole block columns c0 .. c1-1, the tail; a range inside
       one block column, touching neither of its ends, is a part of it alone
       (a whole one is counted in O(T), not column by column) */
    const std::int64_t cFirst = major.first / M;
    const std::int64_t c0 = ceilDivide(major.first, M), c1 = major.last / M;
    if (c0 > c1) {
        partial(cFirst, major.first - cFirst * M, major.last - cFirst * M);
        return layout;
    }
    if (major.first % M != 0) {
        partial(cFirst, major.first % M, M);
    }
    if (major.last % M != 0) {
        partial(c1, 0, major.last % M);
    }
    /* strip block row t reaches block columns K-t .. L+K-t-1; of those in
       the run, the minor blocks c-K+t that lie wholly inside take all of
       its entries, at most two that straddle inside's ends take a part */
    const std::int64_t wholeFirst = ceilDivide(inside.first, M), wholeLast = inside.last / M;
    for (std::int64_t t = 0; t < g.T; ++t) {
        /* min(c1, L + K - t), without forming L + K */
        const std::int64_t from = std::max(c0, g.K - t), to = t <= g.K ? c1 : std::min(c1, g.L - (t - g.K));
        if (from >= to) {
            continue;
        }
        const std::int64_t inRow = S.storedInRow(t);
        detail::addEntries(layout.entries, to - from, inRow);
        if (allInside) {
            detail::addEntries(layout.insideEntries, to - from, inRow);
            continue;
        }
        const std::int64_t mbFrom = from - g.K + t, mbTo = to - g.K + t;
        detail::addEntries(layout.insideEntries, detail::overlap(mbFrom, mbTo, wholeFirst, wholeLast), inRow);
        const std::int64_t straddling[2] = {inside.first / M, inside.last / M};
        for (int i = 0; i < 2; ++i) {
            const std::int64_t mb = straddling[i];
            const bool whole = mb >= wholeFirst && mb < wholeLast;
            if (whole || mb < mbFrom || mb >= mbTo || (i == 1 && mb == straddling[0])) {
                continue;
            }
            std::int64_t all = 0, in = 0;
            detail::countBlock(S, t, mb, 0, M, inside, false, all, in);
            detail::addEntries(layout.insideEntries, 1, in);
        }
    }
    return layout;
}

/* All of B's columns or rows, nothing kept apart: O(T). */
template <typename Real, typename Index>
Layout layOutBanded(const Strip<Real, Index>& S) {
    const Range all{0, S.geometry().D};
    return layOutBanded(S, all, all);
}

/* Whether two layouts are the same, field by field. */
inline bool operator==(const Layout& a, const Layout& b) {
    const Geometry &g = a.geometry, &h = b.geometry;
    return g.M == h.M && g.p == h.p && g.K == h.K && g.n == h.n && g.L == h.L && g.T == h.T && g.D == h.D &&
           a.order == b.order && a.major.first == b.major.first && a.major.last == b.major.last &&
           a.inside.first == b.inside.first && a.inside.last == b.inside.last && a.entries == b.entries &&
           a.insideEntries == b.insideEntries;
}
inline bool operator!=(const Layout& a, const Layout& b) { return !(a == b); }

}  // namespace bandtile

#endif
