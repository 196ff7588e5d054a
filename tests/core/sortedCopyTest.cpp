// The core's sorted copy of an unsorted compressed A: A's own value type and
// 64-bit rows, positions stored twice summed in that type, and every start
// and row held to what A's check allowed.

#include "bandtile/SortedCopy.hpp"
#include "bandtile/blockSparse.hpp"
#include "bandtile/storageCheck.hpp"

#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

using bandtile::SortedCopy;

TEST(SortedCopy, KeepsRowsBeyondThirtyTwoBitsAndSortsEachColumn) {
    /* 5e9 rows: a row index no int holds */
    const std::int64_t rows = 5000000000;
    const std::vector<std::int64_t> starts{0, 3, 3, 4};
    const std::vector<std::int64_t> indices{4000000000, 1, 2500000000, 4999999999};
    const std::vector<double> values{1, 2, 3, 4};
    const auto A = bandtile::compressedColumnsView<double, std::int64_t>(rows, 3, starts.data(), indices.data(),
                                                                         bandtile::realValues(values.data()), 4);
    SortedCopy<double> copy;
    const auto S = copy.make(A, false);
    EXPECT_EQ(S.rows, rows);
    EXPECT_EQ(std::vector<std::int64_t>(S.starts, S.starts + 4), (std::vector<std::int64_t>{0, 3, 3, 4}));
    EXPECT_EQ(std::vector<std::int64_t>(S.indices, S.indices + 4),
              (std::vector<std::int64_t>{1, 2500000000, 4000000000, 4999999999}));
    EXPECT_EQ(std::vector<double>(S.values.re, S.values.re + 4), (std::vector<double>{2, 3, 1, 4}));
    EXPECT_EQ(S.capacity, 4);
    EXPECT_EQ(bandtile::inspectColumns(S), bandtile::Storage::Sorted);
}

TEST(SortedCopy, SumsPositionsStoredTwiceInAsOwnPrecision) {
    /* 1 + 4e-8 + 4e-8 is 1 in float summed in turn, 1.0000001 in double */
    const std::vector<std::int32_t> starts{0, 3};
    const std::vector<std::int32_t> indices{0, 0, 0};
    const std::vector<float> values{1.0f, 4e-8f, 4e-8f};
    const auto A = bandtile::compressedColumnsView<float, std::int32_t>(1, 1, starts.data(), indices.data(),
                                                                        bandtile::realValues(values.data()), 3);
    SortedCopy<float> copy;
    const auto S = copy.make(A, false);
    ASSERT_EQ(S.starts[1], 1);
    EXPECT_EQ(S.values.re[0], 1.0f);
    EXPECT_NE(static_cast<float>(1.0 + 4e-8f + 4e-8f), 1.0f);  /* what a sum in double would give */

    /* complex, interleaved: both parts summed, the imaginary part kept apart */
    const std::vector<std::complex<float>> pairs{{1, -1}, {2, 5}, {4, 0.5f}};
    const std::vector<std::int32_t> twice{1, 0, 1};
    const auto C = bandtile::compressedColumnsView<float, std::int32_t>(2, 1, starts.data(), twice.data(),
                                                                        bandtile::interleavedValues(pairs.data()), 3);
    SortedCopy<float> complexCopy;
    const auto T = complexCopy.make(C, true);
    ASSERT_EQ(T.starts[1], 2);
    EXPECT_EQ(T.indices[0], 0);
    EXPECT_EQ(T.indices[1], 1);
    EXPECT_EQ(T.values.step, 2);
    EXPECT_EQ(T.values.re[0], 2.0f);
    EXPECT_EQ(T.values.im[0], 5.0f);
    EXPECT_EQ(T.values.re[2], 5.0f);
    EXPECT_EQ(T.values.im[2], -0.5f);
}

std::uint64_t bitsOf(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}
double fromBits(std::uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

/* Of NaNs stored at one position, the first stored is the one summed into
   B, in the sorted copy and in the block form alike; a lone NaN, signalling
   too, is copied bit for bit. (Which NaN an addition of two returns follows
   its operands' places, which a compiler may swap.) */
TEST(SortedCopy, TheFirstNaNStoredAtAPositionIsTheOneKept) {
    const std::uint64_t first = 0xffffffffffffff02u, second = 0xffffffffffffffffu, signalling = 0x7ff0000000000001u;
    /* M = 2, p = 0: one column (rows 1, 1, 0) holding two NaNs at row 1
       stored before a lone signalling one at row 0, and 0 added too */
    const std::vector<std::int64_t> starts{0, 4, 4};
    const std::vector<std::int64_t> indices{1, 1, 0, 1};
    const std::vector<double> values{fromBits(first), fromBits(second), fromBits(signalling), 0.0};
    const auto A = bandtile::compressedColumnsView<double, std::int64_t>(2, 2, starts.data(), indices.data(),
                                                                         bandtile::realValues(values.data()), 4);
    SortedCopy<double> copy;
    const auto S = copy.make(A, false);
    ASSERT_EQ(S.starts[1], 2);
    EXPECT_EQ(bitsOf(S.values.re[0]), signalling);
    EXPECT_EQ(bitsOf(S.values.re[1]), first);
    for (const auto order : {bandtile::BlockOrder::ColumnMajor, bandtile::BlockOrder::RowMajor}) {
        const auto B = bandtile::blockSparse(A, 0, 0, order);
        /* block (0, 0) is A itself: element (0, 0) and (1, 0) */
        const std::size_t at10 = order == bandtile::BlockOrder::ColumnMajor ? 1 : 2;
        EXPECT_EQ(bitsOf(B.re[0]), signalling);
        EXPECT_EQ(bitsOf(B.re[at10]), first);
    }
}

TEST(SortedCopy, AnAThatNoLongerFitsItsCheckIsRefusedNotRead) {
    /* what another thread may have made of A after it was checked */
    const std::vector<double> values{1, 2};
    const std::vector<std::int64_t> rows{0, 1};
    struct Row {
        const char* behaviour;
        std::vector<std::int64_t> starts, rows;
    };
    for (const Row& row : {Row{"stored_count_past_the_capacity", {0, 1, 7}, {0, 1}},
                           Row{"falling_starts", {0, 2, 1}, {0, 1}},
                           Row{"row_beyond_the_shape", {0, 1, 2}, {0, 9}}}) {
        const auto A = bandtile::compressedColumnsView<double, std::int64_t>(2, 2, row.starts.data(), row.rows.data(),
                                                                             bandtile::realValues(values.data()), 2);
        SortedCopy<double> copy;
        EXPECT_THROW(copy.make(A, false), std::runtime_error) << row.behaviour;
        try {
            copy.make(A, false);
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "bandtile: A changed while it was read (it must not change during a call)")
                << row.behaviour;
        }
    }
}

/* A copy made again after release() or over an earlier one is the new A's
   alone: nothing of the earlier copy stays, and an empty A gives an empty
   copy with no values. */
TEST(SortedCopy, EachMakeCopiesOnlyItsOwnA) {
    const std::vector<std::int32_t> starts{0, 2, 2}, rows{1, 0};
    const std::vector<double> values{5, 6};
    const auto A = bandtile::compressedColumnsView<double, std::int32_t>(2, 2, starts.data(), rows.data(),
                                                                         bandtile::realValues(values.data()), 2);
    const std::vector<std::int32_t> none{0, 0, 0, 0};
    const auto empty = bandtile::compressedColumnsView<double, std::int32_t>(4, 3, none.data(), rows.data(),
                                                                             bandtile::realValues(values.data()), 0);
    SortedCopy<double> copy;
    copy.make(empty, false);
    const auto S = copy.make(A, false);
    EXPECT_EQ(std::vector<std::int64_t>(S.starts, S.starts + 3), (std::vector<std::int64_t>{0, 2, 2}));
    EXPECT_EQ(std::vector<std::int64_t>(S.indices, S.indices + 2), (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(std::vector<double>(S.values.re, S.values.re + 2), (std::vector<double>{6, 5}));
    copy.release();
    const auto E = copy.make(empty, false);
    EXPECT_EQ(E.rows, 4);
    EXPECT_EQ(std::vector<std::int64_t>(E.starts, E.starts + 4), (std::vector<std::int64_t>{0, 0, 0, 0}));
    EXPECT_EQ(E.capacity, 0);
    EXPECT_EQ(E.values.re, nullptr);
}

}  // namespace
