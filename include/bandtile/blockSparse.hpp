#ifndef BANDTILE_BLOCK_SPARSE_HPP
#define BANDTILE_BLOCK_SPARSE_HPP

#include "bandtile/BlockLayout.hpp"
#include "bandtile/BlockStrip.hpp"
#include "bandtile/Geometry.hpp"
#include "bandtile/MatrixView.hpp"
#include "bandtile/storageCheck.hpp"
#include "bandtile/detail/ownedTarget.hpp"
#include "bandtile/strip2BlockSparse.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace bandtile {

/* All of B in a block-compressed form it owns (BSR): `blocks` block rows
   of M x M blocks; `starts` holds L + 1 offsets from 0, `indices` the
   block columns of each block row in increasing order, `re` (and `im`, of a
   complex A) M * M values a block, in `order` within it. */
template <typename Index, typename Real>
struct BlockCompressedMatrix : detail::OwnedCompressed<Index, Real> {
    std::int64_t M = 1;
    BlockOrder order = BlockOrder::RowMajor;
};

/* B = bandtile(A, n, k) whole in block-compressed form, each block's
   values in `order`, on `threads` threads (the same bits for any count):
   block (r, c), |c - r| <= min(p, k), stored when A_{c-r} stores an entry,
   and holding A_{c-r} whole. The arguments in bandedSparse's order. A
   compressed A whose rows are out of order or stored twice is taken as its
   sorted form, the values of a position stored twice summed in Real, as
   bandedSparse takes it (here read into the blocks as they are, with no
   copy of A). Throws std::invalid_argument for a shape that is no A, n or
   k negative, or a malformed A; std::overflow_error when a block's M * M
   values, B's blocks or their values pass 64 bits or Index, before A's
   values are read and anything is allocated by them. */
template <typename Index = std::int64_t, typename Real, typename AIndex>
BlockCompressedMatrix<Index, Real> blockSparse(const MatrixView<Real, AIndex>& A, std::int64_t n, std::int64_t k,
                                               BlockOrder order = BlockOrder::RowMajor, int threads = 1) {
    const Geometry g = bandGeometryOf(A.rows, A.cols, n, k);
    /* a block's values, before A is read */
    detail::blockValues(g.M);
    if (A.compressed() && inspectColumns(A) == Storage::Malformed) {
        throw std::invalid_argument("bandtile: A's column starts or row indices are out of range");
    }
    /* B's blocks counted before the strip reads A's values or has room
       for them */
    BlockStrip<Real> S = detail::storedBlocksOf(A, g, order);
    const BlockLayout layout = layOutBlocks(S);
    if (!blockIndexFits<Index>(layout)) {
        throw std::overflow_error("bandtile: B's order or blocks do not fit the index type chosen");
    }
    detail::readBlocks(S, A);
    BlockCompressedMatrix<Index, Real> B;
    B.M = g.M;
    B.order = order;
    const auto target = B.sizedTarget(g.D, g.L, layout.blocks, layout.valuesOf(layout.blocks), A.isComplex());
    strip2BlockSparse(S, layout, target, {}, threads);
    return B;
}

}  // namespace bandtile

#endif
