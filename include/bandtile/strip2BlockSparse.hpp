#ifndef BANDTILE_STRIP_2_BLOCK_SPARSE_HPP
#define BANDTILE_STRIP_2_BLOCK_SPARSE_HPP

#include "bandtile/BlockLayout.hpp"
#include "bandtile/BlockStrip.hpp"
#include "bandtile/detail/runInParallel.hpp"
#include "bandtile/strip2BandedSparse.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace bandtile {

namespace detail {

/* `count` stored blocks from A_d on, M * M values each in the strip's
   block order, at block positions q, q + 1, ... of t. They lie one after
   another in the strip too, so a block row's run of them is one copy
   rather than one a block, which small blocks cannot afford. */
template <typename SR, typename TI, typename TR>
void writeBlocks(const BlockStrip<SR>& S, std::int64_t d, std::int64_t count, const CompressedTarget<TI, TR>& t,
                 std::int64_t q) {
    const std::int64_t each = S.blockSize() * count;
    const SR* re = S.re(d);
    const SR* im = S.im(d);
    const std::int64_t at = q * S.blockSize() * t.values.step;
    if (t.values.step == 1 && std::is_same_v<SR, TR>) {
        std::memcpy(t.values.re + at, re, static_cast<std::size_t>(each) * sizeof(TR));
        if (im != nullptr) {
            std::memcpy(t.values.im + at, im, static_cast<std::size_t>(each) * sizeof(TR));
        }
        return;
    }
    for (std::int64_t e = 0; e < each; ++e) {
        t.values.re[at + e * t.values.step] = static_cast<TR>(re[e]);
        if (im != nullptr) {
            t.values.im[at + e * t.values.step] = static_cast<TR>(im[e]);
        }
    }
}

}  // namespace detail

/* Writes the block rows layout.blockRows of B into the inside and outside
   parts: starts relative to the range (from 0 for each part), block
   columns increasing within each block row (the inside part's local), and
   each stored block's M * M values in the strip's block order, A_{c-r}
   whole, zeros too.
   `outside` may be empty (no starts) when the layout keeps no block apart.
   Checks, before anything is written, that the layout is this strip's
   (counted again), that TI holds every index (std::overflow_error), and
   that each part the layout puts blocks in has indices and values and, of
   a complex strip, imaginary values (std::invalid_argument). Deterministic
   for any thread count: each block row's place is known before it is
   written. O(blocks M^2 + block rows). */
template <typename SR, typename TI, typename TR>
void strip2BlockSparse(const BlockStrip<SR>& S, const BlockLayout& layout, const CompressedTarget<TI, TR>& inside,
                       const CompressedTarget<TI, TR>& outside, int threads = 1) {
    const Geometry& g = S.geometry();
    const BlockLayout again = layOutBlocks(S, layout.blockRows, layout.inside);
    if (again.blocks != layout.blocks || again.insideBlocks != layout.insideBlocks || !wellFormed(layout.geometry) ||
        layout.geometry.M != g.M || layout.geometry.K != g.K || layout.geometry.L != g.L) {
        throw std::invalid_argument("bandtile: the block layout is not this strip's");
    }
    if (!blockIndexFits<TI>(layout)) {
        throw std::overflow_error("bandtile: B's order or blocks do not fit the index type chosen");
    }
    const bool apart = layout.outsideBlocks() != 0;
    if (inside.starts == nullptr || (apart && outside.starts == nullptr) ||
        (S.isComplex() && (inside.values.im == nullptr || (apart && outside.values.im == nullptr)))) {
        throw std::invalid_argument("bandtile: the block target lacks a part or imaginary values the layout needs");
    }
    if ((layout.insideBlocks > 0 && (inside.indices == nullptr || inside.values.re == nullptr)) ||
        (apart && (outside.indices == nullptr || outside.values.re == nullptr))) {
        throw std::invalid_argument("bandtile: B's storage is not given");
    }
    const std::int64_t rows = layout.blockRows.size(), r0 = layout.blockRows.first;
    inside.starts[0] = 0;
    if (outside.starts != nullptr) {
        outside.starts[0] = 0;
    }
    /* the block rows in contiguous pieces, each writing only its own: its
       first place counted in O(T), its starts as it goes */
    const std::int64_t pieces =
        std::max<std::int64_t>(1, std::min(rows, std::int64_t{std::max(threads, 1)} * detail::kPiecesPerThread));
    detail::runInParallel(static_cast<std::size_t>(pieces), static_cast<std::size_t>(std::max(threads, 1)),
                          [&](std::size_t piece) {
        /* rows / pieces each, the first rows % pieces one more: no product
           of the rows and a piece's number, which may pass 64 bits */
        const auto startOf = [&](std::int64_t i) { return rows / pieces * i + std::min(i, rows % pieces); };
        const std::int64_t from = startOf(static_cast<std::int64_t>(piece));
        const std::int64_t to = startOf(static_cast<std::int64_t>(piece) + 1);
        const Range before{r0, r0 + from};
        std::int64_t qi = detail::storedBlocksOver(S, before, layout.inside.first, layout.inside.last);
        std::int64_t qo = detail::storedBlocksOver(S, before, 0, g.L) - qi;
        for (std::int64_t i = from; i < to; ++i) {
            const std::int64_t r = r0 + i;
            /* the row's blocks in runs that go to one part: consecutive in
               the strip and in that part */
            std::int64_t runFrom = 0, runCount = 0, runAt = 0;
            bool runInside = true;
            const auto flush = [&] {
                if (runCount != 0) {
                    detail::writeBlocks(S, runFrom, runCount, runInside ? inside : outside, runAt);
                }
            };
            for (std::int64_t d = std::max(-g.K, -r); d <= std::min(g.K, g.L - 1 - r); ++d) {
                if (!S.stored(d)) {
                    continue;
                }
                const std::int64_t c = r + d;
                const bool toInside = c >= layout.inside.first && c < layout.inside.last;
                if (runCount == 0 || toInside != runInside) {
                    flush();
                    runFrom = d;
                    runCount = 0;
                    runInside = toInside;
                    runAt = toInside ? qi : qo;
                }
                ++runCount;
                if (toInside) {
                    inside.indices[qi++] = static_cast<TI>(c - layout.inside.first);
                } else {
                    outside.indices[qo++] = static_cast<TI>(c);
                }
            }
            flush();
            inside.starts[i + 1] = static_cast<TI>(qi);
            if (outside.starts != nullptr) {
                outside.starts[i + 1] = static_cast<TI>(qo);
            }
        }
    });
}

}  // namespace bandtile

#endif
