/*
 * Checks the sizes and derives the band's shape in int; the bound on n keeps 4n + 1 at or below
 * 2147483645.
 */
#include "BandGeometry.hpp"

#include "require.hpp"

namespace bandtile {

BandGeometry bandGeometry(int M, int p, int k, int n) {
    require(M >= 1 && p >= 0 && k >= 0 && n >= 0 && n <= 536870911, "1 <= M, 0 <= p, k and 0 <= n <= 536870911");
    BandGeometry g;
    g.M = M;
    g.p = p;
    g.n = n;
    g.L = 4 * n + 1;
    g.K = std::min({p, k, 4 * n});
    g.T = 2 * g.K + 1;
    g.D = std::int64_t{g.L} * M;
    return g;
}

}  // namespace bandtile
