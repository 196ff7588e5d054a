#ifndef BANDTILE_STORAGE_CHECK_HPP
#define BANDTILE_STORAGE_CHECK_HPP

// What A's storage is (Sorted, Unsorted or Malformed), found before anything
// else reads A: the strip, the layout and the fill rely on it.
//
// A stays the caller's memory, and another thread of the caller's may change
// it during a call, after it was checked here. So every later reading of A
// holds each column start and row to what this check allowed (a start read
// once and bounded by the arrays' capacity, a row checked as it is read, a
// count bounded by the layout), and a reading that contradicts the check
// throws (detail::throwAChanged): such a caller may get a wrong B or an
// error, never a read or a write past an array. The readings that rely on
// this refer here.

#include "bandtile/Geometry.hpp"
#include "bandtile/MatrixView.hpp"

#include <cstdint>

namespace bandtile {

/* What a compressed A's column starts and row indices are, seen from the
   columns B uses. Sorted: starts from 0, never falling nor passing the
   arrays' capacity, rows in range and strictly increasing (every host's own arrays).
   Unsorted: the same but rows out of order or stored twice; such an A means
   its sorted, summed form, which the caller makes. Malformed: anything else,
   which no reading can make sense of. A full A with values is always Sorted. */
enum class Storage { Sorted, Unsorted, Malformed };

namespace detail {

/* The one check of A's storage: sizes not negative, values where there are
   entries; for a compressed A, column starts from 0, never falling nor
   passing the arrays' capacity, then the rows of columns first .. last-1 in
   range, and whether strictly increasing. Each start is read once, so that
   every index read lies below a start already checked against the capacity
   (A may change meanwhile: see above). */
template <typename Real, typename Index>
Storage inspectColumnRange(const MatrixView<Real, Index>& A, std::int64_t first, std::int64_t last) {
    if (A.rows < 0 || A.cols < 0) {
        return Storage::Malformed;
    }
    if (!A.compressed()) {
        return A.rows > 0 && A.cols > 0 && A.values.re == nullptr ? Storage::Malformed : Storage::Sorted;
    }
    const auto at = [&A](std::int64_t c) { return static_cast<std::int64_t>(A.starts[c]); };
    const std::int64_t capacity = A.capacity;
    std::int64_t begin = at(0);
    if (begin != 0) {
        return Storage::Malformed;
    }
    Storage found = Storage::Sorted;
    for (std::int64_t c = 0; c < A.cols; ++c) {
        const std::int64_t end = at(c + 1);
        if (end < begin || end > capacity) {
            return Storage::Malformed;
        }
        if (end > begin && (A.indices == nullptr || A.values.re == nullptr)) {
            return Storage::Malformed;
        }
        if (c >= first && c < last) {
            std::int64_t previous = -1;
            for (std::int64_t e = begin; e < end; ++e) {
                const std::int64_t row = static_cast<std::int64_t>(A.indices[e]);
                if (row < 0 || row >= A.rows) {
                    return Storage::Malformed;
                }
                if (row <= previous) {
                    found = Storage::Unsorted;
                }
                previous = row;
            }
        }
        begin = end;
    }
    return found;
}

}  // namespace detail

/* What all of a compressed A's column starts and row indices are (a full A
   is always Sorted). O(A's columns + entries); allocates nothing. */
template <typename Real, typename Index>
Storage inspectColumns(const MatrixView<Real, Index>& A) {
    return detail::inspectColumnRange(A, 0, A.cols);
}

/* Whether every column start and row index of a compressed A lies in range. */
template <typename Real, typename Index>
bool wellFormed(const MatrixView<Real, Index>& A) {
    return inspectColumns(A) != Storage::Malformed;
}

/* The same with the rows read only in the columns B uses. O(A's columns +
   entries of those columns); allocates nothing. */
template <typename Real, typename Index>
Storage inspectColumns(const MatrixView<Real, Index>& A, const Geometry& g) {
    return detail::inspectColumnRange(A, (g.p - g.K) * g.M, (g.p + g.K + 1) * g.M);
}

}  // namespace bandtile

#endif
