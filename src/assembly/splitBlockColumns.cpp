/*
 * Cuts B's block columns into contiguous ranges in one walk, closing a range once the running
 * entry count reaches its share of the total. Each range starts with the count of entries before
 * it, so it can be filled without the others.
 */
#include "splitBlockColumns.hpp"

#include "require.hpp"

#include <algorithm>

namespace bandtile {

namespace {

/* where part i of `parts` ends: i/parts of the total, without overflow */
std::uint64_t shareEnd(std::uint64_t total, std::uint64_t i, std::uint64_t parts) {
    // For total 10, i = 3, parts 4: 2 * 3 + 2 * 3 / 4 = 7.
    return total / parts * i + total % parts * i / parts;
}

}  // namespace

std::vector<ColumnRange> splitBlockColumns(const BandGeometry& g, const std::vector<std::uint64_t>& rowPrefix,
                                           int parts) {
    require(rowPrefix.size() == static_cast<std::size_t>(g.T) + 1, "one prefix per strip block row, and one more");
    const auto inColumn = [&](int c) { return rowPrefix[g.last(c)] - rowPrefix[g.first(c)]; };
    std::uint64_t total = 0;
    for (int c = 0; c < g.L; ++c) {
        total += inColumn(c);
    }
    parts = std::max(1, std::min(parts, g.L));

    std::vector<ColumnRange> ranges;
    ranges.reserve(static_cast<std::size_t>(parts));
    ColumnRange range;
    std::uint64_t done = 0;
    for (int c = 0; c < g.L; ++c) {
        done += inColumn(c);
        // The last range is never closed here, so the push after the loop always has at least one
        // block column left to hold.
        if (done >= shareEnd(total, ranges.size() + 1, static_cast<std::uint64_t>(parts)) && static_cast<int>(ranges.size()) < parts - 1 && c + 1 < g.L) {
            range.last = c + 1;
            ranges.push_back(range);
            range = ColumnRange{c + 1, 0, done};
        }
    }
    range.last = g.L;
    ranges.push_back(range);
    return ranges;
}

}  // namespace bandtile
