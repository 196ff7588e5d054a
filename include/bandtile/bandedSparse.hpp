#ifndef BANDTILE_BANDED_SPARSE_HPP
#define BANDTILE_BANDED_SPARSE_HPP

#include "bandtile/Geometry.hpp"
#include "bandtile/Layout.hpp"
#include "bandtile/MatrixView.hpp"
#include "bandtile/SortedCopy.hpp"
#include "bandtile/Strip.hpp"
#include "bandtile/storageCheck.hpp"
#include "bandtile/detail/ownedTarget.hpp"
#include "bandtile/strip2BandedSparse.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace bandtile {

/* All of B in arrays it owns: B's columns (Order::Columns, CSC) or its rows
   (Order::Rows, CSR). `starts` holds size + 1 offsets from 0, `indices` the
   rows (or columns) of each in increasing order, `re` the values and `im`
   their imaginary parts, which only a complex A gives (`complex`). */
template <typename Index, typename Real>
struct CompressedMatrix : detail::OwnedCompressed<Index, Real> {
    Order order = Order::Columns;
};

namespace detail {

/* B from the strip of an A inspected as `storage` (the strip refuses it
   unless Sorted): A itself, or its sorted copy. */
template <typename Index, typename Real, typename View>
CompressedMatrix<Index, Real> bandedFrom(const View& A, const Geometry& g, Order order, Storage storage,
                                         bool isComplex, int threads) {
    const auto S = subblocks2Strip(A, g, order, storage);
    const Layout layout = layOutBanded(S);
    if (!indexFits<Index>(layout)) {
        throw std::overflow_error("bandtile: B's order or entries do not fit the index type chosen");
    }
    CompressedMatrix<Index, Real> B;
    B.order = order;
    const auto target = B.sizedTarget(g.D, g.D, layout.entries, layout.entries, isComplex);
    strip2BandedSparse(S, layout, target, {}, threads);
    return B;
}

}  // namespace detail

/* B = bandtile(A, n, k) whole, in one call: the core's geometry, strip,
   layout and fill, on `threads` threads (the same bits for any count). A is
   any view of the core; a compressed A whose rows are out of order or
   stored twice is taken as its sorted form, the values of a position
   stored twice summed in Real (SortedCopy.hpp), as blockSparse takes it.
   Throws what those steps throw: std::invalid_argument for a shape that is
   no A, n or k negative, or a malformed A (of an unsorted A, malformed in
   any column); std::overflow_error when B's order or entries pass 64 bits
   or Index, found before B's arrays are allocated. O(B's entries + D T)
   time; B's arrays are all it allocates but for threads > 1, for B's rows
   from a compressed A the strip's index of A's central blocks and, of an
   unsorted A, its sorted copy (O(A's entries), freed before B's arrays are
   returned). */
template <typename Index = std::int64_t, typename Real, typename AIndex>
CompressedMatrix<Index, Real> bandedSparse(const MatrixView<Real, AIndex>& A, std::int64_t n, std::int64_t k,
                                           Order order = Order::Columns, int threads = 1) {
    const Geometry g = bandGeometryOf(A.rows, A.cols, n, k);
    const Storage storage = inspectColumns(A, g);
    if (storage != Storage::Unsorted) {
        return detail::bandedFrom<Index, Real>(A, g, order, storage, A.isComplex(), threads);
    }
    /* the copy reads every column: all of them must be in range */
    if (inspectColumns(A) == Storage::Malformed) {
        throw std::invalid_argument("bandtile: A's column starts or row indices are out of range");
    }
    SortedCopy<Real> copy;
    return detail::bandedFrom<Index, Real>(copy.make(A, A.isComplex()), g, order, Storage::Sorted, A.isComplex(),
                                           threads);
}

}  // namespace bandtile

#endif
