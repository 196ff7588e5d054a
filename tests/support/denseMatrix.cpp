/*
 * Builds test matrices, derives the B expected from them and compares it with the B a test got
 * back. Values and stored marks travel together throughout, so an explicit zero stays distinct
 * from a position that is not stored. Copying and comparing both work on exact values, with no
 * arithmetic and no tolerance.
 */
#include "denseMatrix.hpp"

#include "bandedDefinition.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

DenseMatrix bandedByDefinition(const DenseMatrix& A, bool sparse, int n, int k) {
    const definition::Banded b = definition::banded(A.rows, A.cols, n, k);
    DenseMatrix B(b.order(), b.order());
    for (std::int64_t col = 0; col < b.order(); ++col) {
        for (const definition::Copy& copy : definition::columnOfB(b, col)) {
            for (std::int64_t i = 0; i < b.M; ++i) {
                const std::size_t from = A.at(i, copy.aColumn);
                // A position A does not store stays unmarked in B, while a stored zero is copied
                // as stored. For a full A the marks are ignored.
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
    // The same seed and arguments repeat the same matrix within a build, so a test can create its
    // input twice and compare.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(pool)) - 1);
    std::bernoulli_distribution keep(0.45);
    DenseMatrix A(M, N);
    for (std::int64_t j = 0; j < N; ++j) {
        for (std::int64_t i = 0; i < M; ++i) {
            const std::complex<double> v(pool[pick(rng)], pool[pick(rng)]);
            // keep draws from the generator just when sparse is set, so a full and a sparse matrix
            // of the same seed do not hold the same values.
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

// Compares bytes because == would call NaN different from itself and 0.0 equal to -0.0.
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
            // Checked before the values, so a missing explicit zero is reported as such.
            if (expected.stored[q] != actual.stored[q]) {
                return ::testing::AssertionFailure() << "(" << i << "," << j << ") stored " << int(actual.stored[q])
                                                     << ", expected " << int(expected.stored[q]);
            }
            // Neither side stores this position, so whatever its value holds is of no account.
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
