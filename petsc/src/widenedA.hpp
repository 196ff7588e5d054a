#ifndef BANDTILE_PETSC_WIDENED_A_HPP
#define BANDTILE_PETSC_WIDENED_A_HPP

#include "bandtile/Geometry.hpp"
#include "bandtile/MatrixView.hpp"
#include "bandtile/SortedCopy.hpp"
#include "bandtile/storageCheck.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

namespace bandtile::petsc::detail {

/* A float A as the product over PETSc's double scalars reads it: its 2K+1
   central blocks (all B uses), as doubles, owned here; B is the same B,
   since K = min(p, k) of the copy is K again. A compressed A's duplicates
   are summed first in float (the core's SortedCopy<float>), as createMat's
   B sums them. A must have passed its checks (its storage `storage`, never
   Malformed). A double A is taken as it is, nothing copied. Throws
   std::bad_alloc where the copy cannot be had. */
template <typename Real, typename Index>
class WidenedA {
public:
    using View = std::conditional_t<std::is_same_v<Real, double>, MatrixView<double, Index>,
                                    MatrixView<double, std::int64_t>>;

    WidenedA(const MatrixView<Real, Index>& A, Storage storage, const Geometry& g) {
        if constexpr (std::is_same_v<Real, double>) {
            (void)storage;
            (void)g;
            view_ = A;
        } else if (!A.compressed()) {
            widenFull(A, g);
        } else if (storage == Storage::Unsorted) {
            SortedCopy<float> sorted;
            widenCompressed(sorted.make(A, A.isComplex()), g);
        } else {
            widenCompressed(A, g);
        }
    }

    WidenedA(const WidenedA&) = delete;
    WidenedA& operator=(const WidenedA&) = delete;

    const View& view() const { return view_; }

private:
    /* the first of A's columns B uses, and how many */
    static std::int64_t firstColumn(const Geometry& g) { return (g.p - g.K) * g.M; }
    static std::int64_t columns(const Geometry& g) { return (2 * g.K + 1) * g.M; }

    ValuesIn<double> valuesIn(bool complex) const {
        return complex ? splitValues(re_.data(), im_.data()) : realValues(re_.data());
    }

    void widenFull(const MatrixView<float, Index>& A, const Geometry& g) {
        const std::int64_t M = g.M, cols = columns(g), first = firstColumn(g);
        const bool complex = A.isComplex();
        re_.resize(static_cast<std::size_t>(M * cols));
        im_.resize(complex ? re_.size() : 0);
        for (std::int64_t c = 0; c < cols; ++c) {
            for (std::int64_t r = 0; r < M; ++r) {
                const std::ptrdiff_t at = (r * A.rowStride + (first + c) * A.colStride) * A.values.step;
                const std::size_t q = static_cast<std::size_t>(r + c * M);
                re_[q] = A.values.re[at];
                if (complex) {
                    im_[q] = A.values.im[at];
                }
            }
        }
        view_ = columnMajorView<double, std::int64_t>(M, cols, valuesIn(complex));
    }

    template <typename AnyIndex>
    void widenCompressed(const MatrixView<float, AnyIndex>& A, const Geometry& g) {
        const std::int64_t cols = columns(g), first = firstColumn(g);
        const bool complex = A.isComplex();
        const std::int64_t begin = static_cast<std::int64_t>(A.starts[first]);
        const std::int64_t end = static_cast<std::int64_t>(A.starts[first + cols]);
        starts_.resize(static_cast<std::size_t>(cols) + 1);
        for (std::int64_t c = 0; c <= cols; ++c) {
            starts_[static_cast<std::size_t>(c)] = static_cast<std::int64_t>(A.starts[first + c]) - begin;
        }
        rows_.resize(static_cast<std::size_t>(end - begin));
        re_.resize(rows_.size());
        im_.resize(complex ? rows_.size() : 0);
        for (std::int64_t e = begin; e < end; ++e) {
            const std::size_t q = static_cast<std::size_t>(e - begin);
            rows_[q] = static_cast<std::int64_t>(A.indices[e]);
            re_[q] = A.values.re[e * A.values.step];
            if (complex) {
                im_[q] = A.values.im[e * A.values.step];
            }
        }
        /* an A that stores nothing there still reads as real or complex */
        const ValuesIn<double> values = re_.empty() ? (complex ? splitValues(noValue_, noValue_) : realValues(noValue_))
                                                    : valuesIn(complex);
        view_ = compressedColumnsView<double, std::int64_t>(g.M, cols, starts_.data(), rows_.data(), values,
                                                            static_cast<std::int64_t>(rows_.size()));
    }

    std::vector<double> re_, im_;
    std::vector<std::int64_t> starts_, rows_;
    const double noValue_[1] = {0};
    View view_{};
};

}  // namespace bandtile::petsc::detail

#endif
