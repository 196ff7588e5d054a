#ifndef BANDTILE_LAY_OUT_BANDED_HPP
#define BANDTILE_LAY_OUT_BANDED_HPP

#include "BandGeometry.hpp"
#include "MatrixSource.hpp"

#include <cstdint>

namespace bandtile {

/* What B will hold, known before B exists: its shape and its exact number
   of entries E, the capacity to create it with. */
struct BandLayout {
    BandGeometry geometry;
    std::uint64_t entries = 0;
};

/* Entries of strip block row t, A_{K-t}: what each block column that
   receives it gets from it. */
template <typename Index>
std::uint64_t entriesInBlockRow(const MatrixSource<Index>& A, const BandGeometry& g, int t) {
    std::uint64_t entries = 0;
    for (int j = 0; j < g.M; ++j) {
        entries += static_cast<std::uint64_t>(A.stored(g.sourceColumn(t, j)));
    }
    return entries;
}

/* Strip block row t appears in L - |t - K| block columns of B, so E is one
   pass over the columns of A that B uses, O(T M). It allocates nothing, so a
   host may create B right after it without the module holding any memory. */
template <typename Index>
BandLayout layOutBanded(const MatrixSource<Index>& A, const BandGeometry& g) {
    BandLayout layout{g, 0};
    for (int t = 0; t < g.T; ++t) {
        layout.entries += entriesInBlockRow(A, g, t) * static_cast<std::uint64_t>(g.copiesOf(t));
    }
    return layout;
}

}  // namespace bandtile

#endif
