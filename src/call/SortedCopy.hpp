#ifndef BANDTILE_SORTED_COPY_HPP
#define BANDTILE_SORTED_COPY_HPP

#include "ComplexSparse.hpp"
#include "bandtile/MatrixView.hpp"
#include "bandtile/Strip.hpp"
#include "call/view2ComplexSparse.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace bandtile {

/* A compressed A whose rows are out of order or stored twice (a layout no
   host makes, but a faulty extension may return) as the core reads it: its
   sorted, summed copy, owned here. The MATLAB and Octave form: the host's
   double values in a ComplexSparse, whose 32-bit sizes those front ends
   have checked A against. */
class SortedCopy {
public:
    template <typename Real, typename Index>
    MatrixView<double, int> make(const MatrixView<Real, Index>& A, bool isComplex) {
        /* swapped in: the matrix type copies (and leaks if that copy runs out
           of memory) where it could move */
        ComplexSparse copy = view2ComplexSparse(A);
        sorted_.emplace();
        sorted_->swap(copy);
        return viewOf(*sorted_, isComplex);
    }
    void release() { sorted_.reset(); }

private:
    std::optional<ComplexSparse> sorted_;
};

/* The same for the front ends that take A beyond 32 bits and in float as
   well as double: A's own value type, in which positions stored twice are
   summed (in their stored order), and 64-bit starts and rows. A was checked
   before; it is read again here with every start and row held to what the
   check allowed (see storageCheck.hpp). */
template <typename Real>
class TypedSortedCopy {
public:
    template <typename Index>
    MatrixView<Real, std::int64_t> make(const MatrixView<Real, Index>& A, bool isComplex) {
        const std::size_t width = isComplex ? 2 : 1;
        const ValuesIn<Real>& in = A.values;
        starts_.assign(static_cast<std::size_t>(A.cols) + 1, 0);
        rows_.clear();
        values_.clear();
        std::vector<std::pair<std::int64_t, std::int64_t>> column;  /* (row, A's position) */
        std::int64_t begin = 0;
        for (std::int64_t c = 0; c < A.cols; ++c) {
            const std::int64_t end = static_cast<std::int64_t>(A.starts[c + 1]);
            if (end < begin || end > A.capacity) {
                detail::throwAChanged();
            }
            column.clear();
            for (std::int64_t e = begin; e < end; ++e) {
                const std::int64_t row = static_cast<std::int64_t>(A.indices[e]);
                if (row < 0 || row >= A.rows) {
                    detail::throwAChanged();
                }
                column.emplace_back(row, e);
            }
            std::stable_sort(column.begin(), column.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (std::size_t q = 0; q < column.size(); ++q) {
                const std::int64_t e = column[q].second;
                const Real re = in.re[e * in.step], im = isComplex ? in.im[e * in.step] : Real(0);
                if (q > 0 && column[q].first == column[q - 1].first) {
                    values_[values_.size() - width] += re;
                    if (isComplex) {
                        values_.back() += im;
                    }
                    continue;
                }
                rows_.push_back(column[q].first);
                values_.push_back(re);
                if (isComplex) {
                    values_.push_back(im);
                }
            }
            starts_[static_cast<std::size_t>(c) + 1] = static_cast<std::int64_t>(rows_.size());
            begin = end;
        }
        const Real* re = values_.empty() ? nullptr : values_.data();
        const ValuesIn<Real> values{re, isComplex && re != nullptr ? re + 1 : nullptr, static_cast<std::ptrdiff_t>(width)};
        return compressedColumnsView<Real, std::int64_t>(A.rows, A.cols, starts_.data(), rows_.data(), values,
                                                         static_cast<std::int64_t>(rows_.size()));
    }
    void release() {
        starts_ = {};
        rows_ = {};
        values_ = {};
    }

private:
    std::vector<std::int64_t> starts_, rows_;
    std::vector<Real> values_;  /* interleaved pairs for a complex A */
};

}  // namespace bandtile

#endif
