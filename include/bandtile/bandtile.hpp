#ifndef BANDTILE_BANDTILE_HPP
#define BANDTILE_BANDTILE_HPP

// bandtile's core: B = bandtile(A, n, k), the sparse block-banded
// block-Toeplitz matrix with 4n+1 block rows and columns whose block (r, c)
// is A_{c-r} for |c - r| <= min(p, k), from A = [A_{-p} .. A_{p}] of M x M
// blocks. It calls no host and no operating system function; it reads A
// where it lies and writes B into arrays its caller owns.
//
//   auto A = bandtile::columnMajorView<double>(M, (2 * p + 1) * M, bandtile::realValues(data));
//   auto g = bandtile::bandGeometryOf(A.rows, A.cols, n, k);
//   auto S = bandtile::subblocks2Strip(A, g, bandtile::Order::Columns);
//   auto layout = bandtile::layOutBanded(S);            // exact entry count, no allocation
//   std::vector<int> starts(g.D + 1), rows(layout.entries);
//   std::vector<double> values(layout.entries);
//   bandtile::strip2BandedSparse(S, layout, bandtile::CompressedTarget<int, double>{
//       starts.data(), rows.data(), bandtile::realTarget(values.data())}, {}, threads);
//
// Or all of B in one call, into arrays it owns (bandedSparse.hpp):
//
//   auto B = bandtile::bandedSparse<std::int32_t>(A, n, k, bandtile::Order::Columns, threads);
//
// One concept a header: views of A, MatrixView.hpp; the check of A's
// storage, storageCheck.hpp; the sorted copy of an A whose rows are out of
// order or stored twice, SortedCopy.hpp; B's shape, Geometry.hpp; the strip
// (A's central blocks as B reads them), Strip.hpp; exact counts of any range
// of B's columns or rows, Layout.hpp; the fill, strip2BandedSparse.hpp; all
// of B in arrays it owns, bandedSparse.hpp. In block-compressed form (BSR,
// BAIJ: M x M blocks whole): which of A's central blocks store and
// where they lie in A, BlockStrip.hpp; exact block counts of any range of block rows,
// BlockLayout.hpp; the fill, strip2BlockSparse.hpp; all of B,
// blockSparse.hpp. The product Y = op(B) X + beta Y from A alone, B never
// stored, BandProduct.hpp. Internal (detail/): how a parallel
// fill is cut into pieces, schedule.hpp; the copy kernels, copyValues.hpp;
// the threads, runInParallel.hpp.

#include "bandtile/BandProduct.hpp"
#include "bandtile/BlockLayout.hpp"
#include "bandtile/BlockStrip.hpp"
#include "bandtile/Geometry.hpp"
#include "bandtile/Layout.hpp"
#include "bandtile/MatrixView.hpp"
#include "bandtile/SortedCopy.hpp"
#include "bandtile/Strip.hpp"
#include "bandtile/bandedSparse.hpp"
#include "bandtile/blockSparse.hpp"
#include "bandtile/storageCheck.hpp"
#include "bandtile/strip2BandedSparse.hpp"
#include "bandtile/strip2BlockSparse.hpp"
#include "bandtile/version.hpp"

#endif
