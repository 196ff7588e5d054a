/*
 * Reduces A's size, n and k to the block layout of B, then lists for one column of B which column
 * of A fills each block; the layout is computed once and passed to every columnOfB call.
 */
#include "bandedDefinition.hpp"

#include <algorithm>

namespace definition {

Banded banded(std::int64_t M, std::int64_t N, std::int64_t n, std::int64_t k) {
    const std::int64_t p = (N / M - 1) / 2;
    return {M, p, std::min(p, k), 4 * n + 1};
}

std::vector<Copy> columnOfB(const Banded& b, std::int64_t col) {
    const std::int64_t c = col / b.M, j = col % b.M;
    std::vector<Copy> copies;
    // Clamped to B's edges: with K = 1, L = 5 and c = 0, r runs from 0 to 1 and r = -1 is dropped.
    for (std::int64_t r = std::max<std::int64_t>(0, c - b.K); r <= std::min(b.L - 1, c + b.K); ++r) {
        copies.push_back({r * b.M, (c - r + b.p) * b.M + j});  /* A_{c-r} starts at column (c - r + p)M */
    }
    return copies;
}

}  // namespace definition
