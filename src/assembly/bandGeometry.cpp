/*
 * Derives the 64-bit shape of B from M and p, or from A's rows and columns, which are first turned
 * into M and p. Sizes are checked before any product is formed, so bad input throws instead of
 * overflowing. wellFormed tests an existing Geometry against the same formulas.
 */
#include "bandtile/Geometry.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace bandtile {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

/* for M >= 1, p, n >= 0: whether (2p+1)M and (4n+1)M fit */
bool fitsSizes(std::int64_t M, std::int64_t p, std::int64_t n) {
    // Dividing kMax avoids the overflow being tested: (2p+1)M fits exactly when 2p+1 <= kMax / M.
    return p <= (kMax / M - 1) / 2 && n <= (kMax / M - 1) / 4;
}

}  // namespace

Geometry bandGeometry(std::int64_t M, std::int64_t p, std::int64_t n, std::int64_t k) {
    if (M < 1 || p < 0 || k < 0 || n < 0) {
        throw std::invalid_argument("bandtile: needs M >= 1 and p, k, n >= 0");
    }
    /* (2p+1)M: A's columns; (4n+1)M: B's order */
    if (!fitsSizes(M, p, n)) {
        throw std::overflow_error("bandtile: A's columns or B's order do not fit 64-bit integers");
    }
    Geometry g;
    g.M = M;
    g.p = p;
    g.n = n;
    g.L = 4 * n + 1;
    g.K = std::min({p, k, 4 * n});
    g.T = 2 * g.K + 1;
    g.D = g.L * M;
    return g;
}

bool wellFormed(const Geometry& g) {
    // M < 1 must be ruled out first, since fitsSizes divides by M.
    if (g.M < 1 || g.p < 0 || g.n < 0 || g.K < 0 || !fitsSizes(g.M, g.p, g.n)) {
        return false;
    }
    return g.L == 4 * g.n + 1 && g.K <= std::min(g.p, 4 * g.n) && g.T == 2 * g.K + 1 && g.D == g.L * g.M;
}

Geometry bandGeometryOf(std::int64_t rows, std::int64_t cols, std::int64_t n, std::int64_t k) {
    if (rows < 1) {
        /* no rows: no block size, whatever the columns */
        throw std::invalid_argument("bandtile: A has no rows, so no block size");
    }
    // Zero columns are refused too, as zero blocks is an even count.
    if (cols < 0 || cols % rows != 0 || (cols / rows) % 2 == 0) {
        throw std::invalid_argument("bandtile: A's columns must be an odd multiple of its rows");
    }
    // 5 x 15 has 3 blocks, so p = 1.
    return bandGeometry(rows, (cols / rows - 1) / 2, n, k);
}

}  // namespace bandtile
