#ifndef BANDTILE_HAS_SORTED_COLUMNS_HPP
#define BANDTILE_HAS_SORTED_COLUMNS_HPP

#include "BandGeometry.hpp"
#include "MatrixSource.hpp"

#include <cstdint>

namespace bandtile {

/* Whether the columns of A that B uses can be read in place: column starts
   never falling nor passing the stored count, rows below M and strictly
   increasing in each column. Every array a real host makes passes; any
   other is sorted and summed by a conversion first. A full A always passes. */
template <typename Index>
bool hasSortedColumns(const MatrixSource<Index>& A, const BandGeometry& g) {
    if (!A.sparse()) {
        return true;
    }
    const std::int64_t stored = static_cast<std::int64_t>(A.jc[A.cols]);
    if (static_cast<std::int64_t>(A.jc[0]) != 0 || stored < 0) {
        return false;
    }
    const std::int64_t from = std::int64_t{g.p - g.K} * g.M, to = std::int64_t{g.p + g.K + 1} * g.M;
    for (std::int64_t col = from; col < to; ++col) {
        const std::int64_t first = static_cast<std::int64_t>(A.jc[col]);
        const std::int64_t last = static_cast<std::int64_t>(A.jc[col + 1]);
        if (first < 0 || last < first || last > stored) {
            return false;
        }
        for (std::int64_t e = first; e < last; ++e) {
            const std::int64_t row = static_cast<std::int64_t>(A.ir[e]);
            if (row < 0 || row >= A.rows || (e > first && row <= static_cast<std::int64_t>(A.ir[e - 1]))) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace bandtile

#endif
