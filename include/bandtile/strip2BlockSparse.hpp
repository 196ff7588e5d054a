#ifndef BANDTILE_STRIP_2_BLOCK_SPARSE_HPP
#define BANDTILE_STRIP_2_BLOCK_SPARSE_HPP

#include "bandtile/BlockLayout.hpp"
#include "bandtile/BlockStrip.hpp"
#include "bandtile/detail/copyBlocks.hpp"
#include "bandtile/detail/runInParallel.hpp"
#include "bandtile/strip2BandedSparse.hpp"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <variant>
#include <vector>

namespace bandtile {

namespace detail {

/* The block rows of the layout with their starts, block columns and
   values, in pieces on `threads` threads. A piece writes its rows' blocks
   from A by writeRun(d, count, values, q) (`count` stored blocks from A_d
   on at block positions q, q + 1, ... of values) until it has written a
   whole block row into one part: every interior block row holds the same
   blocks A_{-K} .. A_K, so each run of its later rows is one copy from
   that row, in B and in cache, as fast as small blocks need B written
   (a block at a time from A pays a transposed or strided read, or a
   compressed column's zeroing and checked rows, on every block of B). A
   piece reads only what it wrote itself, and holds nothing but B. */
template <typename SR, typename TI, typename TR, typename WriteRun>
void fillBlockRows(const BlockStrip<SR>& S, const BlockLayout& layout, const CompressedTarget<TI, TR>& inside,
                   const CompressedTarget<TI, TR>& outside, int threads, const WriteRun& writeRun) {
    const Geometry& g = S.geometry();
    const std::int64_t rows = layout.blockRows.size(), r0 = layout.blockRows.first, each = S.blockSize();
    /* the first and last stored blocks A_d and how many store (none: no
       row is ever copied from another) */
    std::int64_t dFirst = g.K + 1, dLast = -g.K - 1;
    for (std::int64_t d = -g.K; d <= g.K; ++d) {
        if (S.stored(d)) {
            dFirst = std::min(dFirst, d);
            dLast = d;
        }
    }
    const std::int64_t storedCount = S.storedBefore(g.K + 1);
    /* the block rows in contiguous pieces, each writing only its own: its
       first place counted in O(T), its starts as it goes */
    const std::int64_t pieces =
        std::max<std::int64_t>(1, std::min(rows, std::int64_t{std::max(threads, 1)} * kPiecesPerThread));
    runInParallel(static_cast<std::size_t>(pieces), static_cast<std::size_t>(std::max(threads, 1)),
                  [&](std::size_t piece) {
        /* rows / pieces each, the first rows % pieces one more: no product
           of the rows and a piece's number, which may pass 64 bits */
        const auto startOf = [&](std::int64_t i) { return rows / pieces * i + std::min(i, rows % pieces); };
        const std::int64_t from = startOf(static_cast<std::int64_t>(piece));
        const std::int64_t to = startOf(static_cast<std::int64_t>(piece) + 1);
        const Range before{r0, r0 + from};
        std::int64_t qi = storedBlocksOver(S, before, layout.inside.first, layout.inside.last);
        std::int64_t qo = storedBlocksOver(S, before, 0, g.L) - qi;
        /* the whole row the later ones are copied from: its values, once
           written, and the part it went to */
        ValuesIn<TR> model;
        bool modelInside = true;
        /* whether row r holds every stored block, all in the model's part:
           its indices and one copy of the model are all it needs (the
           rows of small blocks are short: the general loop's runs cost
           as much as writing them) */
        const auto likeTheModel = [&](std::int64_t r) {
            if (r < g.K || g.L - 1 - r < g.K) {
                return false;
            }
            const std::int64_t lo = r + dFirst, hi = r + dLast;
            return modelInside ? lo >= layout.inside.first && hi < layout.inside.last
                               : hi < layout.inside.first || lo >= layout.inside.last;
        };
        for (std::int64_t i = from; i < to; ++i) {
            const std::int64_t r = r0 + i;
            if (model.re != nullptr && likeTheModel(r)) {
                const CompressedTarget<TI, TR>& part = modelInside ? inside : outside;
                std::int64_t& q = modelInside ? qi : qo;
                const std::int64_t base = modelInside ? layout.inside.first : 0;
                copyWithinB(model, 0, storedCount * each, part.values, q * each);
                for (std::int64_t d = dFirst; d <= dLast; ++d) {
                    if (S.stored(d)) {
                        part.indices[q++] = static_cast<TI>(r + d - base);
                    }
                }
                inside.starts[i + 1] = static_cast<TI>(qi);
                if (outside.starts != nullptr) {
                    outside.starts[i + 1] = static_cast<TI>(qo);
                }
                continue;
            }
            /* the row's blocks in runs that go to one part: consecutive in
               the strip and in that part */
            std::int64_t runFrom = 0, runCount = 0, runAt = 0, runs = 0;
            bool runInside = true;
            const auto flush = [&] {
                if (runCount == 0) {
                    return;
                }
                ++runs;
                const ValuesOut<TR>& out = (runInside ? inside : outside).values;
                if (model.re != nullptr) {
                    copyWithinB(model, S.storedBefore(runFrom) * each, runCount * each, out,
                                runAt * each);
                } else {
                    writeRun(runFrom, runCount, out, runAt);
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
            if (model.re == nullptr && runs == 1 && r >= g.K && g.L - 1 - r >= g.K) {
                const ValuesOut<TR>& out = (runInside ? inside : outside).values;
                const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(runAt * each) * out.step;
                model = {out.re + at, out.im != nullptr ? out.im + at : nullptr, out.step};
                modelInside = runInside;
            }
            inside.starts[i + 1] = static_cast<TI>(qi);
            if (outside.starts != nullptr) {
                outside.starts[i + 1] = static_cast<TI>(qo);
            }
        }
    });
}

}  // namespace detail

/* Writes the block rows layout.blockRows of B into the inside and outside
   parts: starts relative to the range (from 0 for each part), block
   columns increasing within each block row (the inside part's local), and
   each stored block's M * M values in the strip's block order, A_{c-r}
   whole, zeros too, read from the A the strip refers to (a compressed A's
   starts bounded and rows checked as read, std::runtime_error where they
   contradict its check: see storageCheck.hpp; duplicates summed).
   `outside` may be empty (no starts) when the layout keeps no block apart.
   Checks, before anything is written, that the layout is this strip's
   (counted again), that TI holds every index (std::overflow_error), that
   each part the layout puts blocks in has indices and values and, of a
   complex strip, imaginary values, and that a strip with blocks to write
   knows where they lie (readBlocks) (std::invalid_argument).
   Deterministic for any thread count: each block row's place is known
   before it is written. Allocates nothing beyond the threads. O(blocks M^2
   + block rows). */
template <typename SR, typename TI, typename TR>
void strip2BlockSparse(const BlockStrip<SR>& S, const BlockLayout& layout, const CompressedTarget<TI, TR>& inside,
                       const CompressedTarget<TI, TR>& outside = {}, int threads = 1) {
    const BlockLayout again = layOutBlocks(S, layout.blockRows, layout.inside);
    if (again != layout) {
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
    if (layout.blocks != 0 && std::holds_alternative<std::monostate>(S.source())) {
        throw std::invalid_argument("bandtile: the block strip does not know where A's blocks lie");
    }
    inside.starts[0] = 0;
    if (outside.starts != nullptr) {
        outside.starts[0] = 0;
    }
    std::visit([&](const auto& source) {
        using Source = std::decay_t<decltype(source)>;
        if constexpr (std::is_same_v<Source, std::monostate>) {
            detail::fillBlockRows(S, layout, inside, outside, threads, [](auto&&...) {});
        } else {
            detail::fillBlockRows(S, layout, inside, outside, threads, [&](auto&&... run) {
                detail::writeBlockRun(S, source, run...);
            });
        }
    }, S.source());
}

}  // namespace bandtile

#endif
