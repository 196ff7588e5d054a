#ifndef BANDTILE_STRIP_HPP
#define BANDTILE_STRIP_HPP

// The strip: A's central blocks A_{-K} .. A_{K} as B's columns or rows read
// them, made once per call by subblocks2Strip from an A already inspected.

#include "bandtile/Geometry.hpp"
#include "bandtile/MatrixView.hpp"
#include "bandtile/detail/throwAChanged.hpp"
#include "bandtile/storageCheck.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>
#include <vector>

namespace bandtile {

/* Which of B's compressed forms is built: its columns (CSC) or its rows (CSR). */
enum class Order { Columns, Rows };

namespace detail {

/* A full strip: the value of strip column (t, j)'s inner index r lies at
   position base + t blockStep + j columnStep + r innerStep of A's values. */
struct FullStrip {
    std::int64_t base, blockStep, columnStep, innerStep;
    std::int64_t at(std::int64_t t, std::int64_t j) const { return base + t * blockStep + j * columnStep; }
};

/* A compressed strip: strip column (t, j) holds entries starts[s] ..
   starts[s+1]-1, s = base + t blockStep + j, of inner index inner[e] and
   value position position[e] (e itself where there is no position list). */
template <typename Start, typename Inner, typename Position = std::int64_t>
struct CompressedStrip {
    const Start* starts;
    std::int64_t base, blockStep;
    const Inner* inner;
    const Position* position;
    std::int64_t begin(std::int64_t t, std::int64_t j) const {
        return static_cast<std::int64_t>(starts[base + t * blockStep + j]);
    }
    std::int64_t end(std::int64_t t, std::int64_t j) const {
        return static_cast<std::int64_t>(starts[base + t * blockStep + j + 1]);
    }
    std::int64_t innerAt(std::int64_t e) const { return static_cast<std::int64_t>(inner[e]); }
    std::int64_t valueAt(std::int64_t e) const {
        return position != nullptr ? static_cast<std::int64_t>(position[e]) : e;
    }
};

}  // namespace detail

/* A's central blocks A_{-K} .. A_{K} as B's compressed form reads them: strip
   block row t holds A_{K-t}, and strip column (t, j) is what block t brings
   to the j-th column of a block column of B (Order::Columns: column j of
   A_{K-t}) or to the j-th row of a block row (Order::Rows: row j of
   A_{t-K}, since block (r, c) = A_{c-r}). Its inner index is the row, or
   the column, inside the block. A view of A's values and rows; of a
   compressed A it keeps its own copy of the central blocks' column starts
   (T M + 1 of them), so that what the fill places is what was checked and
   counted (see storageCheck.hpp). B's rows from a compressed A need A's
   rows: then it holds a transposed index of the central blocks instead
   (positions into A's values, O(their entries)). */
template <typename Real, typename Index>
class Strip {
public:
    /* `inspected`: what inspectColumns already gave for this A, so that it
       is not read again; otherwise A is inspected here. Throws
       std::invalid_argument for a geometry bandGeometry cannot give, an A
       of another shape, or one that is not Sorted; std::runtime_error when
       the central blocks' starts or rows, as read here, are not what a
       Sorted A has (A changed after it was inspected). */
    Strip(const MatrixView<Real, Index>& A, const Geometry& g, Order order,
          std::optional<Storage> inspected = std::nullopt)
        : A_(A), g_(g), order_(order) {
        if (!wellFormed(g)) {
            throw std::invalid_argument("bandtile: the geometry is not one bandGeometry gives");
        }
        if (A.rows != g.M || A.cols / g.M != 2 * g.p + 1 || A.cols % g.M != 0) {
            throw std::invalid_argument("bandtile: A is not M x (2p+1)M for the geometry given");
        }
        const Storage storage = inspected ? *inspected : inspectColumns(A, g);
        if (storage != Storage::Sorted) {
            throw std::invalid_argument(storage == Storage::Unsorted
                                            ? "bandtile: A's rows are out of order or stored twice"
                                            : "bandtile: A's column starts or row indices are out of range");
        }
        if (!A.compressed()) {
            if (A.values.re == nullptr) {
                throw std::invalid_argument("bandtile: A has entries but no values");
            }
            return;
        }
        copyCentralStarts();
        if (order == Order::Rows) {
            transposeCentralBlocks();
            starts_.clear();
            starts_.shrink_to_fit();
        }
    }

    const Geometry& geometry() const { return g_; }
    Order order() const { return order_; }
    const ValuesIn<Real>& values() const { return A_.values; }
    bool isComplex() const { return A_.isComplex(); }

    /* entries of strip column (t, j); O(1) */
    std::int64_t stored(std::int64_t t, std::int64_t j) const {
        return visit([&](const auto& s) -> std::int64_t {
            if constexpr (std::is_same_v<std::decay_t<decltype(s)>, detail::FullStrip>) {
                return g_.M;
            } else {
                return s.end(t, j) - s.begin(t, j);
            }
        });
    }

    /* entries of strip block row t, all its strip columns; O(1).
       std::overflow_error where a full block's M^2 passes 64 bits. */
    std::int64_t storedInRow(std::int64_t t) const {
        return visit([&](const auto& s) -> std::int64_t {
            if constexpr (std::is_same_v<std::decay_t<decltype(s)>, detail::FullStrip>) {
                if (g_.M > std::numeric_limits<std::int64_t>::max() / g_.M) {
                    throw std::overflow_error("bandtile: B's entries do not fit 64-bit integers");
                }
                return g_.M * g_.M;
            } else {
                /* a block row's strip columns are consecutive in the starts */
                return s.begin(t, g_.M) - s.begin(t, 0);
            }
        });
    }

    /* those of inner index lo .. hi-1; O(log M) */
    std::int64_t storedIn(std::int64_t t, std::int64_t j, std::int64_t lo, std::int64_t hi) const {
        lo = std::max<std::int64_t>(lo, 0);
        hi = std::min(hi, g_.M);
        if (lo >= hi) {
            return 0;
        }
        return visit([&](const auto& s) -> std::int64_t {
            if constexpr (std::is_same_v<std::decay_t<decltype(s)>, detail::FullStrip>) {
                return hi - lo;
            } else {
                return s.innerCount(t, j, lo, hi);
            }
        });
    }

    /* work(s) with the strip's own form: detail::FullStrip or a
       detail::CompressedStrip */
    template <typename Work>
    decltype(auto) visit(const Work& work) const {
        const std::int64_t M = g_.M;
        if (!A_.compressed()) {
            return work(full());
        }
        if (order_ == Order::Columns) {
            /* strip block row t is A's central column block T-1-t */
            return work(Counted<Index, Index>{{starts_.data(), (g_.T - 1) * M, -M, A_.indices, nullptr}});
        }
        if (const auto* narrow = std::get_if<Transposed<std::uint32_t>>(&transposed_)) {
            return work(narrow->strip(M));
        }
        return work(std::get<Transposed<std::int64_t>>(transposed_).strip(M));
    }

private:
    /* with the count of inner indices in a range, by bisection */
    template <typename Start, typename Inner, typename Position = std::int64_t>
    struct Counted : detail::CompressedStrip<Start, Inner, Position> {
        std::int64_t innerCount(std::int64_t t, std::int64_t j, std::int64_t lo, std::int64_t hi) const {
            const Inner* first = this->inner + this->begin(t, j);
            const Inner* last = this->inner + this->end(t, j);
            const auto below = [](const Inner& v, std::int64_t x) { return static_cast<std::int64_t>(v) < x; };
            const Inner* from = std::lower_bound(first, last, lo, below);
            return std::lower_bound(from, last, hi, below) - from;
        }
    };

    detail::FullStrip full() const {
        const std::int64_t M = g_.M, rs = A_.rowStride, cs = A_.colStride;
        if (order_ == Order::Columns) {
            /* (t, j, r): A(r, (p+K-t)M + j) */
            return {(g_.p + g_.K) * M * cs, -M * cs, cs, rs};
        }
        /* (t, j, r): A(j, (p-K+t)M + r) */
        return {(g_.p - g_.K) * M * cs, M * cs, rs, cs};
    }

    /* The central blocks' rows: strip column (t, i) holds entries
       starts[tM + i] .. of inner index inner[e] at A's position
       positions[e]. In 32 bits wherever A's entries and M allow: half the
       memory, and half the reading during the fill. */
    template <typename T>
    struct Transposed {
        std::vector<T> starts, inner, positions;
        Counted<T, T, T> strip(std::int64_t M) const {
            return {{starts.data(), 0, M, inner.data(), positions.data()}};
        }
    };

    /* the central columns' starts, checked again as copied: from the copy
       on, nothing is placed by what A's own starts say */
    void copyCentralStarts() {
        const std::int64_t first = (g_.p - g_.K) * g_.M, count = g_.T * g_.M + 1;
        starts_.assign(A_.starts + first, A_.starts + first + count);
        std::int64_t previous = 0;
        for (const Index& v : starts_) {
            const std::int64_t at = static_cast<std::int64_t>(v);
            if (at < previous || at > A_.capacity) {
                detail::throwAChanged();
            }
            previous = at;
        }
        if (previous > static_cast<std::int64_t>(starts_.front()) &&
            (A_.indices == nullptr || A_.values.re == nullptr)) {
            throw std::invalid_argument("bandtile: A has entries but no values");
        }
    }

    void transposeCentralBlocks() {
        /* positions reach the last central start */
        const std::int64_t last = static_cast<std::int64_t>(starts_.back());
        if (std::max(last, g_.M) <= static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) {
            transposeCentralBlocks(transposed_.template emplace<Transposed<std::uint32_t>>());
        } else {
            transposeCentralBlocks(transposed_.template emplace<Transposed<std::int64_t>>());
        }
    }

    /* A counting sort of the central blocks' entries by (t, row). Columns
       are visited in order, so each strip column's inner indices come out
       increasing. Every row is checked as it is read and every slot against
       its column's end, so that nothing is placed outside the index (see
       storageCheck.hpp). */
    template <typename T>
    void transposeCentralBlocks(Transposed<T>& x) {
        const std::int64_t M = g_.M;
        const auto at = [this](std::int64_t c) { return static_cast<std::int64_t>(starts_[static_cast<std::size_t>(c)]); };
        const auto rowAt = [this, M](std::int64_t e) {
            const std::int64_t row = static_cast<std::int64_t>(A_.indices[e]);
            if (row < 0 || row >= M) {
                detail::throwAChanged();
            }
            return row;
        };
        const std::int64_t entries = at(g_.T * M) - at(0);
        x.starts.assign(static_cast<std::size_t>(g_.T * M + 1), 0);
        x.inner.resize(static_cast<std::size_t>(entries));
        x.positions.resize(static_cast<std::size_t>(entries));
        for (std::int64_t t = 0; t < g_.T; ++t) {
            for (std::int64_t e = at(t * M); e < at((t + 1) * M); ++e) {
                ++x.starts[static_cast<std::size_t>(t * M + rowAt(e) + 1)];
            }
        }
        for (std::size_t s = 1; s < x.starts.size(); ++s) {
            x.starts[s] += x.starts[s - 1];
        }
        std::vector<T> next(x.starts.begin(), x.starts.end() - 1);
        for (std::int64_t t = 0; t < g_.T; ++t) {
            for (std::int64_t r = 0; r < M; ++r) {
                const std::int64_t c = t * M + r;
                for (std::int64_t e = at(c); e < at(c + 1); ++e) {
                    const std::size_t s = static_cast<std::size_t>(t * M + rowAt(e));
                    const std::size_t q = static_cast<std::size_t>(next[s]++);
                    if (q >= static_cast<std::size_t>(x.starts[s + 1])) {
                        detail::throwAChanged();
                    }
                    x.inner[q] = static_cast<T>(r);
                    x.positions[q] = static_cast<T>(e);
                }
            }
        }
    }

    MatrixView<Real, Index> A_;
    Geometry g_;
    Order order_;
    std::vector<Index> starts_;
    std::variant<std::monostate, Transposed<std::uint32_t>, Transposed<std::int64_t>> transposed_;
};

/* The strip of A for B's columns or rows. Checks that A has the geometry's
   shape and is Sorted (std::invalid_argument otherwise); O(A's columns +
   entries of the central blocks). Allocates only for B's rows from a
   compressed A. */
template <typename Real, typename Index>
Strip<Real, Index> subblocks2Strip(const MatrixView<Real, Index>& A, const Geometry& g,
                                   Order order = Order::Columns) {
    return Strip<Real, Index>(A, g, order);
}

/* The same for an A the caller has inspected already: `inspected` is what
   inspectColumns gave for it (all of A, or the columns B uses), and must be
   Sorted; A's entries are not read again. O(1) but for B's rows from a
   compressed A. */
template <typename Real, typename Index>
Strip<Real, Index> subblocks2Strip(const MatrixView<Real, Index>& A, const Geometry& g, Order order,
                                   Storage inspected) {
    return Strip<Real, Index>(A, g, order, inspected);
}

}  // namespace bandtile

#endif
