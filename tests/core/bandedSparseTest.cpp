// bandedSparse, the one-call B in owned arrays: B's columns or rows against
// B built from its definition, for full, compressed and unsorted A, real
// and complex, on one thread and several; its arrays' structure; and every
// error.

#include "bandtile/bandedSparse.hpp"
#include "bandtile/storageCheck.hpp"
#include "denseMatrix.hpp"
#include "heldMatrix.hpp"
#include "storedTwice.hpp"

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

using namespace bandtile;

namespace {

/* B's arrays as a matrix element by element, after checking what every
   compressed matrix must be: starts from 0 to the entry count, never
   falling; indices inside B and increasing within each column or row. */
template <typename Index, typename Real>
DenseMatrix unpack(const CompressedMatrix<Index, Real>& B) {
    DenseMatrix out(B.rows, B.cols);
    const std::int64_t majors = B.order == Order::Columns ? B.cols : B.rows;
    const std::int64_t minors = B.order == Order::Columns ? B.rows : B.cols;
    EXPECT_EQ(B.starts.size(), static_cast<std::size_t>(majors) + 1);
    EXPECT_EQ(B.starts.front(), 0);
    EXPECT_EQ(static_cast<std::size_t>(B.starts.back()), B.indices.size());
    EXPECT_EQ(B.re.size(), B.indices.size());
    EXPECT_EQ(B.im.size(), B.complex ? B.indices.size() : 0);
    for (std::int64_t m = 0; m < majors; ++m) {
        const auto first = static_cast<std::int64_t>(B.starts[static_cast<std::size_t>(m)]);
        const auto last = static_cast<std::int64_t>(B.starts[static_cast<std::size_t>(m) + 1]);
        EXPECT_LE(first, last) << "major " << m;
        for (std::int64_t q = first; q < last; ++q) {
            const auto at = static_cast<std::size_t>(q);
            const auto minor = static_cast<std::int64_t>(B.indices[at]);
            EXPECT_TRUE(minor >= 0 && minor < minors) << "major " << m << ", entry " << q;
            if (q > first) {
                EXPECT_LT(static_cast<std::int64_t>(B.indices[at - 1]), minor) << "major " << m;
            }
            const std::complex<double> v(static_cast<double>(B.re[at]),
                                         B.complex ? static_cast<double>(B.im[at]) : 0.0);
            if (B.order == Order::Columns) {
                out.set(minor, m, v);
            } else {
                out.set(m, minor, v);
            }
        }
    }
    return out;
}

// One row of the table: A is M x (2p + 1)M, and n, k, order and threads go to the call as they
// are. name becomes part of the test's name, where gtest accepts only letters, digits and
// underscores.
struct Case {
    const char* name;
    std::int64_t M, p;
    int n, k;
    bool compressed, complex;
    Order order;
    int threads;
};

class BandedSparseMatchesDefinition : public ::testing::TestWithParam<Case> {};

TEST_P(BandedSparseMatchesDefinition, InOneCall) {
    const Case& c = GetParam();
    const DenseMatrix A = awkwardMatrix(c.M, (2 * c.p + 1) * c.M, c.compressed, 7u + static_cast<unsigned>(c.M));
    const HeldA<> held = holdA(A, c.compressed ? HeldLayout::Compressed : HeldLayout::ColumnMajor, c.complex);
    const auto B = bandedSparse<std::int32_t>(held.view, c.n, c.k, c.order, c.threads);
    EXPECT_EQ(B.order, c.order);
    EXPECT_EQ(B.complex, c.complex);
    EXPECT_TRUE(sameEntries(bandedByDefinition(A, c.compressed, c.n, c.k), unpack(B), c.complex));
}

// B has 4n + 1 block rows, which gives the edge cases their meaning: n = 0 leaves a single block,
// and in k_beyond_what_B_shows n = 1 leaves 5 block rows, so no block lies more than 4 off the
// diagonal although p = 6 and k = 9.
INSTANTIATE_TEST_SUITE_P(
    Table, BandedSparseMatchesDefinition,
    ::testing::Values(Case{"worked_example_csc", 1, 1, 1, 1, false, false, Order::Columns, 1},
                      Case{"full_real_csr", 3, 2, 2, 1, false, false, Order::Rows, 1},
                      Case{"full_complex_csc_threads", 4, 3, 3, 2, false, true, Order::Columns, 3},
                      Case{"compressed_real_csc", 5, 2, 2, 2, true, false, Order::Columns, 1},
                      Case{"compressed_complex_csr_threads", 3, 3, 4, 3, true, true, Order::Rows, 4},
                      Case{"k_beyond_what_B_shows", 2, 6, 1, 9, true, false, Order::Rows, 2},
                      Case{"single_block_row", 3, 2, 0, 2, false, true, Order::Columns, 1},
                      Case{"k_zero_block_diagonal", 2, 3, 2, 0, true, true, Order::Rows, 1}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

/* An A whose columns come in decreasing row order, with a position of the
   central block A_0 stored twice: B is the definition's B of A with the
   two summed, in either order and on any thread count. */
struct UnsortedCase {
    const char* name;
    std::int64_t M, p;
    int n, k;
    bool complex, interleaved;
    Order order;
    int threads;
};

class BandedSparseOfUnsortedA : public ::testing::TestWithParam<UnsortedCase> {};

TEST_P(BandedSparseOfUnsortedA, IsTheDefinitionsBOfItsSortedSummedForm) {
    const UnsortedCase& c = GetParam();
    DenseMatrix A = awkwardMatrix(c.M, (2 * c.p + 1) * c.M, true, 11u + static_cast<unsigned>(c.M));
    const std::int64_t col = c.p * c.M;
    A.set(0, col, {-0.0, 2.5});
    if (c.M > 1) {
        A.set(1, col, {4.0, -1.0});
    }
    HeldA<> held = holdA(A, HeldLayout::CompressedDecreasing, c.complex, c.interleaved);
    storeAgain<double, std::int32_t>(held, 0, col, {1.5, -0.25}, c.complex, c.interleaved);
    ASSERT_EQ(inspectColumns(held.view), Storage::Unsorted);
    const auto B = bandedSparse<std::int32_t>(held.view, c.n, c.k, c.order, c.threads);
    EXPECT_EQ(B.order, c.order);
    EXPECT_EQ(B.complex, c.complex);
    EXPECT_TRUE(sameEntries(bandedByDefinition(held.seen, true, c.n, c.k), unpack(B), c.complex));
}

INSTANTIATE_TEST_SUITE_P(
    Table, BandedSparseOfUnsortedA,
    ::testing::Values(UnsortedCase{"real_csc", 3, 1, 1, 1, false, false, Order::Columns, 1},
                      UnsortedCase{"real_csr_threads", 4, 2, 2, 1, false, false, Order::Rows, 3},
                      UnsortedCase{"complex_split_csc_threads", 2, 2, 3, 2, true, false, Order::Columns, 4},
                      UnsortedCase{"complex_interleaved_csr", 3, 1, 1, 5, true, true, Order::Rows, 1},
                      UnsortedCase{"scalar_blocks_k_zero", 1, 3, 2, 0, true, false, Order::Rows, 2}),
    [](const ::testing::TestParamInfo<UnsortedCase>& i) { return std::string(i.param.name); });

/* The sum is A's own type's: 1 + 2^-24 + 2^-24 is 1 in float summed in
   stored order (each half an ulp, rounded to even), 1 + 2^-23 in double. */
TEST(BandedSparseOfUnsortedA, SumsInAsOwnValueType) {
    const float half = 1.0f / 16777216.0f;
    const std::vector<std::int32_t> starts{0, 0, 3, 3};
    const std::vector<std::int32_t> rows{0, 0, 0};
    const std::vector<float> values{1.0f, half, half};
    const auto A = compressedColumnsView<float, std::int32_t>(1, 3, starts.data(), rows.data(),
                                                              realValues(values.data()), 3);
    const auto B = bandedSparse<std::int32_t>(A, 0, 1);
    ASSERT_EQ(B.indices, std::vector<std::int32_t>{0});
    EXPECT_EQ(B.re, std::vector<float>{1.0f});
    EXPECT_NE(static_cast<float>(1.0 + static_cast<double>(half) + static_cast<double>(half)), 1.0f);
}

// A is 1 x 3, so M = 1 and p = 1, and with n = 1 and k = 1 B is a 5 x 5 tridiagonal matrix of 5 +
// 4 + 4 = 13 entries. That fits uint8 easily, so both index types must give the same B.
TEST(BandedSparse, IndexTypeIsTheCallersAndWideByDefault) {
    const double a[] = {1, 2, 3};
    const auto A = columnMajorView<double>(1, 3, realValues(a));
    const auto wide = bandedSparse(A, 1, 1);
    static_assert(std::is_same_v<decltype(wide.starts)::value_type, std::int64_t>, "64-bit indices by default");
    const auto narrow = bandedSparse<std::uint8_t>(A, 1, 1);
    EXPECT_TRUE(sameEntries(unpack(wide), unpack(narrow), false));
}

// Whether B is complex follows from the form of A's values, not from any entry being there. With M
// = 1 and n = 2 the order is 4 * 2 + 1 = 9, hence ten starts, all zero.
TEST(BandedSparse, ComplexAWithNoStoredEntriesGivesAnEmptyComplexB) {
    // The row and value arrays hold one unused element because C++ has no arrays of length zero;
    // the entry count of 0 passed below is what makes A empty.
    const std::int32_t starts[4] = {0, 0, 0, 0}, noRows[1] = {0};
    const double none[1] = {0};
    const auto A = compressedColumnsView<double, std::int32_t>(1, 3, starts, noRows, splitValues(none, none), 0);
    const auto B = bandedSparse(A, 2, 1);
    EXPECT_TRUE(B.complex);
    EXPECT_EQ(B.rows, 9);
    EXPECT_TRUE(B.indices.empty());
    EXPECT_EQ(B.starts, std::vector<std::int64_t>(10, 0));
}

/* A call bandedSparse refuses, with the exception it throws and its text */
struct Refused {
    const char* name;
    std::int64_t rows, cols, n, k;
    bool narrowIndex;
    const char* message;
};

template <typename Exception, typename Call>
void expectThrowsWith(const Call& call, const char* message) {
    // An exception of another type is not caught here; it leaves the test body and gtest reports
    // it as a failure. The message is compared by its text, not by pointer.
    try {
        call();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), message);
    }
}

class BandedSparseRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(BandedSparseRefuses, WithItsReason) {
    const Refused& r = GetParam();
    /* a compressed A of r.rows x r.cols with two entries in its first column */
    std::vector<std::int32_t> starts(static_cast<std::size_t>(r.cols < 0 ? 0 : r.cols) + 1, 2);
    starts[0] = 0;
    const std::int32_t rows[2] = {0, 1};
    const double values[2] = {1, 2};
    const auto A = compressedColumnsView<double, std::int32_t>(r.rows, r.cols, starts.data(), rows,
                                                               realValues(values), 2);
    if (r.narrowIndex) {
        expectThrowsWith<std::overflow_error>([&] { bandedSparse<std::int8_t>(A, r.n, r.k); }, r.message);
    } else {
        expectThrowsWith<std::invalid_argument>([&] { bandedSparse(A, r.n, r.k); }, r.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BandedSparseRefuses,
    ::testing::Values(
        Refused{"no_rows", 0, 3, 1, 1, false, "bandtile: A has no rows, so no block size"},
        Refused{"even_block_count", 2, 4, 1, 1, false,
                "bandtile: A's columns must be an odd multiple of its rows"},
        Refused{"n_negative", 2, 6, -1, 1, false, "bandtile: needs M >= 1 and p, k, n >= 0"},
        Refused{"k_negative", 2, 6, 1, -1, false, "bandtile: needs M >= 1 and p, k, n >= 0"},
        /* 61 x 61 blocks of 2: B's order 122 fits int8, its 240 entries do not */
        Refused{"entries_beyond_the_index_type", 2, 6, 30, 1, true,
                "bandtile: B's order or entries do not fit the index type chosen"}),
    [](const ::testing::TestParamInfo<Refused>& i) { return std::string(i.param.name); });

/* An A unsorted in B's columns is copied whole, so its other columns must
   be in range too; the same A sorted is read only where B uses it. k = 0
   uses columns 2 and 3 of this 2 x 6 A; row 7 lies in column 5. */
TEST(BandedSparseRefuses, AnUnsortedAMalformedInAColumnBDoesNotUse) {
    const std::int32_t starts[7] = {0, 0, 0, 2, 2, 2, 3};
    const double values[3] = {1, 2, 3};
    const std::int32_t unsorted[3] = {1, 0, 7}, sorted[3] = {0, 1, 7};
    const auto A = compressedColumnsView<double, std::int32_t>(2, 6, starts, unsorted, realValues(values), 3);
    expectThrowsWith<std::invalid_argument>([&] { bandedSparse(A, 1, 0); },
                                            "bandtile: A's column starts or row indices are out of range");
    const auto S = compressedColumnsView<double, std::int32_t>(2, 6, starts, sorted, realValues(values), 3);
    EXPECT_EQ(bandedSparse(S, 1, 0).indices.size(), 10u);
}

}  // namespace
