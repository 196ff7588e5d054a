#ifndef BANDTILE_BANDED_SPARSE_HPP
#define BANDTILE_BANDED_SPARSE_HPP

#include "bandtile/Geometry.hpp"
#include "bandtile/Layout.hpp"
#include "bandtile/MatrixView.hpp"
#include "bandtile/Strip.hpp"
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

/* B = bandtile(A, n, k) whole, in one call: the core's geometry, strip,
   layout and fill, on `threads` threads (the same bits for any count). A is
   any view of the core and must be sorted (a compressed A whose rows are
   out of order or stored twice is refused: sort it first). Throws what
   those steps throw: std::invalid_argument for a shape that is no A, n or
   k negative, or a malformed or unsorted A; std::overflow_error when B's
   order or entries pass 64 bits or Index, found before B's arrays are
   allocated. O(B's entries + D T) time; B's arrays are all it allocates
   but for threads > 1 and, for B's rows from a compressed A, the strip's
   index of A's central blocks. */
template <typename Index = std::int64_t, typename Real, typename AIndex>
CompressedMatrix<Index, Real> bandedSparse(const MatrixView<Real, AIndex>& A, std::int64_t n, std::int64_t k,
                                           Order order = Order::Columns, int threads = 1) {
    const Geometry g = bandGeometryOf(A.rows, A.cols, n, k);
    const auto S = subblocks2Strip(A, g, order);
    const Layout layout = layOutBanded(S);
    if (!indexFits<Index>(layout)) {
        throw std::overflow_error("bandtile: B's order or entries do not fit the index type chosen");
    }
    CompressedMatrix<Index, Real> B;
    B.order = order;
    const auto target = B.sizedTarget(g.D, g.D, layout.entries, layout.entries, A.isComplex());
    strip2BandedSparse(S, layout, target, {}, threads);
    return B;
}

}  // namespace bandtile

#endif
