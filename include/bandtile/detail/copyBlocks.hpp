#ifndef BANDTILE_DETAIL_COPY_BLOCKS_HPP
#define BANDTILE_DETAIL_COPY_BLOCKS_HPP

// The block form's copy kernels: a run of A's blocks to B's blocks, read
// where A lies, a full A by its strides, a compressed one by its columns.

#include "bandtile/BlockStrip.hpp"
#include "bandtile/MatrixView.hpp"
#include "bandtile/detail/copyValues.hpp"
#include "bandtile/detail/sumInOrder.hpp"
#include "bandtile/detail/throwAChanged.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace bandtile::detail {

/* The stored blocks from A_d on, `count` of them, as d' for each. */
template <typename Real, typename Each>
void forStoredBlocks(const BlockStrip<Real>& S, std::int64_t d, std::int64_t count, const Each& each) {
    for (std::int64_t b = 0; b < count; ++d) {
        if (S.stored(d)) {
            each(d, b++);
        }
    }
}

/* A compressed A's block whose columns start at A's column c0, whole (zeros
   where A stores none) to out's values at..at+M*M-1 in `order`. Its starts
   are bounded and its rows checked as they are read (see storageCheck.hpp).
   A column's entries are copied while its rows increase; in a column with
   rows out of order, a position's first entry is copied and every later
   one added in storage order, as a sorted copy sums them, in A's type. */
template <typename SR, typename Index, typename TR>
void scatterBlock(const ColumnBlocks<SR, Index>& a, std::int64_t c0, std::int64_t M, BlockOrder order,
                  const ValuesOut<TR>& out, std::int64_t at) {
    const std::int64_t rowStep = order == BlockOrder::RowMajor ? M : 1;
    const std::int64_t colStep = order == BlockOrder::RowMajor ? 1 : M;
    const std::ptrdiff_t s = out.step, vs = a.values.step;
    TR* re = out.re + at * s;
    TR* im = out.im != nullptr ? out.im + at * s : nullptr;
    const std::int64_t each = M * M;
    if (s == 1) {
        std::fill_n(re, each, TR(0));
        if (im != nullptr) {
            std::fill_n(im, each, TR(0));
        }
    } else {
        for (std::int64_t e = 0; e < each; ++e) {
            re[e * s] = TR(0);
            if (im != nullptr) {
                im[e * s] = TR(0);
            }
        }
    }
    const SR* vre = a.values.re;
    const SR* vim = im != nullptr ? a.values.im : nullptr;
    const auto rowAt = [&](std::int64_t q) {
        const std::int64_t i = static_cast<std::int64_t>(a.indices[q]);
        if (i < 0 || i >= M) {
            throwAChanged();
        }
        return i;
    };
    for (std::int64_t j = 0; j < M; ++j) {
        const std::int64_t from = static_cast<std::int64_t>(a.starts[c0 + j]);
        const std::int64_t to = static_cast<std::int64_t>(a.starts[c0 + j + 1]);
        if (from < 0 || to < from || to > a.capacity) {
            throwAChanged();
        }
        TR* cre = re + j * colStep * s;
        TR* cim = im != nullptr ? im + j * colStep * s : nullptr;
        std::int64_t q = from, previous = -1;
        for (; q < to; ++q) {
            const std::int64_t i = rowAt(q);
            if (i <= previous) {
                break;
            }
            previous = i;
            cre[i * rowStep * s] = static_cast<TR>(vre[q * vs]);
            if (vim != nullptr) {
                cim[i * rowStep * s] = static_cast<TR>(vim[q * vs]);
            }
        }
        if (q == to) {
            continue;
        }
        /* rows out of order: each position's first entry copied, every
           later one of it added, in storage order, as a sorted copy sums
           them (a column of this kind is rare: no host makes one) */
        for (q = from; q < to; ++q) {
            const std::int64_t i = rowAt(q);
            bool again = false;
            for (std::int64_t e = from; e < q && !again; ++e) {
                again = rowAt(e) == i;
            }
            TR& r = cre[i * rowStep * s];
            r = again ? static_cast<TR>(sumInOrder(static_cast<SR>(r), vre[q * vs])) : static_cast<TR>(vre[q * vs]);
            if (vim != nullptr) {
                TR& m = cim[i * rowStep * s];
                m = again ? static_cast<TR>(sumInOrder(static_cast<SR>(m), vim[q * vs])) : static_cast<TR>(vim[q * vs]);
            }
        }
    }
}

/* count values B already holds, from position pos of `from`, to B's
   entries e ..: one library copy where both lie alike, which even the
   short runs of small blocks pay for. */
template <typename TR>
void copyWithinB(const ValuesIn<TR>& from, std::int64_t pos, std::int64_t count, const ValuesOut<TR>& out,
                 std::int64_t e) {
    const bool split = from.step == 1 && out.step == 1;
    const bool pairs = from.step == 2 && out.step == 2 && from.im == from.re + 1 && out.im == out.re + 1;
    if (!split && !pairs) {
        copyStrided(from, pos, 1, count, out, e);
        return;
    }
    const std::size_t bytes = static_cast<std::size_t>(count * from.step) * sizeof(TR);
    std::memcpy(out.re + e * out.step, from.re + pos * from.step, bytes);
    if (split && out.im != nullptr) {
        from.im != nullptr ? static_cast<void>(std::memcpy(out.im + e, from.im + pos, bytes))
                           : static_cast<void>(std::fill_n(out.im + e, count, TR(0)));
    }
}

/* `count` stored blocks from A_d on, to block positions q, q + 1, ... of
   out, from a full A where it lies: block (i, j) of A_d at position
   i rowStride + (first + (d + K) M + j) colStride, written a block's major
   line (a row or a column, as the order asks) at a time; a run whose
   blocks lie in A as in B (a column-major A into column-major blocks) in
   one copy. */
template <typename SR, typename TR>
void writeBlockRun(const BlockStrip<SR>& S, const FullBlocks<SR>& a, std::int64_t d, std::int64_t count,
                   const ValuesOut<TR>& out, std::int64_t q) {
    const Geometry& g = S.geometry();
    const std::int64_t M = g.M, each = S.blockSize();
    const bool rowMajor = S.order() == BlockOrder::RowMajor;
    const std::int64_t outer = rowMajor ? a.rowStride : a.colStride, inner = rowMajor ? a.colStride : a.rowStride;
    /* a full A stores every block: the run is A_d .. A_{d+count-1} */
    const std::int64_t pos = (a.first + (d + g.K) * M) * a.colStride, blockStep = M * a.colStride;
    const bool asInB = M == 1 ? a.colStride == 1 : inner == 1 && outer == M && a.colStride == M;
    if (asInB) {
        copyStrided(a.values, pos, 1, count * each, out, q * each);
        return;
    }
    for (std::int64_t b = 0; b < count; ++b) {
        for (std::int64_t o = 0; o < M; ++o) {
            copyStrided(a.values, pos + b * blockStep + o * outer, inner, M, out, (q + b) * each + o * M);
        }
    }
}

/* The same from a compressed A's columns, a block at a time. */
template <typename SR, typename Index, typename TR>
void writeBlockRun(const BlockStrip<SR>& S, const ColumnBlocks<SR, Index>& a, std::int64_t d, std::int64_t count,
                   const ValuesOut<TR>& out, std::int64_t q) {
    const Geometry& g = S.geometry();
    const std::int64_t M = g.M;
    forStoredBlocks(S, d, count, [&](std::int64_t at, std::int64_t b) {
        scatterBlock(a, a.first + (at + g.K) * M, M, S.order(), out, (q + b) * S.blockSize());
    });
}

}  // namespace bandtile::detail

#endif
