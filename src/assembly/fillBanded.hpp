#ifndef BANDTILE_FILL_BANDED_HPP
#define BANDTILE_FILL_BANDED_HPP

#include "BandGeometry.hpp"
#include "MatrixSource.hpp"
#include "adviseHugePages.hpp"
#include "layOutBanded.hpp"
#include "require.hpp"
#include "runInParallel.hpp"
#include "splitBlockColumns.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bandtile {

/* B's storage, handed over by whoever owns it: column starts (D + 1), row
   indices and values (room for the layout's E entries each). */
template <typename Index>
struct BandedTarget {
    Index* jc = nullptr;
    Index* ir = nullptr;
    ValuesOut values;
};

namespace detail {

inline void copyValues(const ValuesIn& from, std::int64_t at, std::int64_t count, const ValuesOut& to,
                       std::uint64_t e) {
    if (count == 0) {
        return;  /* an empty A may have no value arrays at all */
    }
    const std::ptrdiff_t si = from.step, di = to.step;
    const double* re = from.re + at * si;
    const double* im = from.im != nullptr ? from.im + at * si : nullptr;
    double* outRe = to.re + static_cast<std::ptrdiff_t>(e) * di;
    double* outIm = to.im != nullptr ? to.im + static_cast<std::ptrdiff_t>(e) * di : nullptr;
    if (si == 1 && di == 1) {
        std::copy_n(re, count, outRe);
        if (outIm != nullptr) {
            im != nullptr ? static_cast<void>(std::copy_n(im, count, outIm))
                          : static_cast<void>(std::fill_n(outIm, count, 0.0));
        }
    } else if (si == 2 && di == 2 && im != nullptr && outIm != nullptr) {
        std::copy_n(re, 2 * count, outRe);  /* pairs to pairs */
    } else {
        for (std::int64_t q = 0; q < count; ++q) {
            outRe[q * di] = re[q * si];
            if (outIm != nullptr) {
                outIm[q * di] = im != nullptr ? im[q * si] : 0.0;
            }
        }
    }
}

/* Runs of `count` values each: run r from A's entry at + r * stride, to B's
   entries from e + r * count on. Short runs are copied in one loop, not a
   library call each, which would cost more than the run itself. */
inline void copyRuns(const ValuesIn& from, std::int64_t at, std::int64_t stride, std::int64_t count,
                     std::int64_t runs, const ValuesOut& to, std::uint64_t e) {
    constexpr std::int64_t kShortRun = 32;
    if (count > kShortRun) {
        for (std::int64_t r = 0; r < runs; ++r) {
            copyValues(from, at + r * stride, count, to, e + static_cast<std::uint64_t>(r * count));
        }
        return;
    }
    const std::ptrdiff_t si = from.step, di = to.step;
    double* outRe = to.re + static_cast<std::ptrdiff_t>(e) * di;
    double* outIm = to.im != nullptr ? to.im + static_cast<std::ptrdiff_t>(e) * di : nullptr;
    for (std::int64_t r = 0; r < runs; ++r) {
        const std::int64_t source = at + r * stride;
        for (std::int64_t q = 0; q < count; ++q) {
            const std::ptrdiff_t in = (source + q) * si, out = (r * count + q) * di;
            outRe[out] = from.re[in];
            if (outIm != nullptr) {
                outIm[out] = from.im != nullptr ? from.im[in] : 0.0;
            }
        }
    }
}

/* Block columns first .. last-1 of B, from entry e on, in column order: each
   column of B is the column of every strip block row in its window, one
   after another, moved down to its block row. Rows increase within a
   column because they do in A and the block rows follow each other. With
   `storing` (the strip block rows that store anything, ascending), only
   those rows are visited: the others put nothing in B, however many there
   are; null means every row stores. */
template <typename SourceIndex, typename TargetIndex>
void fillColumns(const MatrixSource<SourceIndex>& A, const BandGeometry& g, const std::vector<int>* storing,
                 const ColumnRange& range, const BandedTarget<TargetIndex>& B) {
    /* copied into locals: a store into B could otherwise alias every field
       read through a reference, and each would be reloaded per block */
    const MatrixSource<SourceIndex> a = A;
    const BandGeometry geo = g;
    const ValuesOut out = B.values;
    TargetIndex* const jc = B.jc;
    TargetIndex* const bir = B.ir;
    const int* const listed = storing != nullptr ? storing->data() : nullptr;
    const int* const listedEnd = storing != nullptr ? listed + storing->size() : nullptr;
    std::uint64_t e = range.offset;
    for (int c = range.first; c < range.last; ++c) {
        /* the window's rows are rowAt(lo) .. rowAt(hi - 1) */
        int lo = geo.first(c), hi = geo.last(c);
        if (listed != nullptr) {
            const int* from = std::lower_bound(listed, listedEnd, lo);
            hi = static_cast<int>(std::lower_bound(from, listedEnd, hi) - listed);
            lo = static_cast<int>(from - listed);
        }
        const auto rowAt = [listed](int i) { return listed != nullptr ? listed[i] : i; };
        for (int j = 0; j < geo.M; ++j) {
            if (!a.sparse() && lo != hi) {
                /* full: every block row of the window stores all M rows, so
                   the column's row indices run on without a gap */
                const std::int64_t rowStart = std::int64_t{c - geo.K + rowAt(lo)} * geo.M;
                const std::int64_t count = std::int64_t{hi - lo} * geo.M;
                TargetIndex* ir = bir + e;
                for (std::int64_t q = 0; q < count; ++q) {
                    ir[q] = static_cast<TargetIndex>(rowStart + q);
                }
                /* one strip block row down is M columns of A to the left */
                const std::int64_t stride = -std::int64_t{geo.M} * geo.M;
                copyRuns(a.values, a.first(geo.sourceColumn(rowAt(lo), j)), stride, geo.M, hi - lo, out, e);
                e += static_cast<std::uint64_t>(count);
            } else if (a.sparse()) {
                for (int i = lo; i < hi; ++i) {
                    const int t = rowAt(i);
                    const std::int64_t col = geo.sourceColumn(t, j);
                    const std::int64_t at = a.first(col), count = a.stored(col);
                    const std::int64_t rowOffset = std::int64_t{c - geo.K + t} * geo.M;
                    TargetIndex* ir = bir + e;
                    const SourceIndex* rows = a.ir + at;
                    for (std::int64_t q = 0; q < count; ++q) {
                        ir[q] = static_cast<TargetIndex>(static_cast<std::int64_t>(rows[q]) + rowOffset);
                    }
                    copyRuns(a.values, at, 0, count, 1, out, e);
                    e += static_cast<std::uint64_t>(count);
                }
            }
            jc[std::int64_t{c} * geo.M + j + 1] = static_cast<TargetIndex>(e);
        }
    }
}

}  // namespace detail

/* Writes B's column starts, row indices and values into `B`, every stored
   entry of A inside the band (zeros too) in column order, rows strictly
   increasing. With threads > 1 the block columns are split into contiguous
   ranges of about equal entry counts whose offsets are known up front, one
   thread each, so B is the same bit for bit for any thread count. Calls no
   host function. Serial, it allocates nothing unless many strip block rows
   store nothing; otherwise only the per-block-row counts, the list of the
   rows that store, and the threads. */
template <typename SourceIndex, typename TargetIndex>
void fillBanded(const MatrixSource<SourceIndex>& A, const BandLayout& layout, const BandedTarget<TargetIndex>& B,
                int threads) {
    const BandGeometry& g = layout.geometry;
    require(A.rows == g.M && A.cols == (2 * g.p + 1) * g.M, "A is M x (2p+1)M");
    require(B.jc != nullptr && (layout.entries == 0 || (B.ir != nullptr && B.values.re != nullptr)),
            "B's storage is given");
    B.jc[0] = 0;
    {
        /* fresh storage is filled at the speed of its page faults; every
           byte advised is written below, so no memory is taken in vain */
        const std::size_t E = static_cast<std::size_t>(layout.entries);
        const std::size_t valueBytes = E * sizeof(double) * static_cast<std::size_t>(B.values.step);
        adviseHugePages(B.jc, (static_cast<std::size_t>(g.D) + 1) * sizeof(TargetIndex));
        adviseHugePages(B.ir, E * sizeof(TargetIndex));
        adviseHugePages(B.values.re, valueBytes);
        if (B.values.im != nullptr && B.values.step == 1) {
            adviseHugePages(B.values.im, valueBytes);
        }
    }
    /* an empty strip block row costs L M steps to walk past; the list of the
       rows that store, which takes memory, pays only when walking them all
       would cost more than writing B */
    const std::uint64_t emptyRows = static_cast<std::uint64_t>(layout.emptyBlockRows);
    const bool walkAll = emptyRows * static_cast<std::uint64_t>(g.D) <= layout.entries;
    if ((threads <= 1 || g.L == 1) && walkAll) {
        detail::fillColumns(A, g, nullptr, ColumnRange{0, g.L, 0}, B);  /* allocates nothing */
        return;
    }
    std::vector<std::uint64_t> rowPrefix(static_cast<std::size_t>(g.T) + 1, 0);
    std::vector<int> storing;
    storing.reserve(static_cast<std::size_t>(g.T));
    for (int t = 0; t < g.T; ++t) {
        const std::uint64_t inRow = entriesInBlockRow(A, g, t);
        rowPrefix[static_cast<std::size_t>(t) + 1] = rowPrefix[static_cast<std::size_t>(t)] + inRow;
        if (inRow > 0) {
            storing.push_back(t);
        }
    }
    const std::vector<int>* listed = emptyRows == 0 ? nullptr : &storing;
    if (threads <= 1 || g.L == 1) {
        detail::fillColumns(A, g, listed, ColumnRange{0, g.L, 0}, B);
        return;
    }
    const std::vector<ColumnRange> ranges = splitBlockColumns(g, rowPrefix, threads);
    runInParallel(ranges.size(), [&](std::size_t i) { detail::fillColumns(A, g, listed, ranges[i], B); });
}

}  // namespace bandtile

#endif
