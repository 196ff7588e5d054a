/*
 * Checks that subblocks2Strip takes the 2K + 1 central blocks of a wide block row and stacks them,
 * highest index on top, into a strip M columns wide. Inputs are described as a DenseMatrix,
 * converted to the library's sparse type and passed in; the strip is converted back and compared
 * with one built from the definition. Stored zeros count as entries throughout, and the strip must
 * come out compressed with increasing rows.
 */
#include "subblocks2Strip.hpp"
#include "testMatrix.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

/* A as the library's matrix, left uncompressed when asked: inserting entry by
   entry leaves per-column counts and free room behind. */
ComplexSparse toComplexSparse(const DenseMatrix& A, bool compressed) {
    ComplexSparse S(static_cast<int>(A.rows), static_cast<int>(A.cols));
    // Two places more than a column can use, so even a completely full column keeps free room and
    // the matrix stays uncompressed until makeCompressed.
    S.reserve(Eigen::VectorXi::Constant(S.cols(), static_cast<int>(A.rows) + 2));
    for (std::int64_t j = 0; j < A.cols; ++j) {
        for (std::int64_t i = 0; i < A.rows; ++i) {
            if (A.stored[A.at(i, j)]) {
                // Inserted by the stored flag, so a stored zero becomes an explicit entry.
                S.insert(static_cast<int>(i), static_cast<int>(j)) = A.values[A.at(i, j)];
            }
        }
    }
    if (compressed) {
        S.makeCompressed();
    }
    return S;
}

// The iterator visits stored entries only, explicit zeros among them, and so keeps apart a stored
// zero and an absent element.
DenseMatrix toDense(const ComplexSparse& S) {
    DenseMatrix D(S.rows(), S.cols());
    for (int j = 0; j < S.outerSize(); ++j) {
        for (ComplexSparse::InnerIterator it(S, j); it; ++it) {
            D.set(it.row(), j, it.value());
        }
    }
    return D;
}

/* Block row t of the strip holds A_{K-t}: element (tM + r, j) of the strip is
   element (r, (K - t + p)M + j) of A. */
DenseMatrix stripByDefinition(const DenseMatrix& A, int M, int p, int K) {
    DenseMatrix S((2 * K + 1) * M, M);
    for (int t = 0; t <= 2 * K; ++t) {
        for (int j = 0; j < M; ++j) {
            for (int r = 0; r < M; ++r) {
                // For M = 3, p = 2, K = 1 the top block row, t = 0, reads from column (1 - 0 + 2)
                // * 3 = 9, which is A_1, and t = 2 from column 3, which is A_{-1}. The outer
                // blocks A_2 and A_{-2} are never read.
                const std::size_t from = A.at(r, (K - t + p) * M + j);
                if (A.stored[from]) {
                    S.set(t * M + r, j, A.values[from]);
                }
            }
        }
    }
    return S;
}

::testing::AssertionResult compressedWithIncreasingRows(const ComplexSparse& S) {
    // Must come first: only in a compressed matrix does outerIndexPtr()[j + 1] mark the end of
    // column j. Otherwise the loop below would run into unused room.
    if (!S.isCompressed()) {
        return ::testing::AssertionFailure() << "not compressed";
    }
    for (int j = 0; j < S.outerSize(); ++j) {
        // Starts at the second entry to compare it with the one before, so columns with no entry
        // or just one are passed by. Equal rows fail too, which rules out duplicates.
        for (int e = S.outerIndexPtr()[j] + 1; e < S.outerIndexPtr()[j + 1]; ++e) {
            if (S.innerIndexPtr()[e] <= S.innerIndexPtr()[e - 1]) {
                return ::testing::AssertionFailure() << "rows out of order in column " << j;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(BlockStrip, ThreeScalarsStackWithTheHighestBlockOnTop) {
    DenseMatrix A(1, 3);
    A.set(0, 0, {1, 0});  /* a = A_{-1} */
    A.set(0, 1, {2, 0});  /* b = A_{0} */
    A.set(0, 2, {3, 0});  /* c = A_{1} */
    const ComplexSparse S = subblocks2Strip(toComplexSparse(A, true), 1, 1, 1);
    ASSERT_EQ(S.rows(), 3);
    ASSERT_EQ(S.cols(), 1);
    EXPECT_EQ(S.coeff(0, 0), std::complex<double>(3, 0));
    EXPECT_EQ(S.coeff(1, 0), std::complex<double>(2, 0));
    EXPECT_EQ(S.coeff(2, 0), std::complex<double>(1, 0));
}

// K may be smaller than p, and the outer blocks are then left out. compressed describes the input;
// the strip has to be compressed in either case.
struct StripCase {
    int M, p, K;
    bool sparse, compressed;
};

class BlockStripTable : public ::testing::TestWithParam<StripCase> {};

TEST_P(BlockStripTable, HoldsExactlyTheCentralBlocksInReverseOrder) {
    const StripCase c = GetParam();
    const DenseMatrix A = awkwardMatrix(c.M, (2 * c.p + 1) * c.M, c.sparse, 7u * c.M + 3u * c.p + c.K);
    const ComplexSparse S = subblocks2Strip(toComplexSparse(A, c.compressed), c.M, c.p, c.K);
    // Checked on the strip itself, because the conversion to dense below hides both the order of
    // the rows and unused room.
    EXPECT_TRUE(compressedWithIncreasingRows(S));
    EXPECT_TRUE(sameEntries(stripByDefinition(A, c.M, c.p, c.K), toDense(S), true));
    if (!c.sparse) {
        // A count from the shape alone: M = 5 and K = 2 give 5 * 5 * 5 = 125 entries, whatever
        // their values.
        EXPECT_EQ(S.nonZeros(), (2 * c.K + 1) * c.M * c.M);  /* zeros of a full A stay stored */
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BlockStripTable,
                         ::testing::Values(StripCase{1, 0, 0, false, true}, StripCase{3, 0, 0, true, true},
                                           StripCase{2, 1, 0, false, true}, StripCase{2, 1, 1, true, true},
                                           StripCase{3, 2, 1, false, true}, StripCase{3, 2, 1, true, false},
                                           StripCase{4, 3, 3, true, true}, StripCase{5, 3, 2, false, false},
                                           StripCase{5, 1, 1, true, false}),
                         [](const auto& row) {
                             const StripCase& c = row.param;
                             return "M" + std::to_string(c.M) + "_p" + std::to_string(c.p) + "_K" +
                                    std::to_string(c.K) + (c.sparse ? "_sparse" : "_full") +
                                    (c.compressed ? "_compressed" : "_uncompressed");
                         });

// Column 0 belongs to A_{-1}, so its entry moves to strip row 4, column 0. Column 5 belongs to
// A_1, so its entry lands in row 1, column 1. Rows 2 and 3, the place of A_0, stay empty.
TEST(BlockStrip, AnEmptySelectedBlockLeavesItsRowsEmpty) {
    DenseMatrix A(2, 6);
    A.set(0, 0, {1, 0});  /* only A_{-1} and A_{1} store entries */
    A.set(1, 5, {2, 0});
    const ComplexSparse S = subblocks2Strip(toComplexSparse(A, true), 2, 1, 1);
    EXPECT_EQ(S.nonZeros(), 2);
    EXPECT_TRUE(sameEntries(stripByDefinition(A, 2, 1, 1), toDense(S), true));
}

// The height comes from K and M, (2 * 2 + 1) * 3 = 15, and must not shrink because there is
// nothing to store.
TEST(BlockStrip, AnAWithoutStoredEntriesGivesAnEmptyStripOfFullHeight) {
    const ComplexSparse S = subblocks2Strip(ComplexSparse(3, 15), 3, 2, 2);
    EXPECT_EQ(S.rows(), 15);
    EXPECT_EQ(S.cols(), 3);
    EXPECT_EQ(S.nonZeros(), 0);
}
