/*
 * Carries matrices across the border between the tests' element-by-element form and the host's
 * arrays, and checks the layout of a sparse result. toHostArray makes the inputs and
 * fromHostSparse reads the output back. The latter forgets the order of entries and merges
 * repeats, so wellFormedExact is needed to judge those.
 */
#include "testMatrix.hpp"

#include <sstream>

testhost::ArrayPtr toHostArray(const DenseMatrix& A, bool sparse, bool complex) {
    const auto rows = static_cast<std::uint64_t>(A.rows);
    const auto cols = static_cast<std::uint64_t>(A.cols);
    std::vector<double> re, im;
    if (!sparse) {
        for (const auto& v : A.values) {
            re.push_back(v.real());
            im.push_back(v.imag());
        }
        return testhost::fullDouble(rows, cols, re, complex ? im : std::vector<double>{});
    }
    std::vector<mwIndex> jc{0}, ir;
    for (std::int64_t j = 0; j < A.cols; ++j) {
        for (std::int64_t i = 0; i < A.rows; ++i) {
            // Goes by the mark and not the value, so explicit zeros reach the host.
            if (A.stored[A.at(i, j)]) {
                ir.push_back(static_cast<mwIndex>(i));
                re.push_back(A.values[A.at(i, j)].real());
                im.push_back(A.values[A.at(i, j)].imag());
            }
        }
        jc.push_back(static_cast<mwIndex>(ir.size()));
    }
    // The flag is passed besides the imaginary parts, because a matrix without stored entries has
    // an empty list whether it is complex or not.
    return testhost::sparseDouble(rows, cols, jc, ir, re, complex ? im : std::vector<double>{}, complex);
}

DenseMatrix fromHostSparse(const testhost::SparseContents& s) {
    DenseMatrix B(static_cast<std::int64_t>(s.rows), static_cast<std::int64_t>(s.cols));
    for (std::uint64_t j = 0; j < s.cols; ++j) {
        // The second bound keeps the loop inside ir when a column start points past its end.
        for (std::uint64_t e = s.jc[j]; e < s.jc[j + 1] && e < s.ir.size(); ++e) {
            const double im = s.isComplex ? s.pi[e] : 0.0;
            // set overwrites, so of two entries at the same position the later one remains.
            B.set(static_cast<std::int64_t>(s.ir[e]), static_cast<std::int64_t>(j), {s.pr[e], im});
        }
    }
    return B;
}

::testing::AssertionResult wellFormedExact(const testhost::SparseContents& s) {
    if (!s.isDouble || !s.isSparse) {
        return ::testing::AssertionFailure() << "not a sparse double";
    }
    // The length comes first: it ensures that jc has an element 0 and that the loops below can
    // read jc[j + 1].
    if (s.jc.size() != s.cols + 1 || s.jc[0] != 0) {
        return ::testing::AssertionFailure() << "jc does not start at 0";
    }
    for (std::uint64_t j = 0; j < s.cols; ++j) {
        if (s.jc[j + 1] < s.jc[j]) {
            return ::testing::AssertionFailure() << "jc decreases at column " << j;
        }
    }
    // B must fill its allocation exactly, with no slack. As jc does not decrease, this also keeps
    // every entry index below the capacity.
    if (s.jc.back() != s.capacity) {
        return ::testing::AssertionFailure() << "jc[D] = " << s.jc.back() << " but capacity " << s.capacity;
    }
    for (std::uint64_t j = 0; j < s.cols; ++j) {
        for (std::uint64_t e = s.jc[j]; e < s.jc[j + 1]; ++e) {
            // Rows must rise strictly, which also rules out repeats. The first entry of a column
            // is exempt, since the one before it belongs to another column.
            if (s.ir[e] >= s.rows || (e > s.jc[j] && s.ir[e] <= s.ir[e - 1])) {
                return ::testing::AssertionFailure() << "row " << s.ir[e] << " out of order in column " << j;
            }
        }
    }
    return ::testing::AssertionSuccess();
}
