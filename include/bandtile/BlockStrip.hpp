#ifndef BANDTILE_BLOCK_STRIP_HPP
#define BANDTILE_BLOCK_STRIP_HPP

// The block strip: A's central blocks A_{-K} .. A_{K} whole, as B's stored
// blocks in a block-compressed form (SciPy's BSR, PETSc's BAIJ) hold them,
// made once per call by subblocks2BlockStrip.

#include "bandtile/Geometry.hpp"
#include "bandtile/MatrixView.hpp"
#include "bandtile/detail/throwAChanged.hpp"
#include "bandtile/storageCheck.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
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

template <typename Real, typename Index>
BlockStrip<Real> storedBlocksOf(const MatrixView<Real, Index>& A, const Geometry& g, BlockOrder order);
template <typename Real, typename Index>
void readBlocks(BlockStrip<Real>& S, const MatrixView<Real, Index>& A);

}  // namespace detail

/* Each of A's central blocks A_d, d = -K .. K, that stores at least one
   entry (explicit zeros count; a full A stores every element), as an
   M x M array in the block order asked for, with zeros where A stores
   none; duplicates of a compressed A summed in storage order. The blocks A
   stores nothing in are not kept: B stores no block for them. */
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
    /* A_d's values in the block order; its imaginary parts (nullptr for a
       real A) */
    const Real* re(std::int64_t d) const { return re_.data() + slot_[index(d)] * blockSize(); }
    const Real* im(std::int64_t d) const {
        return complex_ ? im_.data() + slot_[index(d)] * blockSize() : nullptr;
    }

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
    std::vector<Real> re_, im_;
};

namespace detail {

/* The block strip of A for geometry g without its values: which central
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

/* The stored blocks' values, read from the A storedBlocksOf gave S for. */
template <typename Real, typename Index>
void readBlocks(BlockStrip<Real>& S, const MatrixView<Real, Index>& A) {
    const Geometry& g = S.g_;
    const std::int64_t M = g.M, first = (g.p - g.K) * M;
    /* element (i, j) of a block */
    const std::int64_t rowStep = S.order_ == BlockOrder::RowMajor ? M : 1;
    const std::int64_t colStep = S.order_ == BlockOrder::RowMajor ? 1 : M;
    const std::int64_t storedBlocks = S.before_.back();
    const std::int64_t each = S.blockSize();
    const std::size_t values = static_cast<std::size_t>(storedBlocks * each);
    S.re_.assign(values, Real(0));
    if (S.complex_) {
        S.im_.assign(values, Real(0));
    }
    const ValuesIn<Real>& v = A.values;
    /* a position's first entry is copied, later ones added: a stored -0.0
       keeps its sign */
    std::vector<char> seen(A.compressed() && storedBlocks != 0 ? static_cast<std::size_t>(each) : 0);
    for (std::int64_t d = -g.K; d <= g.K; ++d) {
        if (!S.stored(d)) {
            continue;
        }
        Real* re = S.re_.data() + S.slot_[S.index(d)] * each;
        Real* im = S.complex_ ? S.im_.data() + S.slot_[S.index(d)] * each : nullptr;
        const std::int64_t c0 = first + (d + g.K) * M;
        std::fill(seen.begin(), seen.end(), 0);
        for (std::int64_t j = 0; j < M; ++j) {
            if (A.compressed()) {
                /* each start read once, and bounded by what was checked */
                const std::int64_t from = static_cast<std::int64_t>(A.starts[c0 + j]);
                const std::int64_t to = static_cast<std::int64_t>(A.starts[c0 + j + 1]);
                if (from < 0 || to < from || to > A.capacity) {
                    detail::throwAChanged();
                }
                for (std::int64_t q = from; q < to; ++q) {
                    const std::int64_t i = static_cast<std::int64_t>(A.indices[q]);
                    if (i < 0 || i >= M) {
                        detail::throwAChanged();
                    }
                    const std::size_t at = static_cast<std::size_t>(i * rowStep + j * colStep);
                    const bool fresh = seen[at] == 0;
                    seen[at] = 1;
                    re[at] = fresh ? v.re[q * v.step] : re[at] + v.re[q * v.step];
                    if (im != nullptr) {
                        im[at] = fresh ? v.im[q * v.step] : im[at] + v.im[q * v.step];
                    }
                }
            } else {
                for (std::int64_t i = 0; i < M; ++i) {
                    const std::int64_t q = i * A.rowStride + (c0 + j) * A.colStride;
                    re[i * rowStep + j * colStep] = v.re[q * v.step];
                    if (im != nullptr) {
                        im[i * rowStep + j * colStep] = v.im[q * v.step];
                    }
                }
            }
        }
    }
}

}  // namespace detail

/* The block strip of A for geometry g (one bandGeometry made for A's
   shape). A compressed A must be well formed (inspectColumns: not
   Malformed); it need not be sorted. Its central blocks' starts and rows
   are read once each and bounded as they are read (see storageCheck.hpp):
   std::runtime_error where they contradict the check. Throws
   std::invalid_argument for a geometry or shape that does not match,
   std::overflow_error when a block's M * M values or the stored blocks'
   values pass 64 bits, before A's values are read or room for them
   allocated. O(T M^2 + the central blocks' entries); allocates the stored
   blocks' values. */
template <typename Real, typename Index>
BlockStrip<Real> subblocks2BlockStrip(const MatrixView<Real, Index>& A, const Geometry& g,
                                      BlockOrder order = BlockOrder::RowMajor) {
    BlockStrip<Real> S = detail::storedBlocksOf(A, g, order);
    detail::readBlocks(S, A);
    return S;
}

}  // namespace bandtile

#endif
