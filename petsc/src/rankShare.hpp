#ifndef BANDTILE_PETSC_RANK_SHARE_HPP
#define BANDTILE_PETSC_RANK_SHARE_HPP

#include "bandtile/BlockLayout.hpp"
#include "bandtile/BlockStrip.hpp"
#include "bandtile/Geometry.hpp"
#include "bandtile/Layout.hpp"
#include "bandtile/MatrixView.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace bandtile::petsc::detail {

/* What a rank's rows of B hold, where A alone tells it before anything is
   read by its size: `count` entries (B entry by entry) or values (B in
   whole M x M blocks), or not `known`; `fits64` false when the count
   passes 64 bits. */
struct Share {
    bool known = false;
    bool fits64 = true;
    std::int64_t count = 0;
};

namespace share {

/* Sums of counts reach L T M^2 for sizes whose order fits 64 bits: they are
   formed in 128 bits, which hold every one of them (L, T, M below 2^63,
   L M and T M too), and only then compared with 64-bit limits. */
__extension__ typedef __int128 Wide;

constexpr Wide kMax64 = std::numeric_limits<std::int64_t>::max();

/* the blocks of block row r: min(L-1, r+K) - max(0, r-K) + 1 */
inline Wide window(const Geometry& g, Wide r) {
    return std::min<Wide>(g.L - 1, r + g.K) - std::max<Wide>(0, r - g.K) + 1;
}

/* sum of r + offset over r in [from, to) */
inline Wide series(Wide from, Wide to, Wide offset) {
    if (to <= from) {
        return 0;
    }
    const Wide terms = to - from;
    return terms * (from + to - 1) / 2 + terms * offset;
}

/* the blocks of block rows [a, b): O(1) */
inline Wide windows(const Geometry& g, Wide a, Wide b) {
    if (b <= a) {
        return 0;
    }
    /* min(L-1, r+K) is r + K up to s = L-1-K, L-1 after it; max(0, r-K) is
       r - K from K on */
    const Wide s = Wide(g.L) - 1 - g.K;
    const Wide low = std::min(b, s + 1), high = std::max(a, s + 1);
    const Wide sumMin = series(a, low, g.K) + (b > high ? (b - high) * (g.L - 1) : 0);
    const Wide sumMax = series(std::max<Wide>(a, g.K), b, -Wide(g.K));
    return sumMin - sumMax + (b - a);
}

/* the blocks of B's rows [a, b), counted once for each row: O(1) */
inline Wide rowWindows(const Geometry& g, Wide a, Wide b) {
    if (b <= a) {
        return 0;
    }
    const Wide M = g.M, first = a / M, last = (b - 1) / M;
    if (first == last) {
        return (b - a) * window(g, first);
    }
    return (M * (first + 1) - a) * window(g, first) + M * windows(g, first + 1, last) +
           (b - M * last) * window(g, last);
}

inline Share of(Wide count) {
    Share s;
    s.known = true;
    s.fits64 = count <= kMax64;
    s.count = s.fits64 ? static_cast<std::int64_t>(count) : 0;
    return s;
}

}  // namespace share

/* The entries or values of B's rows [rows.first, rows.last) (whole block
   rows where `blocks`), for an A that passed its checks and its geometry
   g. Values: M^2 for each block the block layout of those block rows
   stores, counted from which of A's central blocks store an entry (no
   value read, nothing sized by B). Entries: a full A's in O(1) (each block
   stores M entries in each of its rows); a compressed A's need every
   column's count: not known here, the layout counts them. */
template <typename Real, typename Index>
Share shareOf(const MatrixView<Real, Index>& A, const Geometry& g, Range rows, bool blocks) {
    using share::Wide;
    if (blocks) {
        try {
            const BlockLayout layout = layOutBlocks(bandtile::detail::storedBlocksOf(A, g, BlockOrder::RowMajor),
                                                    Range{rows.first / g.M, rows.last / g.M}, Range{0, g.L});
            return share::of(layout.valuesOf(layout.blocks));
        } catch (const std::overflow_error&) {
            return share::of(share::kMax64 + 1);
        } catch (const std::exception&) {
            return {};  /* the flow's own layout meets it, agreed */
        }
    }
    if (A.compressed()) {
        return {};
    }
    const Wide perRow = share::rowWindows(g, rows.first, rows.last);
    /* M entries a block in each row: at least perRow entries */
    return share::of(perRow > share::kMax64 ? perRow : perRow * Wide(g.M));
}

}  // namespace bandtile::petsc::detail

#endif
