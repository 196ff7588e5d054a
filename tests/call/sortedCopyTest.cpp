// The sorted copy an unsorted compressed A is made into, for the front ends
// that take A beyond 32 bits and in float: A's own value type and 64-bit
// rows, positions stored twice summed in that type.

#include "call/SortedCopy.hpp"

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

using bandtile::TypedSortedCopy;

TEST(TypedSortedCopy, KeepsRowsBeyondThirtyTwoBitsAndSortsEachColumn) {
    /* 5e9 rows: a row index no int holds */
    const std::int64_t rows = 5000000000;
    const std::vector<std::int64_t> starts{0, 3, 3, 4};
    const std::vector<std::int64_t> indices{4000000000, 1, 2500000000, 4999999999};
    const std::vector<double> values{1, 2, 3, 4};
    const auto A = bandtile::compressedColumnsView<double, std::int64_t>(rows, 3, starts.data(), indices.data(),
                                                                         bandtile::realValues(values.data()), 4);
    TypedSortedCopy<double> copy;
    const auto S = copy.make(A, false);
    EXPECT_EQ(S.rows, rows);
    EXPECT_EQ(std::vector<std::int64_t>(S.starts, S.starts + 4), (std::vector<std::int64_t>{0, 3, 3, 4}));
    EXPECT_EQ(std::vector<std::int64_t>(S.indices, S.indices + 4),
              (std::vector<std::int64_t>{1, 2500000000, 4000000000, 4999999999}));
    EXPECT_EQ(std::vector<double>(S.values.re, S.values.re + 4), (std::vector<double>{2, 3, 1, 4}));
    EXPECT_EQ(S.capacity, 4);
    EXPECT_EQ(bandtile::inspectColumns(S), bandtile::Storage::Sorted);
}

TEST(TypedSortedCopy, SumsPositionsStoredTwiceInAsOwnPrecision) {
    /* 1 + 4e-8 + 4e-8 is 1 in float summed in turn, 1.0000001 in double */
    const std::vector<std::int32_t> starts{0, 3};
    const std::vector<std::int32_t> indices{0, 0, 0};
    const std::vector<float> values{1.0f, 4e-8f, 4e-8f};
    const auto A = bandtile::compressedColumnsView<float, std::int32_t>(1, 1, starts.data(), indices.data(),
                                                                        bandtile::realValues(values.data()), 3);
    TypedSortedCopy<float> copy;
    const auto S = copy.make(A, false);
    ASSERT_EQ(S.starts[1], 1);
    EXPECT_EQ(S.values.re[0], 1.0f);
    EXPECT_NE(static_cast<float>(1.0 + 4e-8f + 4e-8f), 1.0f);  /* what a sum in double would give */

    /* complex, interleaved: both parts summed, the imaginary part kept apart */
    const std::vector<std::complex<float>> pairs{{1, -1}, {2, 5}, {4, 0.5f}};
    const std::vector<std::int32_t> twice{1, 0, 1};
    const auto C = bandtile::compressedColumnsView<float, std::int32_t>(2, 1, starts.data(), twice.data(),
                                                                        bandtile::interleavedValues(pairs.data()), 3);
    TypedSortedCopy<float> complexCopy;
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

TEST(TypedSortedCopy, AnAThatNoLongerFitsItsCheckIsRefusedNotRead) {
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
        TypedSortedCopy<double> copy;
        EXPECT_THROW(copy.make(A, false), std::runtime_error) << row.behaviour;
    }
}

}  // namespace
