#ifndef BANDTILE_BANDED_DEFINITION_HPP
#define BANDTILE_BANDED_DEFINITION_HPP

// B = bandtile(A, n, k) from its definition, written once for every test and
// benchmark check and independent of the module: block (r, c) of B is
// A_{c-r} when |c - r| <= K = min(p, k), where A = [A_{-p} ... A_{p}].
// It says which column of A each stretch of a column of B copies; callers
// copy the entries in whatever form they hold A.

#include <cstdint>
#include <vector>

namespace definition {

/* What B's definition takes from A's size and from n and k. */
struct Banded {
    std::int64_t M;  /* rows of A, and of every block */
    std::int64_t p;  /* A holds 2p+1 blocks */
    std::int64_t K;  /* half width of B's band of blocks */
    std::int64_t L;  /* block rows and block columns of B, 4n+1 */
    std::int64_t order() const { return L * M; }
};

/* For an M x N matrix A, N = (2p+1)M, and n, k >= 0 already truncated. */
Banded banded(std::int64_t M, std::int64_t N, std::int64_t n, std::int64_t k);

/* Rows rowOffset .. rowOffset + M - 1 of a column of B hold A's column aColumn. */
struct Copy {
    std::int64_t rowOffset;
    std::int64_t aColumn;
};

/* Column col of B, block by block from the top: A_{c-r}'s column for every
   block row r with |c - r| <= K, where c is col's block column. */
std::vector<Copy> columnOfB(const Banded& b, std::int64_t col);

}  // namespace definition

#endif
