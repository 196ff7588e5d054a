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
    int emptyBlockRows = 0;  /* strip block rows that store nothing */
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
    BandLayout layout{g, 0, 0};
    for (int t = 0; t < g.T; ++t) {
        const std::uint64_t inRow = entriesInBlockRow(A, g, t);
        layout.entries += inRow * static_cast<std::uint64_t>(g.copiesOf(t));
        layout.emptyBlockRows += inRow == 0 ? 1 : 0;
    }
    return layout;
}

}  // namespace bandtile

#endif
