#ifndef BANDTILE_BLOCK_STRIP_HPP
#define BANDTILE_BLOCK_STRIP_HPP

// The block strip: which of A's central blocks A_{-K} .. A_{K} store, and
// where each lies in A, for B's stored blocks in a block-compressed form
// (SciPy's BSR, PETSc's BAIJ). It refers to A rather than copying it, so
// A must outlive the fill; made once per call by subblocks2BlockStrip.

#include "bandtile/Geometry.hpp"
#include "bandtile/MatrixView.hpp"
#include "bandtile/storageCheck.hpp"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <variant>
#include <vector>

namespace bandtile {

/* How a block's M x M values lie: row by row (SciPy's BSR) or column by
   column (PETSc's BAIJ, Fortran's values(M, M, blocks)). */
enum class BlockOrder { RowMajor, ColumnMajor };

template <typename Real>
class BlockStrip;

namespace detail {

/* M * M, the values of one block, formed only where it fits: every count
   of the block form's values is a count of blocks times it */
inline std::int64_t blockValues(std::int64_t M) {
    if (M > 0 && M > std::numeric_limits<std::int64_t>::max() / M) {
        throw std::overflow_error("bandtile: a block's M x M values do not fit 64-bit integers");
    }
    return M > 0 ? M * M : 0;
}

/* A full A's central blocks where they lie: element (i, j) of A_d at
   position i rowStride + (first + (d + K) M + j) colStride. */
template <typename Real>
struct FullBlocks {
    ValuesIn<Real> values;
    std::int64_t rowStride = 1, colStride = 0, first = 0;
};

/* A compressed A's central block columns where they lie: column
   first + (d + K) M + j of A is column j of A_d. */
template <typename Real, typename Index>
struct ColumnBlocks {
    ValuesIn<Real> values;
    const Index* starts = nullptr;
    const Index* indices = nullptr;
    std::int64_t capacity = 0, first = 0;
};

/* Where A's blocks are read from: nowhere yet (storedBlocksOf), a full A,
   or a compressed one with any standard integer index type. */
template <typename Real, typename... Index>
using BlockSourceAmong = std::variant<std::monostate, FullBlocks<Real>, ColumnBlocks<Real, Index>...>;
template <typename Real>
using BlockSource = BlockSourceAmong<Real, signed char, short, int, long, long long, unsigned char, unsigned short,
                                     unsigned int, unsigned long, unsigned long long>;

template <typename Real, typename Index>
BlockStrip<Real> storedBlocksOf(const MatrixView<Real, Index>& A, const Geometry& g, BlockOrder order);
template <typename Real, typename Index>
void readBlocks(BlockStrip<Real>& S, const MatrixView<Real, Index>& A);

}  // namespace detail

/* Which of A's central blocks A_d, d = -K .. K, store at least one entry
   (explicit zeros count; a full A stores every element), in the block
   order B's blocks are asked in, and, once read, where they lie in A. B
   stores a block for each that stores and none for the others. */
template <typename Real>
class BlockStrip {
public:
    BlockStrip() = default;
    /* std::overflow_error where a block's M * M values pass 64 bits */
    BlockStrip(const Geometry& g, bool isComplex, BlockOrder order = BlockOrder::RowMajor)
        : g_(g), each_(detail::blockValues(g.M)), complex_(isComplex), order_(order) {
        slot_.assign(static_cast<std::size_t>(g.T), -1);
        before_.assign(static_cast<std::size_t>(g.T) + 1, 0);
    }

    const Geometry& geometry() const { return g_; }
    bool isComplex() const { return complex_; }
    BlockOrder order() const { return order_; }
    /* values of one block: M * M */
    std::int64_t blockSize() const { return each_; }
    /* whether A_d, -K <= d <= K, stores an entry */
    bool stored(std::int64_t d) const { return slot_[index(d)] >= 0; }
    /* how many of A_{-K} .. A_{d-1} store an entry (d from -K to K + 1) */
    std::int64_t storedBefore(std::int64_t d) const { return before_[index(d)]; }
    /* where A's blocks are read from (std::monostate: not yet, readBlocks) */
    const detail::BlockSource<Real>& source() const { return source_; }

private:
    template <typename R, typename I>
    friend BlockStrip<R> detail::storedBlocksOf(const MatrixView<R, I>& A, const Geometry& g, BlockOrder order);
    template <typename R, typename I>
    friend void detail::readBlocks(BlockStrip<R>& S, const MatrixView<R, I>& A);

    std::size_t index(std::int64_t d) const { return static_cast<std::size_t>(d + g_.K); }

    Geometry g_;
    std::int64_t each_ = 1;  /* blockSize() */
    bool complex_ = false;
    BlockOrder order_ = BlockOrder::RowMajor;
    std::vector<std::int64_t> slot_;    /* A_d's place among the stored blocks, -1: none */
    std::vector<std::int64_t> before_;  /* stored blocks before A_d */
    detail::BlockSource<Real> source_;
};

namespace detail {

/* The block strip of A for geometry g without its source: which central
   blocks store an entry, each block column's first and last start read
   once. What B's block counts need, known before a value is read or room
   for one allocated. */
template <typename Real, typename Index>
BlockStrip<Real> storedBlocksOf(const MatrixView<Real, Index>& A, const Geometry& g, BlockOrder order) {
    if (!wellFormed(g) || A.rows != g.M || A.cols != (2 * g.p + 1) * g.M) {
        throw std::invalid_argument("bandtile: the geometry is not the one of A's shape");
    }
    BlockStrip<Real> S(g, A.isComplex(), order);
    const std::int64_t M = g.M, first = (g.p - g.K) * M;
    /* which blocks store an entry: a compressed block column's starts */
    std::int64_t storedBlocks = 0;
    for (std::int64_t d = -g.K; d <= g.K; ++d) {
        bool any = true;
        if (A.compressed()) {
            const std::int64_t c0 = first + (d + g.K) * M;
            any = static_cast<std::int64_t>(A.starts[c0 + M]) > static_cast<std::int64_t>(A.starts[c0]);
        }
        S.slot_[S.index(d)] = any ? storedBlocks : -1;
        storedBlocks += any ? 1 : 0;
        S.before_[S.index(d) + 1] = storedBlocks;
    }
    if (storedBlocks != 0 && S.blockSize() > std::numeric_limits<std::int64_t>::max() / storedBlocks) {
        throw std::overflow_error("bandtile: B's blocks do not fit 64-bit integers");
    }
    return S;
}

/* Where the stored blocks lie in the A storedBlocksOf gave S for: nothing
   is copied, the fill reads A itself. */
template <typename Real, typename Index>
void readBlocks(BlockStrip<Real>& S, const MatrixView<Real, Index>& A) {
    const Geometry& g = S.g_;
    const std::int64_t first = (g.p - g.K) * g.M;
    if (!A.compressed()) {
        S.source_ = FullBlocks<Real>{A.values, A.rowStride, A.colStride, first};
        return;
    }
    static_assert(std::is_constructible_v<BlockSource<Real>, ColumnBlocks<Real, std::remove_cv_t<Index>>>,
                  "bandtile: a compressed A's index type is one of the standard integer types");
    S.source_ = ColumnBlocks<Real, std::remove_cv_t<Index>>{A.values, A.starts, A.indices, A.capacity, first};
}

}  // namespace detail

/* The block strip of A for geometry g (one bandGeometry made for A's
   shape), referring to A: A must stay until B is filled. A compressed A
   must be well formed (inspectColumns: not Malformed); it need not be
   sorted. The central blocks' first and last starts are read once; the
   fill reads the rest (see storageCheck.hpp). Throws
   std::invalid_argument for a geometry or shape that does not match,
   std::overflow_error when a block's M * M values or the stored blocks'
   values pass 64 bits. O(T); allocates O(T). */
template <typename Real, typename Index>
BlockStrip<Real> subblocks2BlockStrip(const MatrixView<Real, Index>& A, const Geometry& g,
                                      BlockOrder order = BlockOrder::RowMajor) {
    BlockStrip<Real> S = detail::storedBlocksOf(A, g, order);
    detail::readBlocks(S, A);
    return S;
}

}  // namespace bandtile

#endif
