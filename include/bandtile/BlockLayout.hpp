#ifndef BANDTILE_BLOCK_LAYOUT_HPP
#define BANDTILE_BLOCK_LAYOUT_HPP

#include "bandtile/BlockStrip.hpp"
#include "bandtile/Geometry.hpp"
#include "bandtile/Layout.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace bandtile {

/* What a range of B's block rows will hold in a block-compressed form,
   known before B exists: block (r, c), |c - r| <= K, is stored when A_{c-r}
   stores an entry. Each stored block whose block column lies in `inside`
   goes to the inside part, its block column made local (minus
   inside.first); every other one to the outside part, its block column as
   in B: a distributed matrix's diagonal and off-diagonal parts. */
struct BlockLayout {
    Geometry geometry;
    Range blockRows;
    Range inside;
    std::int64_t blocks = 0;
    std::int64_t insideBlocks = 0;
    std::int64_t outsideBlocks() const { return blocks - insideBlocks; }
    /* values of `count` blocks, M * M each */
    std::int64_t valuesOf(std::int64_t count) const { return count * geometry.M * geometry.M; }
};

namespace detail {

/* Stored blocks of block row r with their block column in [c0, c1). */
template <typename Real>
std::int64_t storedBlocksIn(const BlockStrip<Real>& S, std::int64_t r, std::int64_t c0, std::int64_t c1) {
    const Geometry& g = S.geometry();
    const std::int64_t lo = std::max({-g.K, -r, c0 - r}), hi = std::min({g.K, g.L - 1 - r, c1 - 1 - r});
    return hi < lo ? 0 : S.storedBefore(hi + 1) - S.storedBefore(lo);
}

/* The stored blocks of block rows [rows.first, rows.last) with their block
   column in [c0, c1), in O(T): a block row's count changes only where its
   window [r - K, r + K] meets an end of B or of [c0, c1); between those
   rows it is all the stored blocks or none. */
template <typename Real>
std::int64_t storedBlocksOver(const BlockStrip<Real>& S, Range rows, std::int64_t c0, std::int64_t c1) {
    const Geometry& g = S.geometry();
    const std::int64_t T = g.T;
    /* the rows whose count is not that of its neighbours' run, as ranges
       (min(rows.last, b + T) without forming b + T, which passes 64 bits
       for the widest bands of the largest B) */
    const std::int64_t near[4] = {0, g.L, c0, c1};
    std::vector<Range> special;
    for (const std::int64_t b : near) {
        const std::int64_t from = std::max(rows.first, b - T), to = b < rows.last - T ? b + T : rows.last;
        if (from < to) {
            special.push_back({from, to});
        }
    }
    std::sort(special.begin(), special.end(), [](const Range& a, const Range& b) { return a.first < b.first; });
    const std::int64_t all = S.storedBefore(g.K + 1) - S.storedBefore(-g.K);
    std::int64_t total = 0, r = rows.first;
    const auto run = [&](std::int64_t to) {
        if (r < to) {
            /* a whole window, inside [c0, c1) or apart from it */
            addEntries(total, to - r, r - g.K >= c0 && r < c1 - g.K ? all : 0);
            r = to;
        }
    };
    for (const Range& s : special) {
        run(s.first);
        for (; r < s.last; ++r) {
            addEntries(total, 1, storedBlocksIn(S, r, c0, c1));
        }
    }
    run(rows.last);
    return total;
}

}  // namespace detail

/* Exact block counts of block rows blockRows (default: all of B), those
   with their block column in `inside` (default: all) counted apart.
   Throws std::invalid_argument for a range outside B, std::overflow_error
   when the blocks' values pass 64 bits. O(T). */
template <typename Real>
BlockLayout layOutBlocks(const BlockStrip<Real>& S, Range blockRows, Range inside) {
    const Geometry& g = S.geometry();
    if (blockRows.first < 0 || blockRows.last < blockRows.first || blockRows.last > g.L || inside.first < 0 ||
        inside.last < inside.first || inside.last > g.L) {
        throw std::invalid_argument("bandtile: block rows or inside block columns outside B");
    }
    BlockLayout layout;
    layout.geometry = g;
    layout.blockRows = blockRows;
    layout.inside = inside;
    layout.blocks = detail::storedBlocksOver(S, blockRows, 0, g.L);
    layout.insideBlocks = detail::storedBlocksOver(S, blockRows, inside.first, inside.last);
    const std::int64_t each = S.blockSize();
    if (layout.blocks != 0 && each > std::numeric_limits<std::int64_t>::max() / layout.blocks) {
        throw std::overflow_error("bandtile: B's block values do not fit 64-bit integers");
    }
    return layout;
}

template <typename Real>
BlockLayout layOutBlocks(const BlockStrip<Real>& S) {
    const Range all{0, S.geometry().L};
    return layOutBlocks(S, all, all);
}

/* Whether TI holds every index, start and value position of the layout:
   block columns up to L - 1, starts up to the blocks, positions up to
   their values. */
template <typename TI>
bool blockIndexFits(const BlockLayout& layout) {
    const std::int64_t largest = std::max(layout.geometry.L - 1, layout.valuesOf(layout.blocks));
    return static_cast<std::uint64_t>(largest) <= static_cast<std::uint64_t>(std::numeric_limits<TI>::max());
}

/* Whether two block layouts are the same, field by field. */
inline bool operator==(const BlockLayout& a, const BlockLayout& b) {
    const Geometry &g = a.geometry, &h = b.geometry;
    return g.M == h.M && g.p == h.p && g.K == h.K && g.n == h.n && g.L == h.L && g.T == h.T && g.D == h.D &&
           a.blockRows.first == b.blockRows.first && a.blockRows.last == b.blockRows.last &&
           a.inside.first == b.inside.first && a.inside.last == b.inside.last && a.blocks == b.blocks &&
           a.insideBlocks == b.insideBlocks;
}
inline bool operator!=(const BlockLayout& a, const BlockLayout& b) { return !(a == b); }

}  // namespace bandtile

#endif
