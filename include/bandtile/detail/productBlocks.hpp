#ifndef BANDTILE_DETAIL_PRODUCT_BLOCKS_HPP
#define BANDTILE_DETAIL_PRODUCT_BLOCKS_HPP

// The product's own copy of A's central blocks A_{-K} .. A_{K}: each dense
// (M x M, column-major) or, for a compressed A whose block is sparse enough,
// compressed twice (by rows, for B's product, and by columns, for Bᵀ's), or
// nothing at all when the block stores no entry. Made once, read by every
// product: A may go after.

#include "bandtile/BlockStrip.hpp"
#include "bandtile/Geometry.hpp"
#include "bandtile/MatrixView.hpp"
#include "bandtile/detail/throwAChanged.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace bandtile::detail {

enum class StoredForm { Empty, Dense, Sparse };

/* One block compressed by its majors (rows, or columns): major i holds
   entries starts[i] .. starts[i+1]-1, minor index minors[e], value re[e]
   (and im[e]); within a major the minors increase. */
template <typename Real>
struct SparseBlock {
    std::vector<std::int64_t> starts, minors;
    std::vector<Real> re, im;
};

template <typename Real>
struct ProductBlocks {
    std::int64_t M = 1, K = 0, T = 1;
    bool complex = false;
    std::vector<StoredForm> form;         /* block t = d + K */
    std::vector<std::int64_t> denseAt;   /* a dense block's first value in re/im */
    std::vector<Real> re, im;            /* dense blocks, column-major, M*M each */
    std::vector<SparseBlock<Real>> byRows, byColumns;  /* sparse blocks, T each (empty if not sparse) */
};

/* A sparse block costs an index and a scattered read an entry, a dense
   one a value streamed: sparse wins below about a third of M*M */
constexpr std::int64_t kSparseBelowOneIn = 3;
/* the largest M whose M*M fits 64 bits */
constexpr std::int64_t kLargestSquared = 3037000499;

/* A full A's blocks, every element read where it lies. */
template <typename Real, typename Index>
void copyFullBlocks(const MatrixView<Real, Index>& A, const Geometry& g, bool complex, ProductBlocks<Real>& b) {
    const std::int64_t M = g.M, each = blockValues(M);
    if (g.T > std::numeric_limits<std::int64_t>::max() / each) {
        throw std::overflow_error("bandtile: a block's M x M values do not fit 64-bit integers");
    }
    b.re.resize(static_cast<std::size_t>(g.T * each));
    if (complex) {
        b.im.resize(b.re.size());
    }
    const ValuesIn<Real>& v = A.values;
    for (std::int64_t t = 0; t < g.T; ++t) {
        b.form[static_cast<std::size_t>(t)] = StoredForm::Dense;
        b.denseAt[static_cast<std::size_t>(t)] = t * each;
        const std::int64_t first = (g.p - g.K + t) * M;
        for (std::int64_t j = 0; j < M; ++j) {
            for (std::int64_t i = 0; i < M; ++i) {
                const std::ptrdiff_t q = static_cast<std::ptrdiff_t>(i * A.rowStride + (first + j) * A.colStride);
                const std::size_t at = static_cast<std::size_t>(t * each + i + j * M);
                b.re[at] = v.re[q * v.step];
                if (complex) {
                    b.im[at] = v.im[q * v.step];
                }
            }
        }
    }
}

/* A compressed, sorted A's blocks. Its central starts are read once and
   held to A's capacity and every row to M as read (storageCheck.hpp), so
   a caller changing A meanwhile gets an error, never a read past it. */
template <typename Real, typename Index>
void copyCompressedBlocks(const MatrixView<Real, Index>& A, const Geometry& g, bool complex,
                          ProductBlocks<Real>& b) {
    const std::int64_t M = g.M, firstColumn = (g.p - g.K) * M, columns = g.T * M;
    std::vector<std::int64_t> starts(static_cast<std::size_t>(columns) + 1);
    std::int64_t previous = 0;
    for (std::int64_t c = 0; c <= columns; ++c) {
        const std::int64_t at = static_cast<std::int64_t>(A.starts[firstColumn + c]);
        if (at < previous || at > A.capacity) {
            throwAChanged();
        }
        starts[static_cast<std::size_t>(c)] = previous = at;
    }
    if (starts.back() > starts.front() && (A.indices == nullptr || A.values.re == nullptr)) {
        throw std::invalid_argument("bandtile: A has entries but no values");
    }
    const ValuesIn<Real>& v = A.values;
    const auto rowAt = [&A, M](std::int64_t e) {
        const std::int64_t row = static_cast<std::int64_t>(A.indices[e]);
        if (row < 0 || row >= M) {
            throwAChanged();
        }
        return row;
    };
    b.byRows.resize(static_cast<std::size_t>(g.T));
    b.byColumns.resize(static_cast<std::size_t>(g.T));
    std::int64_t denseBlocks = 0;
    std::vector<StoredForm> forms(static_cast<std::size_t>(g.T));
    for (std::int64_t t = 0; t < g.T; ++t) {
        const std::int64_t entries = starts[static_cast<std::size_t>((t + 1) * M)] - starts[static_cast<std::size_t>(t * M)];
        /* a block whose M*M passes 64 bits holds far fewer entries than it */
        StoredForm f = StoredForm::Sparse;
        if (entries == 0) {
            f = StoredForm::Empty;
        } else if (M <= kLargestSquared && entries > M * M / kSparseBelowOneIn) {
            f = StoredForm::Dense;
            ++denseBlocks;
        }
        forms[static_cast<std::size_t>(t)] = f;
    }
    if (denseBlocks > 0) {
        const std::int64_t each = blockValues(M);
        b.re.assign(static_cast<std::size_t>(denseBlocks * each), Real(0));
        if (complex) {
            b.im.assign(b.re.size(), Real(0));
        }
    }
    std::int64_t nextDense = 0;
    for (std::int64_t t = 0; t < g.T; ++t) {
        const std::size_t ts = static_cast<std::size_t>(t);
        b.form[ts] = forms[ts];
        const std::int64_t c0 = t * M;
        if (forms[ts] == StoredForm::Dense) {
            const std::int64_t at0 = nextDense * M * M;
            b.denseAt[ts] = at0;
            ++nextDense;
            for (std::int64_t j = 0; j < M; ++j) {
                for (std::int64_t e = starts[static_cast<std::size_t>(c0 + j)]; e < starts[static_cast<std::size_t>(c0 + j + 1)]; ++e) {
                    const std::size_t at = static_cast<std::size_t>(at0 + rowAt(e) + j * M);
                    b.re[at] = v.re[e * v.step];
                    if (complex) {
                        b.im[at] = v.im[e * v.step];
                    }
                }
            }
        } else if (forms[ts] == StoredForm::Sparse) {
            SparseBlock<Real>& cols = b.byColumns[ts];
            SparseBlock<Real>& rows = b.byRows[ts];
            cols.starts.assign(static_cast<std::size_t>(M) + 1, 0);
            rows.starts.assign(static_cast<std::size_t>(M) + 1, 0);
            for (std::int64_t j = 0; j < M; ++j) {
                for (std::int64_t e = starts[static_cast<std::size_t>(c0 + j)]; e < starts[static_cast<std::size_t>(c0 + j + 1)]; ++e) {
                    const std::int64_t i = rowAt(e);
                    cols.minors.push_back(i);
                    cols.re.push_back(v.re[e * v.step]);
                    if (complex) {
                        cols.im.push_back(v.im[e * v.step]);
                    }
                    ++rows.starts[static_cast<std::size_t>(i) + 1];
                }
                cols.starts[static_cast<std::size_t>(j) + 1] = static_cast<std::int64_t>(cols.minors.size());
            }
            for (std::int64_t i = 0; i < M; ++i) {
                rows.starts[static_cast<std::size_t>(i) + 1] += rows.starts[static_cast<std::size_t>(i)];
            }
            const std::size_t entries = cols.minors.size();
            rows.minors.resize(entries);
            rows.re.resize(entries);
            if (complex) {
                rows.im.resize(entries);
            }
            std::vector<std::int64_t> next(rows.starts.begin(), rows.starts.end() - 1);
            /* columns in increasing order: each row's columns come out increasing */
            for (std::int64_t j = 0; j < M; ++j) {
                for (std::int64_t e = cols.starts[static_cast<std::size_t>(j)]; e < cols.starts[static_cast<std::size_t>(j) + 1]; ++e) {
                    const std::size_t es = static_cast<std::size_t>(e);
                    const std::size_t to = static_cast<std::size_t>(next[static_cast<std::size_t>(cols.minors[es])]++);
                    rows.minors[to] = j;
                    rows.re[to] = cols.re[es];
                    if (complex) {
                        rows.im[to] = cols.im[es];
                    }
                }
            }
        }
    }
}

}  // namespace bandtile::detail

#endif
