#ifndef BANDTILE_SPLIT_BLOCK_COLUMNS_HPP
#define BANDTILE_SPLIT_BLOCK_COLUMNS_HPP

#include "BandGeometry.hpp"

#include <cstdint>
#include <vector>

namespace bandtile {

/* Block columns first .. last-1 of B, whose first entry is B's entry
   `offset`. */
struct ColumnRange {
    int first = 0;
    int last = 0;
    std::uint64_t offset = 0;
};

/* B's block columns in at most `parts` contiguous ranges of about equal
   entry counts, in order. rowPrefix[t] is the number of entries in strip
   block rows 0 .. t-1 (T + 1 values), so each block column's count is one
   subtraction: O(L + T) in all. */
std::vector<ColumnRange> splitBlockColumns(const BandGeometry& g, const std::vector<std::uint64_t>& rowPrefix,
                                           int parts);

}  // namespace bandtile

#endif
