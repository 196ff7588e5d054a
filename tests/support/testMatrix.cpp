#include "testMatrix.hpp"

#include "bandedDefinition.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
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
            if (A.stored[A.at(i, j)]) {
                ir.push_back(static_cast<mwIndex>(i));
                re.push_back(A.values[A.at(i, j)].real());
                im.push_back(A.values[A.at(i, j)].imag());
            }
        }
        jc.push_back(static_cast<mwIndex>(ir.size()));
    }
    return testhost::sparseDouble(rows, cols, jc, ir, re, complex ? im : std::vector<double>{}, complex);
}

DenseMatrix fromHostSparse(const testhost::SparseContents& s) {
    DenseMatrix B(static_cast<std::int64_t>(s.rows), static_cast<std::int64_t>(s.cols));
    for (std::uint64_t j = 0; j < s.cols; ++j) {
        for (std::uint64_t e = s.jc[j]; e < s.jc[j + 1] && e < s.ir.size(); ++e) {
            const double im = s.isComplex ? s.pi[e] : 0.0;
            B.set(static_cast<std::int64_t>(s.ir[e]), static_cast<std::int64_t>(j), {s.pr[e], im});
        }
    }
    return B;
}

DenseMatrix bandedByDefinition(const DenseMatrix& A, bool sparse, int n, int k) {
    const definition::Banded b = definition::banded(A.rows, A.cols, n, k);
    DenseMatrix B(b.order(), b.order());
    for (std::int64_t col = 0; col < b.order(); ++col) {
        for (const definition::Copy& copy : definition::columnOfB(b, col)) {
            for (std::int64_t i = 0; i < b.M; ++i) {
                const std::size_t from = A.at(i, copy.aColumn);
                if (!sparse || A.stored[from]) {
                    B.set(copy.rowOffset + i, col, A.values[from]);
                }
            }
        }
    }
    return B;
}

DenseMatrix awkwardMatrix(std::int64_t M, std::int64_t N, bool sparse, unsigned seed) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double pool[] = {0.0, -0.0, 1.0, -2.5, 3.25e-300, 7e300, inf, -inf, nan, 0.1, -17.0, 42.0};
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(pool)) - 1);
    std::bernoulli_distribution keep(0.45);
    DenseMatrix A(M, N);
    for (std::int64_t j = 0; j < N; ++j) {
        for (std::int64_t i = 0; i < M; ++i) {
            const std::complex<double> v(pool[pick(rng)], pool[pick(rng)]);
            if (!sparse || keep(rng)) {
                A.set(i, j, v);
            } else {
                A.values[A.at(i, j)] = v;  /* not stored: the host array never sees it */
            }
        }
    }
    return A;
}

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

::testing::AssertionResult sameEntries(const DenseMatrix& expected, const DenseMatrix& actual,
                                       bool compareImaginary) {
    if (expected.rows != actual.rows || expected.cols != actual.cols) {
        return ::testing::AssertionFailure() << "size " << actual.rows << "x" << actual.cols << ", expected "
                                             << expected.rows << "x" << expected.cols;
    }
    for (std::int64_t j = 0; j < expected.cols; ++j) {
        for (std::int64_t i = 0; i < expected.rows; ++i) {
            const std::size_t q = expected.at(i, j);
            if (expected.stored[q] != actual.stored[q]) {
                return ::testing::AssertionFailure() << "(" << i << "," << j << ") stored " << int(actual.stored[q])
                                                     << ", expected " << int(expected.stored[q]);
            }
            if (!expected.stored[q]) {
                continue;
            }
            const auto e = expected.values[q];
            const auto a = actual.values[q];
            if (!sameBits(e.real(), a.real()) || (compareImaginary && !sameBits(e.imag(), a.imag()))) {
                return ::testing::AssertionFailure() << "(" << i << "," << j << ") = " << a << ", expected " << e;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult wellFormedExact(const testhost::SparseContents& s) {
    if (!s.isDouble || !s.isSparse) {
        return ::testing::AssertionFailure() << "not a sparse double";
    }
    if (s.jc.size() != s.cols + 1 || s.jc[0] != 0) {
        return ::testing::AssertionFailure() << "jc does not start at 0";
    }
    for (std::uint64_t j = 0; j < s.cols; ++j) {
        if (s.jc[j + 1] < s.jc[j]) {
            return ::testing::AssertionFailure() << "jc decreases at column " << j;
        }
    }
    if (s.jc.back() != s.capacity) {
        return ::testing::AssertionFailure() << "jc[D] = " << s.jc.back() << " but capacity " << s.capacity;
    }
    for (std::uint64_t j = 0; j < s.cols; ++j) {
        for (std::uint64_t e = s.jc[j]; e < s.jc[j + 1]; ++e) {
            if (s.ir[e] >= s.rows || (e > s.jc[j] && s.ir[e] <= s.ir[e - 1])) {
                return ::testing::AssertionFailure() << "row " << s.ir[e] << " out of order in column " << j;
            }
        }
    }
    return ::testing::AssertionSuccess();
}
