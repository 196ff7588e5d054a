#ifndef BANDTILE_SORTED_COPY_HPP
#define BANDTILE_SORTED_COPY_HPP

#include "bandtile/MatrixView.hpp"
#include "bandtile/detail/sumInOrder.hpp"
#include "bandtile/detail/throwAChanged.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace bandtile {

/* A compressed A whose rows are out of order or stored twice (a layout no
   host makes, but a faulty extension or a caller's own arrays may give) as
   the strip reads it: its sorted copy, owned here, in A's own value type
   with 64-bit starts and rows. Each column's entries are ordered by row,
   keeping their stored order among equal rows, and the values of a
   position stored twice are summed in that order in Real, so the copy
   means what A means. A must have been inspected as not Malformed
   (inspectColumns) over all its columns: every start and row is read
   again here held to what that check allowed, and a reading that
   contradicts it throws std::runtime_error (see storageCheck.hpp). O(A's
   entries log of a column's entries) time; holds A's stored entries once
   (two 64-bit integers and one or two Reals each) plus one column's
   scratch, until release() or its end; throws std::bad_alloc when that
   memory is not there. */
template <typename Real>
class SortedCopy {
public:
    /* The copy of A (`isComplex`: its imaginary parts too), a view that
       stays valid until release() or the next make(). */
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
                    Real& sum = values_[values_.size() - width];
                    sum = detail::sumInOrder(sum, re);
                    if (isComplex) {
                        values_.back() = detail::sumInOrder(values_.back(), im);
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
        const ValuesIn<Real> values{re, isComplex && re != nullptr ? re + 1 : nullptr,
                                    static_cast<std::ptrdiff_t>(width)};
        return compressedColumnsView<Real, std::int64_t>(A.rows, A.cols, starts_.data(), rows_.data(), values,
                                                         static_cast<std::int64_t>(rows_.size()));
    }

    /* The copy's memory given back; a view make() gave is no longer valid. */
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
