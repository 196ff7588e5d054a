// The public core on its own: views of A in every layout and value type,
// B's columns or rows, all of B or any range with the inside part kept
// apart, against B built from its definition. No host is involved.

#include "bandedDefinition.hpp"
#include "bandtile/bandtile.hpp"
#include "denseMatrix.hpp"
#include "heldMatrix.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <complex>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

using namespace bandtile;

namespace {

/* How A is handed to the core. */
enum class Kind { ColumnMajor, RowMajor, Strided, Compressed32, CompressedU64 };
/* How its values lie. */
enum class Values { Real, Split, Interleaved, RealFloat, InterleavedFloat };

const char* kindName(Kind k) {
    switch (k) {
        case Kind::ColumnMajor: return "column_major";
        case Kind::RowMajor: return "row_major";
        case Kind::Strided: return "strided";
        case Kind::Compressed32: return "compressed_int32";
        case Kind::CompressedU64: return "compressed_uint64";
    }
    return "";
}
const char* valuesName(Values v) {
    switch (v) {
        case Values::Real: return "real";
        case Values::Split: return "split_complex";
        case Values::Interleaved: return "interleaved_complex";
        case Values::RealFloat: return "real_float";
        case Values::InterleavedFloat: return "interleaved_complex_float";
    }
    return "";
}
bool isComplex(Values v) { return v == Values::Split || v == Values::Interleaved || v == Values::InterleavedFloat; }
bool isFloat(Values v) { return v == Values::RealFloat || v == Values::InterleavedFloat; }

/* A held in the row's layout and value type */
template <typename Real, typename Index>
HeldA<Real, Index> heldAs(const DenseMatrix& A, Kind kind, Values values) {
    const HeldLayout layouts[] = {HeldLayout::ColumnMajor, HeldLayout::RowMajor, HeldLayout::Strided,
                                  HeldLayout::Compressed, HeldLayout::Compressed};
    return holdA<Real, Index>(A, layouts[static_cast<int>(kind)], isComplex(values),
                              values == Values::Interleaved || values == Values::InterleavedFloat);
}

/* One part of B as the definition gives it: for each major of the range,
   its stored minors in order, those inside made local. */
struct Expected {
    std::vector<std::int64_t> starts{0}, indices;
    std::vector<std::complex<double>> values;
};

void expectedParts(const DenseMatrix& B, Order order, Range major, Range inside, Expected& in, Expected& out) {
    for (std::int64_t m = major.first; m < major.last; ++m) {
        for (std::int64_t minor = 0; minor < B.rows; ++minor) {
            const std::size_t q = order == Order::Columns ? B.at(minor, m) : B.at(m, minor);
            if (!B.stored[q]) {
                continue;
            }
            const bool isIn = minor >= inside.first && minor < inside.last;
            Expected& part = isIn ? in : out;
            part.indices.push_back(isIn ? minor - inside.first : minor);
            part.values.push_back(B.values[q]);
        }
        in.starts.push_back(static_cast<std::int64_t>(in.indices.size()));
        out.starts.push_back(static_cast<std::int64_t>(out.indices.size()));
    }
}

/* A part of B as the core writes it, with a guard value past its end. */
template <typename Index, typename Real>
struct OwnedPart {
    static constexpr Real kGuard = Real(-1.5e30);
    std::vector<Index> starts, indices;
    std::vector<Real> re, im, pairs;
    bool complex, interleaved;

    OwnedPart(std::int64_t majors, std::int64_t entries, bool isComplex, bool isInterleaved)
        : starts(static_cast<std::size_t>(majors + 1), Index(123)), indices(static_cast<std::size_t>(entries)),
          re(static_cast<std::size_t>(entries) + 1, kGuard), im(static_cast<std::size_t>(entries) + 1, kGuard),
          pairs(2 * static_cast<std::size_t>(entries) + 1, kGuard), complex(isComplex), interleaved(isInterleaved) {}

    CompressedTarget<Index, Real> target() {
        CompressedTarget<Index, Real> t;
        t.starts = starts.data();
        t.indices = indices.data();
        if (complex && interleaved) {
            t.values = {pairs.data(), pairs.data() + 1, 2};
        } else {
            t.values = {re.data(), complex ? im.data() : nullptr, 1};
        }
        return t;
    }
    Real realAt(std::size_t e) const { return complex && interleaved ? pairs[2 * e] : re[e]; }
    Real imagAt(std::size_t e) const { return complex && interleaved ? pairs[2 * e + 1] : complex ? im[e] : Real(0); }
    bool guardsIntact() const {
        return re.back() == kGuard && im.back() == kGuard && pairs.back() == kGuard;
    }
};

template <typename Real>
bool sameBits(Real a, Real b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

template <typename Index, typename Real>
::testing::AssertionResult matches(const Expected& want, const OwnedPart<Index, Real>& got, bool complex) {
    if (got.starts.size() != want.starts.size()) {
        return ::testing::AssertionFailure() << "starts: " << got.starts.size() << " values, expected " << want.starts.size();
    }
    for (std::size_t i = 0; i < want.starts.size(); ++i) {
        if (static_cast<std::int64_t>(got.starts[i]) != want.starts[i]) {
            return ::testing::AssertionFailure() << "starts[" << i << "] = " << got.starts[i] << ", expected " << want.starts[i];
        }
    }
    if (got.indices.size() != want.indices.size()) {
        return ::testing::AssertionFailure() << got.indices.size() << " entries, expected " << want.indices.size();
    }
    for (std::size_t e = 0; e < want.indices.size(); ++e) {
        /* what the core read from A, in A's own precision */
        const Real re = got.realAt(e), im = got.imagAt(e);
        const Real wantRe = static_cast<Real>(want.values[e].real()), wantIm = static_cast<Real>(want.values[e].imag());
        if (static_cast<std::int64_t>(got.indices[e]) != want.indices[e] || !sameBits(re, wantRe) ||
            (complex && !sameBits(im, wantIm))) {
            return ::testing::AssertionFailure() << "entry " << e << ": (" << got.indices[e] << ", " << re << ", " << im
                                                 << "), expected (" << want.indices[e] << ", " << wantRe << ", "
                                                 << wantIm << ")";
        }
    }
    if (!got.guardsIntact()) {
        return ::testing::AssertionFailure() << "written past the part's last entry";
    }
    return ::testing::AssertionSuccess();
}

/* M, p, k, n, sparse */
using Shape = std::tuple<int, int, int, int, bool>;
/* shape, A's kind, its values, B's order */
using CoreCase = std::tuple<Shape, Kind, Values, Order>;

class CoreMatchesDefinition : public ::testing::TestWithParam<CoreCase> {
protected:
    template <typename Real, typename Index>
    void check() {
        const auto [shape, kind, values, order] = GetParam();
        const auto [M, p, k, n, sparse] = shape;
        const DenseMatrix A = awkwardMatrix(M, (2 * p + 1) * M, sparse, static_cast<unsigned>(M * 131 + p * 17 + k + n));
        const DenseMatrix B = bandedByDefinition(A, sparse, n, k);
        const HeldA<Real, Index> a = heldAs<Real, Index>(A, kind, values);
        const Geometry g = bandGeometryOf(A.rows, A.cols, n, k);
        const auto S = subblocks2Strip(a.view, g, order);
        const bool complex = isComplex(values);
        const std::int64_t D = g.D;

        /* all of B, then ranges at scalar boundaries: heads and tails of block
           columns, one major, none; inside parts that straddle blocks */
        const std::vector<std::pair<Range, Range>> pieces = {
            {{0, D}, {0, D}},
            {{1, D - 1 > 1 ? D - 1 : 1}, {0, D}},
            {{M / 2, std::min<std::int64_t>(D, 2 * M + 1)}, {M / 2 + 1, std::min<std::int64_t>(D, 3 * M - 1)}},
            {{D / 3, D / 3 + 1}, {D / 3, D / 3 + 1}},
            {{D / 2, D}, {D / 2, D}},
            {{0, D}, {D / 4, (3 * D) / 4}},
            {{D, D}, {0, 0}},
        };
        for (const auto& [major, inside] : pieces) {
            Expected wantIn, wantOut;
            expectedParts(B, order, major, inside, wantIn, wantOut);
            const Layout layout = layOutBanded(S, major, inside);
            const std::string where = "majors " + std::to_string(major.first) + ".." + std::to_string(major.last) +
                                      ", inside " + std::to_string(inside.first) + ".." + std::to_string(inside.last);
            ASSERT_EQ(layout.entries, static_cast<std::int64_t>(wantIn.indices.size() + wantOut.indices.size())) << where;
            ASSERT_EQ(layout.insideEntries, static_cast<std::int64_t>(wantIn.indices.size())) << where;
            for (const int threads : {1, 3, 64}) {
                OwnedPart<std::int64_t, Real> in(major.size(), layout.insideEntries, complex, true);
                OwnedPart<std::int64_t, Real> out(major.size(), layout.outsideEntries(), complex, false);
                strip2BandedSparse(S, layout, in.target(), out.target(), threads);
                EXPECT_TRUE(matches(wantIn, in, complex)) << where << ", inside, threads " << threads;
                EXPECT_TRUE(matches(wantOut, out, complex)) << where << ", outside, threads " << threads;
            }
        }
    }
};

TEST_P(CoreMatchesDefinition, EveryRangeIsItsSliceOfB) {
    const Values values = std::get<2>(GetParam());
    const Kind kind = std::get<1>(GetParam());
    if (isFloat(values)) {
        kind == Kind::CompressedU64 ? check<float, std::uint64_t>() : check<float, int>();
    } else {
        kind == Kind::CompressedU64 ? check<double, std::uint64_t>() : check<double, int>();
    }
}

std::string coreCaseName(const ::testing::TestParamInfo<CoreCase>& row) {
    const auto [shape, kind, values, order] = row.param;
    const auto [M, p, k, n, sparse] = shape;
    return "M" + std::to_string(M) + "_p" + std::to_string(p) + "_k" + std::to_string(k) + "_n" + std::to_string(n) +
           (sparse ? "_sparse_" : "_full_") + kindName(kind) + "_" + valuesName(values) +
           (order == Order::Columns ? "_columns" : "_rows");
}

/* K < p, k far beyond 4n, n = 0 (B = A_0), p = 0, one-element blocks; a
   full view stores every element, a compressed one some or all */
const std::vector<Shape> kFullShapes = {Shape{3, 2, 1, 2, false}, Shape{2, 3, 1000000000, 1, false},
                                        Shape{4, 1, 1, 0, false}, Shape{1, 0, 5, 3, false}, Shape{1, 3, 3, 2, false}};
const std::vector<Shape> kAllShapes = {Shape{3, 2, 1, 2, false}, Shape{3, 2, 1, 2, true}, Shape{2, 3, 1000000000, 1, true},
                                       Shape{4, 1, 1, 0, true}, Shape{1, 0, 5, 3, false}, Shape{1, 3, 3, 2, true}};

INSTANTIATE_TEST_SUITE_P(FullA, CoreMatchesDefinition,
                         ::testing::Combine(::testing::ValuesIn(kFullShapes), ::testing::Values(Kind::ColumnMajor, Kind::RowMajor, Kind::Strided),
                                            ::testing::Values(Values::Real, Values::Interleaved, Values::RealFloat),
                                            ::testing::Values(Order::Columns, Order::Rows)),
                         coreCaseName);
INSTANTIATE_TEST_SUITE_P(CompressedA, CoreMatchesDefinition,
                         ::testing::Combine(::testing::ValuesIn(kAllShapes), ::testing::Values(Kind::Compressed32, Kind::CompressedU64),
                                            ::testing::Values(Values::Real, Values::Split, Values::InterleavedFloat),
                                            ::testing::Values(Order::Columns, Order::Rows)),
                         coreCaseName);

TEST(Core, WorkedExampleByColumnsAndByRows) {
    /* A = [a b c] = [1 2 3], n = 1, k = 1: tridiagonal, 2 on the diagonal */
    const double data[] = {1, 2, 3};
    const auto A = columnMajorView<double>(1, 3, realValues(data));
    const Geometry g = bandGeometryOf(1, 3, 1, 1);
    struct Row { Order order; std::vector<double> values; };
    for (const Row& row : {Row{Order::Columns, {2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2}},
                           Row{Order::Rows, {2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2}}}) {
        const auto S = subblocks2Strip(A, g, row.order);
        const Layout layout = layOutBanded(S);
        ASSERT_EQ(layout.entries, 13);
        std::vector<int> starts(6), indices(13);
        std::vector<double> values(13);
        strip2BandedSparse(S, layout, CompressedTarget<int, double>{starts.data(), indices.data(), realTarget(values.data())});
        EXPECT_EQ(starts, (std::vector<int>{0, 2, 5, 8, 11, 13}));
        EXPECT_EQ(indices, (std::vector<int>{0, 1, 0, 1, 2, 1, 2, 3, 2, 3, 4, 3, 4}));
        EXPECT_EQ(values, row.values);
    }
}

TEST(Core, GeometryIsSixtyFourBitAndKIsWhatBCanShow) {
    /* once 32-bit: L + K - c wrapped for n = 536870911 */
    const Geometry big = bandGeometry(1, 10, 536870911, 10);
    EXPECT_EQ(big.L, 2147483645);
    EXPECT_EQ(big.last(0), 21);
    EXPECT_EQ(big.first(0), 10);
    EXPECT_EQ(big.last(big.L - 1), 11);
    EXPECT_EQ(bandGeometry(1, 50000000, 0, 1000000000).K, 0);
    EXPECT_EQ(bandGeometry(3, 2000, 2, 2000).K, 8);
    EXPECT_EQ(bandGeometry(3, 4, 2, 2000).K, 4);
    EXPECT_EQ(bandGeometry(3, 1, std::int64_t{1} << 40, 1).D, 3 * ((std::int64_t{1} << 42) + 1));
}

TEST(Core, GeometryTakesNThenKAsBandtileDoes) {
    const Geometry g = bandGeometryOf(2, 14, 5, 1);
    EXPECT_EQ(g.n, 5);
    EXPECT_EQ(g.K, 1);
    const Geometry h = bandGeometry(2, 3, 0, 2);
    EXPECT_EQ(h.n, 0);
    EXPECT_EQ(h.L, 1);
    EXPECT_EQ(h.K, 0);  /* what one block row can show, not k */
}

/* A's size that is no A, with what the core says of it */
struct BadShape {
    const char* name;
    std::int64_t rows, cols;
    const char* message;
};
class CoreBadShape : public ::testing::TestWithParam<BadShape> {};
TEST_P(CoreBadShape, IsRefusedWithItsReason) {
    const BadShape& r = GetParam();
    try {
        bandGeometryOf(r.rows, r.cols, 1, 1);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), r.message);
    }
}
constexpr const char* kNoRows = "bandtile: A has no rows, so no block size";
constexpr const char* kNotOdd = "bandtile: A's columns must be an odd multiple of its rows";
INSTANTIATE_TEST_SUITE_P(Table, CoreBadShape,
                         ::testing::Values(BadShape{"no_rows", 0, 3, kNoRows}, BadShape{"empty", 0, 0, kNoRows},
                                           BadShape{"negative_rows", -1, 3, kNoRows},
                                           BadShape{"even_block_count", 2, 4, kNotOdd},
                                           BadShape{"not_a_multiple", 2, 5, kNotOdd},
                                           BadShape{"no_columns", 2, 0, kNotOdd},
                                           BadShape{"negative_columns", 2, -6, kNotOdd}),
                         [](const ::testing::TestParamInfo<BadShape>& i) { return std::string(i.param.name); });

TEST(Core, ArgumentsTheCoreCannotTakeAreErrors) {
    EXPECT_THROW(bandGeometry(0, 0, 0, 0), std::invalid_argument);
    EXPECT_THROW(bandGeometry(1, -1, 0, 0), std::invalid_argument);
    EXPECT_THROW(bandGeometry(1, 0, -1, 0), std::invalid_argument);
    EXPECT_THROW(bandGeometry(1, 0, 0, -1), std::invalid_argument);
    EXPECT_THROW(bandGeometry(2, 0, std::numeric_limits<std::int64_t>::max() / 8 + 1, 0), std::overflow_error);
    EXPECT_THROW(bandGeometry(std::int64_t{1} << 40, std::int64_t{1} << 30, 0, 0), std::overflow_error);

    const double data[6] = {};
    const auto A = columnMajorView<double>(2, 6, realValues(data));
    EXPECT_THROW(subblocks2Strip(A, bandGeometry(2, 2, 0, 0)), std::invalid_argument);  /* A is not that shape */
    const auto S = subblocks2Strip(A, bandGeometry(2, 1, 1, 1));
    EXPECT_THROW(layOutBanded(S, Range{0, 11}, Range{0, 10}), std::invalid_argument);
    EXPECT_THROW(layOutBanded(S, Range{3, 2}, Range{0, 10}), std::invalid_argument);
    const Layout layout = layOutBanded(S);
    std::vector<double> re(static_cast<std::size_t>(layout.entries));
    std::vector<int> starts(11), rows(re.size());
    /* no values to write to, and a layout of another strip */
    EXPECT_THROW(strip2BandedSparse(S, layout, CompressedTarget<int, double>{starts.data(), rows.data(), {}}),
                 std::invalid_argument);
    const auto other = subblocks2Strip(A, bandGeometry(2, 1, 1, 0));
    EXPECT_THROW(strip2BandedSparse(other, layout, CompressedTarget<int, double>{starts.data(), rows.data(), realTarget(re.data())}),
                 std::invalid_argument);

    const double pairs[12] = {};
    const auto C = columnMajorView<double>(2, 6, ValuesIn<double>{pairs, pairs + 1, 2});
    const auto complexStrip = subblocks2Strip(C, bandGeometry(2, 1, 1, 1));
    EXPECT_THROW(strip2BandedSparse(complexStrip, layOutBanded(complexStrip),
                                    CompressedTarget<int, double>{starts.data(), rows.data(), realTarget(re.data())}),
                 std::invalid_argument);
}

/* compressed columns no matrix can have, and ones a caller must sort first */
TEST(Core, MalformedOrUnsortedCompressedAIsRefused) {
    struct Row {
        const char* behaviour;
        std::vector<std::int64_t> starts, rows;
        Storage storage;
        std::int64_t capacity = -1;  /* what the arrays hold; -1: rows.size() */
    };
    const std::vector<Row> rows = {
        {"sorted", {0, 1, 2, 2, 3, 3, 3}, {0, 1, 0}, Storage::Sorted},
        {"row_beyond_M", {0, 1, 1, 1, 1, 1, 1}, {7}, Storage::Malformed},
        {"negative_row", {0, 1, 1, 1, 1, 1, 1}, {-1}, Storage::Malformed},
        {"starts_falling", {0, 2, 1, 2, 2, 2, 2}, {0, 1}, Storage::Malformed},
        {"start_past_the_stored_count", {0, 5, 1, 1, 1, 1, 1}, {0}, Storage::Malformed},
        {"first_start_not_zero", {1, 1, 1, 1, 1, 1, 1}, {0}, Storage::Malformed},
        {"rows_out_of_order", {0, 2, 2, 2, 2, 2, 2}, {1, 0}, Storage::Unsorted},
        {"row_stored_twice", {0, 0, 0, 2, 2, 2, 2}, {1, 1}, Storage::Unsorted},
        /* the arrays hold only rows.size() positions: a read past them is
           what the sanitizers catch */
        {"stored_count_past_the_capacity", {0, 0, 0, 0, 0, 0, 4}, {0}, Storage::Malformed},
        {"a_middle_start_past_the_capacity", {0, 1, 9, 9, 9, 9, 9}, {0, 1}, Storage::Malformed},
        {"capacity_beyond_the_stored_count", {0, 1, 1, 1, 1, 1, 1}, {1, 9, 9}, Storage::Sorted},
        {"capacity_told_smaller_than_the_rows", {0, 1, 2, 2, 2, 2, 2}, {0, 1}, Storage::Malformed, 1},
    };
    const double values[8] = {};
    for (const Row& row : rows) {
        const std::int64_t capacity = row.capacity >= 0 ? row.capacity : static_cast<std::int64_t>(row.rows.size());
        const auto A = compressedColumnsView<double, std::int64_t>(2, 6, row.starts.data(), row.rows.data(),
                                                                  realValues(values), capacity);
        const Geometry g = bandGeometry(2, 1, 1, 1);
        EXPECT_EQ(inspectColumns(A, g), row.storage) << row.behaviour;
        EXPECT_EQ(wellFormed(A), row.storage != Storage::Malformed) << row.behaviour;
        EXPECT_EQ(inspectColumns(A), row.storage) << row.behaviour;
        for (const Order order : {Order::Columns, Order::Rows}) {
            if (row.storage == Storage::Sorted) {
                EXPECT_NO_THROW(subblocks2Strip(A, g, order)) << row.behaviour;
            } else {
                EXPECT_THROW(subblocks2Strip(A, g, order), std::invalid_argument) << row.behaviour;
                /* told what an inspection found, it refuses the same */
                EXPECT_THROW(subblocks2Strip(A, g, order, row.storage), std::invalid_argument) << row.behaviour;
            }
        }
    }
}

/* B's order and entries beyond 32 bits: counted exactly without B, ranges
   of it filled with 64-bit indices, a 32-bit index type refused before
   anything is written */
TEST(Core, BeyondThirtyTwoBitsCountsExactlyAndFillsRanges) {
    /* M = 2, p = 3, only A_3 stores: one entry per block column it reaches */
    const std::vector<std::int64_t> starts = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const std::vector<std::int64_t> rows = {1};
    const double values[1] = {5.0};
    const auto A = compressedColumnsView<double, std::int64_t>(2, 14, starts.data(), rows.data(), realValues(values), 1);
    const Geometry g = bandGeometryOf(2, 14, 536870911, 3);
    ASSERT_EQ(g.D, 4294967290);  /* beyond 2^32 columns */
    for (const Order order : {Order::Columns, Order::Rows}) {
        const auto S = subblocks2Strip(A, g, order);
        const Layout all = layOutBanded(S);
        EXPECT_EQ(all.entries, g.L - 3);
        EXPECT_FALSE(indexFits<std::int32_t>(all));
        EXPECT_TRUE(indexFits<std::int64_t>(all));
        std::vector<std::int32_t> starts32(1, 77);
        EXPECT_THROW(strip2BandedSparse(S, all, CompressedTarget<std::int32_t, double>{starts32.data(), nullptr, {}}),
                     std::overflow_error);
        EXPECT_EQ(starts32[0], 77);

        /* the last 10 majors, the inside part the last 5 minors */
        const Range major{g.D - 10, g.D}, inside{g.D - 5, g.D};
        const Layout tail = layOutBanded(S, major, inside);
        std::vector<std::int64_t> inStarts(11), inIdx(static_cast<std::size_t>(tail.insideEntries)),
            outStarts(11), outIdx(static_cast<std::size_t>(tail.outsideEntries()));
        std::vector<double> inRe(inIdx.size()), outRe(outIdx.size());
        strip2BandedSparse(S, tail, CompressedTarget<std::int64_t, double>{inStarts.data(), inIdx.data(), realTarget(inRe.data())},
                           CompressedTarget<std::int64_t, double>{outStarts.data(), outIdx.data(), realTarget(outRe.data())}, 4);
        /* A_3 at block (r, r+3) stores its (1, 1) alone. By columns: column
           2c+1 holds B(2(c-3)+1, 2c+1); by rows: row 2r+1 holds
           B(2r+1, 2(r+3)+1) */
        std::vector<std::int64_t> globalIdx;
        for (std::int64_t m = major.first; m < major.last; ++m) {
            const std::int64_t c = m / 2;
            if (order == Order::Columns && m % 2 == 1 && c >= 3) {
                globalIdx.push_back(2 * (c - 3) + 1);
            }
            if (order == Order::Rows && m % 2 == 1 && c + 3 < g.L) {
                globalIdx.push_back(2 * (c + 3) + 1);
            }
        }
        std::vector<std::int64_t> got;
        for (const std::int64_t i : inIdx) {
            got.push_back(i + inside.first);
        }
        got.insert(got.end(), outIdx.begin(), outIdx.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, globalIdx);
        EXPECT_EQ(inStarts.back() + outStarts.back(), tail.entries);
    }
}

TEST(Core, EntriesBeyondSixtyFourBitsAreAnError) {
    /* a full A of 2^20-row blocks and n = 2^40: L^2 M^2 passes 2^63 */
    const std::int64_t M = std::int64_t{1} << 20;
    const double one = 1.0;
    const auto A = fullView<double>(M, M, realValues(&one), 0, 0);  /* every element reads the same value */
    const Geometry g = bandGeometry(M, 0, std::int64_t{1} << 40, 0);
    const auto S = subblocks2Strip(A, g);
    EXPECT_THROW(layOutBanded(S), std::overflow_error);
}

TEST(Core, AnyThreadCountGivesTheSameBitsAsOne) {
    const DenseMatrix A = awkwardMatrix(4, 36, true, 99);
    const HeldA<double, std::int64_t> a = heldAs<double, std::int64_t>(A, Kind::Compressed32, Values::Split);
    for (const Order order : {Order::Columns, Order::Rows}) {
        const auto S = subblocks2Strip(a.view, bandGeometryOf(4, 36, 3, 3), order);
        const Layout layout = layOutBanded(S);
        OwnedPart<std::uint64_t, double> serial(S.geometry().D, layout.entries, true, false);
        strip2BandedSparse(S, layout, serial.target(), {}, 1);
        for (int threads = 2; threads <= 15; ++threads) {
            OwnedPart<std::uint64_t, double> parallel(S.geometry().D, layout.entries, true, false);
            strip2BandedSparse(S, layout, parallel.target(), {}, threads);
            EXPECT_EQ(parallel.starts, serial.starts) << threads;
            EXPECT_EQ(parallel.indices, serial.indices) << threads;
            EXPECT_EQ(std::memcmp(parallel.re.data(), serial.re.data(), serial.re.size() * sizeof(double)), 0) << threads;
            EXPECT_EQ(std::memcmp(parallel.im.data(), serial.im.data(), serial.im.size() * sizeof(double)), 0) << threads;
        }
    }
}

/* A fill by segments (forced here on small matrices by a policy that
   always cuts): B as its definition, any range of majors, B's columns or
   rows, full and compressed A, real and complex, the same bits as one
   thread for every thread count. */
TEST(Core, AFillBySegmentsIsBAndTheSameBitsAsOneThread) {
    struct Row { std::int64_t M; int p, k, n; bool sparse; Kind kind; Values values; };
    const detail::SegmentPolicy always{0.0, 64.0};
    for (const Row r : {Row{9, 2, 2, 2, true, Kind::Compressed32, Values::Real},
                        Row{9, 2, 1, 3, true, Kind::CompressedU64, Values::Split},
                        Row{7, 1, 1, 4, false, Kind::ColumnMajor, Values::Interleaved},
                        Row{6, 3, 3, 1, false, Kind::Strided, Values::RealFloat},
                        Row{40, 0, 0, 0, true, Kind::Compressed32, Values::Real}}) {
        const std::int64_t N = (2 * r.p + 1) * r.M;
        const DenseMatrix A = awkwardMatrix(r.M, N, r.sparse, static_cast<unsigned>(r.M + r.n));
        const DenseMatrix B = bandedByDefinition(A, r.sparse, r.n, r.k);
        const bool complex = isComplex(r.values), interleaved = r.values == Values::Interleaved;
        const auto check = [&](const auto& a) {
            for (const Order order : {Order::Columns, Order::Rows}) {
                const auto S = subblocks2Strip(a.view, bandGeometryOf(r.M, N, r.n, r.k), order);
                const std::int64_t D = S.geometry().D;
                for (const Range majors : {Range{0, D}, Range{r.M / 2, D - r.M / 3}}) {
                    const std::string where = std::string(kindName(r.kind)) + " " + valuesName(r.values) + " M " +
                                              std::to_string(r.M) + (order == Order::Rows ? " rows" : " columns") +
                                              " from " + std::to_string(majors.first);
                    const Layout layout = layOutBanded(S, majors, Range{0, D});
                    ASSERT_FALSE(detail::planSegments(S, layout, 3, always).empty()) << where;
                    Expected want, none;
                    expectedParts(B, order, majors, Range{0, D}, want, none);
                    using Real = std::decay_t<decltype(a.re[0])>;
                    OwnedPart<std::int32_t, Real> serial(majors.size(), layout.entries, complex, interleaved);
                    strip2BandedSparse(S, layout, serial.target(), {}, 1);
                    EXPECT_TRUE(matches(want, serial, complex)) << where;
                    for (const int threads : {2, 3, 7}) {
                        OwnedPart<std::int32_t, Real> part(majors.size(), layout.entries, complex, interleaved);
                        detail::fillBanded(S, layout, part.target(), {}, threads, always);
                        EXPECT_TRUE(matches(want, part, complex)) << where << ", threads " << threads;
                        EXPECT_EQ(part.starts, serial.starts) << where << ", threads " << threads;
                        EXPECT_EQ(part.indices, serial.indices) << where << ", threads " << threads;
                        EXPECT_EQ(std::memcmp(part.re.data(), serial.re.data(), serial.re.size() * sizeof(Real)), 0);
                        EXPECT_EQ(std::memcmp(part.pairs.data(), serial.pairs.data(), serial.pairs.size() * sizeof(Real)), 0);
                    }
                }
            }
        };
        if (isFloat(r.values)) {
            check(heldAs<float, std::int64_t>(A, r.kind, r.values));
        } else if (r.kind == Kind::CompressedU64) {
            check(heldAs<double, std::uint64_t>(A, r.kind, r.values));
        } else {
            check(heldAs<double, int>(A, r.kind, r.values));
        }
    }
}

/* The segments cover the layout's majors once each, lie each in one block
   column, come segment by segment across the block columns, and are cut at
   about equal cost; a fill that keeps minors apart, runs on one thread or
   reads a small strip has none. */
TEST(Core, SegmentsCoverTheRangeOnceInTheirOrder) {
    const DenseMatrix A = awkwardMatrix(30, 90, true, 5);
    const HeldA<double, int> a = heldAs<double, int>(A, Kind::Compressed32, Values::Real);
    const auto S = subblocks2Strip(a.view, bandGeometryOf(30, 90, 3, 1));
    const std::int64_t D = S.geometry().D, M = 30;
    const detail::SegmentPolicy always{0.0, 64.0};
    for (const Range majors : {Range{0, D}, Range{7, D - 11}, Range{31, 58}}) {
        const Layout layout = layOutBanded(S, majors, Range{0, D});
        const auto segments = detail::planSegments(S, layout, 4, always);
        ASSERT_FALSE(segments.empty());
        std::vector<int> covered(static_cast<std::size_t>(D), 0);
        std::int64_t widest = 0;  /* the dearest single major */
        for (std::int64_t m = majors.first; m < majors.last; ++m) {
            widest = std::max(widest, layOutBanded(S, Range{m, m + 1}, Range{0, D}).entries);
        }
        /* a segment's block column and inner majors j0 .. j1-1 */
        struct Cut {
            std::int64_t c, j0, j1;
        };
        const auto cutOf = [M](const detail::MajorRange& r) {
            const std::int64_t c = r.first / M;
            return Cut{c, r.first - c * M, r.last - c * M};
        };
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const Cut s = cutOf(segments[i]);
            ASSERT_LT(s.j0, s.j1);
            ASSERT_LE(s.j1, M);
            for (std::int64_t m = s.c * M + s.j0; m < s.c * M + s.j1; ++m) {
                ++covered[static_cast<std::size_t>(m)];
            }
            if (i > 0 && cutOf(segments[i - 1]).j0 != s.j0) {
                EXPECT_GE(s.j0, cutOf(segments[i - 1]).j1) << "segment " << i << " comes before all of the previous cut";
            }
            EXPECT_EQ(detail::entriesBeforeMajor(S, detail::rowEntryPrefix(S), s.c * M + s.j0),
                      layOutBanded(S, Range{0, s.c * M + s.j0}, Range{0, D}).entries);
            EXPECT_EQ(segments[i].entries, layOutBanded(S, Range{majors.first, segments[i].first}, Range{0, D}).entries)
                << "segment " << i << "'s offset";
        }
        for (std::int64_t m = 0; m < D; ++m) {
            EXPECT_EQ(covered[static_cast<std::size_t>(m)], m >= majors.first && m < majors.last ? 1 : 0) << m;
        }
        /* an interior block column's segments: about equal cost */
        std::vector<std::int64_t> costs;
        for (const detail::MajorRange& r : segments) {
            const Cut s = cutOf(r);
            if (s.c == 3 && s.j1 - s.j0 > 0) {
                const Layout own = layOutBanded(S, Range{s.c * M + s.j0, s.c * M + s.j1}, Range{0, D});
                costs.push_back(own.entries + detail::kMajorCost * own.major.size());
            }
        }
        if (majors.first == 0 && costs.size() > 1) {
            const auto [low, high] = std::minmax_element(costs.begin(), costs.end());
            EXPECT_LE(*high - *low, 2 * (widest + detail::kMajorCost)) << "segments of one block column";
        }
    }
    const Layout all = layOutBanded(S);
    EXPECT_TRUE(detail::planSegments(S, all, 1, always).empty());
    EXPECT_TRUE(detail::planSegments(S, all, 8).empty()) << "a strip of a few KB stays cached";
    EXPECT_TRUE(detail::planSegments(S, layOutBanded(S, Range{0, D}, Range{0, D / 2}), 8, always).empty());
}

/* Only A_0 stores anything: the empty strip block rows are passed by, and B
   is still exactly its definition. */
TEST(Core, BlockRowsThatStoreNothingArePassedBy) {
    DenseMatrix A(2, 26);  /* p = 6 */
    A.set(0, 12, {1.5, 0.0});
    A.set(1, 12, {0.0, 0.0});  /* a stored zero stays stored */
    A.set(1, 13, {-3.0, 0.0});
    const DenseMatrix B = bandedByDefinition(A, true, 2, 6);
    const HeldA<double, int> a = heldAs<double, int>(A, Kind::Compressed32, Values::Real);
    for (const Order order : {Order::Columns, Order::Rows}) {
        const auto S = subblocks2Strip(a.view, bandGeometryOf(2, 26, 2, 6), order);
        const Range all{0, S.geometry().D};
        Expected want, none;
        expectedParts(B, order, all, all, want, none);
        for (const int threads : {1, 3}) {
            const Layout layout = layOutBanded(S);
            OwnedPart<int, double> part(all.size(), layout.entries, false, false);
            strip2BandedSparse(S, layout, part.target(), {}, threads);
            EXPECT_TRUE(matches(want, part, false)) << threads;
        }
    }
}

TEST(RunInParallel, EveryPartRunsOnceAndAWorkersExceptionReachesTheCaller) {
    std::vector<std::atomic<int>> ran(9);
    EXPECT_THROW(detail::runInParallel(9,
                                       [&](std::size_t i) {
                                           ++ran[i];
                                           if (i == 5) {
                                               throw std::runtime_error("part 5");
                                           }
                                       }),
                 std::runtime_error);
    for (std::size_t i = 0; i < ran.size(); ++i) {
        EXPECT_EQ(ran[i].load(), 1) << i;
    }
}

/* more parts than threads: each part still runs once, on no more threads
   than asked for, and of two failures the one of the earlier part is the
   one rethrown, whichever thread met it first */
TEST(RunInParallel, PartsAreSharedByTheThreadsAskedForAndTheFirstFailureInOrderIsRethrown) {
    std::vector<std::atomic<int>> ran(40);
    std::mutex guard;
    std::set<std::thread::id> seen;
    try {
        detail::runInParallel(ran.size(), 3, [&](std::size_t i) {
            ++ran[i];
            {
                const std::lock_guard<std::mutex> lock(guard);
                seen.insert(std::this_thread::get_id());
            }
            if (i == 31 || i == 7) {
                throw std::runtime_error("part " + std::to_string(i));
            }
        });
        ADD_FAILURE() << "no failure reached the caller";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "part 7");
    }
    for (std::size_t i = 0; i < ran.size(); ++i) {
        EXPECT_EQ(ran[i].load(), 1) << i;
    }
    EXPECT_GE(seen.size(), 1u);
    EXPECT_LE(seen.size(), 3u);
}

/* the pieces a fill is split into: contiguous, in order, their offsets the
   entries before them, none much dearer than its share */
TEST(SplitMajors, PiecesAreContiguousBalancedAndStartAtTheirOffsets) {
    struct Row { std::int64_t M, p, k, n; int parts; };
    for (const Row r : {Row{1, 3, 3, 1, 2}, Row{2, 5, 5, 2, 3}, Row{1, 0, 0, 0, 8}, Row{3, 2, 1, 4, 17},
                        Row{50, 1, 1, 0, 15}, Row{1, 8, 8, 40, 15}}) {
        const std::int64_t N = (2 * r.p + 1) * r.M;
        std::vector<double> data(static_cast<std::size_t>(r.M * N), 1.0);
        const auto A = columnMajorView<double>(r.M, N, realValues(static_cast<const double*>(data.data())));
        const auto S = subblocks2Strip(A, bandGeometry(r.M, r.p, r.n, r.k));
        const Layout layout = layOutBanded(S);
        const auto pieces = detail::splitMajors(S, layout, r.parts);
        ASSERT_FALSE(pieces.empty());
        EXPECT_LE(pieces.size(), static_cast<std::size_t>(r.parts));
        EXPECT_EQ(pieces.front().first, 0);
        EXPECT_EQ(pieces.back().last, layout.major.last);
        const double share = static_cast<double>(layout.entries + detail::kMajorCost * layout.major.size()) / r.parts;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_LT(pieces[i].first, pieces[i].last);
            EXPECT_EQ(pieces[i].entries, layOutBanded(S, Range{0, pieces[i].first}, layout.inside).entries);
            if (i > 0) {
                EXPECT_EQ(pieces[i].first, pieces[i - 1].last);
            }
            const Layout own = layOutBanded(S, Range{pieces[i].first, pieces[i].last}, layout.inside);
            /* one major's cost over its share at most: the split is made at majors */
            const double cost = static_cast<double>(own.entries + detail::kMajorCost * own.major.size());
            EXPECT_LE(cost, share + static_cast<double>(S.geometry().T * r.M + detail::kMajorCost) + 1.0)
                << "piece " << i << " of M " << r.M << " n " << r.n;
        }
    }
}

/* the same for a compressed A whose columns store very different counts,
   for B's columns and rows, and for a range of majors that starts and ends
   inside block columns: the end of a range is found inside a block column */
TEST(SplitMajors, CompressedStripsAndRangesSplitAtTheirOffsets) {
    struct Row { std::int64_t M, p, k, n; int parts; unsigned seed; };
    for (const Row r : {Row{7, 2, 2, 3, 5, 1u}, Row{40, 1, 1, 2, 15, 2u}, Row{3, 4, 2, 6, 9, 3u},
                        Row{60, 1, 1, 0, 15, 4u}}) {
        const std::int64_t N = (2 * r.p + 1) * r.M;
        const DenseMatrix dense = awkwardMatrix(r.M, N, true, r.seed);
        const HeldA<double, int> a = heldAs<double, int>(dense, Kind::Compressed32, Values::Real);
        for (const Order order : {Order::Columns, Order::Rows}) {
            const auto S = subblocks2Strip(a.view, bandGeometry(r.M, r.p, r.n, r.k), order);
            const std::int64_t D = S.geometry().D;
            for (const Range majors : {Range{0, D}, Range{r.M / 2, D - r.M / 3 - 1}}) {
                const Layout layout = layOutBanded(S, majors, Range{0, D});
                const auto pieces = detail::splitMajors(S, layout, r.parts);
                ASSERT_FALSE(pieces.empty());
                EXPECT_LE(pieces.size(), static_cast<std::size_t>(r.parts));
                EXPECT_EQ(pieces.front().first, majors.first);
                EXPECT_EQ(pieces.back().last, majors.last);
                /* never more pieces than majors */
                const std::int64_t used = std::min<std::int64_t>(r.parts, layout.major.size());
                const double share =
                    static_cast<double>(layout.entries + detail::kMajorCost * layout.major.size()) / used;
                std::int64_t widest = 0;  /* the dearest single major */
                for (std::int64_t m = majors.first; m < majors.last; ++m) {
                    widest = std::max(widest, layOutBanded(S, Range{m, m + 1}, Range{0, D}).entries);
                }
                for (std::size_t i = 0; i < pieces.size(); ++i) {
                    EXPECT_LT(pieces[i].first, pieces[i].last);
                    EXPECT_EQ(pieces[i].entries,
                              layOutBanded(S, Range{majors.first, pieces[i].first}, Range{0, D}).entries);
                    if (i > 0) {
                        EXPECT_EQ(pieces[i].first, pieces[i - 1].last);
                    }
                    const Layout own = layOutBanded(S, Range{pieces[i].first, pieces[i].last}, Range{0, D});
                    const double cost = static_cast<double>(own.entries + detail::kMajorCost * own.major.size());
                    EXPECT_LE(cost, share + static_cast<double>(widest + detail::kMajorCost) + 1.0)
                        << "piece " << i << " of M " << r.M << " n " << r.n;
                }
            }
        }
    }
}

/* The largest n bandGeometry accepts, for several M: the core's counts,
   ranges and the fill of B's last majors in 64 bits, with no overflow on
   the way (the sanitizer build traps one); entries beyond 64 bits are an
   overflow_error */
TEST(Core, TheLargestAcceptedOrderCountsAndFillsWithoutOverflow) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    for (const std::int64_t M : {1, 2, 3, 5, 7}) {
        const std::string where = "M = " + std::to_string(M);
        const std::int64_t n = (kMax / M - 1) / 4;
        EXPECT_THROW(bandGeometry(M, 0, n + 1, 1), std::overflow_error) << where;
        const Geometry g = bandGeometry(M, 0, n, 1);
        ASSERT_EQ(g.D, (4 * n + 1) * M) << where;
        const std::int64_t D = g.D;
        /* A_0 empty; A_0 storing only its last diagonal element; A_0 full */
        const std::vector<std::int64_t> none(static_cast<std::size_t>(M) + 1, 0);
        std::vector<std::int64_t> last(static_cast<std::size_t>(M) + 1, 0);
        last.back() = 1;
        const std::vector<std::int64_t> lastRow{M - 1};
        const std::vector<double> values(static_cast<std::size_t>(M * M), 2.5);
        const auto empty = compressedColumnsView<double, std::int64_t>(M, M, none.data(), nullptr, ValuesIn<double>{}, 0);
        const auto single = compressedColumnsView<double, std::int64_t>(M, M, last.data(), lastRow.data(),
                                                                        realValues(values.data()), 1);
        const auto full = columnMajorView<double>(M, M, realValues(values.data()));
        for (const Order order : {Order::Columns, Order::Rows}) {
            EXPECT_EQ(layOutBanded(subblocks2Strip(empty, g, order)).entries, 0) << where;
            const auto S = subblocks2Strip(single, g, order);
            EXPECT_EQ(layOutBanded(S).entries, g.L) << where;  /* one per block column */
            if (M == 1) {
                EXPECT_EQ(layOutBanded(subblocks2Strip(full, g, order)).entries, D) << where;
            } else {
                EXPECT_THROW(layOutBanded(subblocks2Strip(full, g, order)), std::overflow_error) << where;
            }
            /* B's last 2M-1 majors, inside the minors D-M-1 .. D-2: the last
               block's entry lies outside, the one before it inside */
            const Range major{D - 2 * M + 1, D}, inside{D - M - 1, D - 1};
            const Layout layout = layOutBanded(S, major, inside);
            ASSERT_EQ(layout.entries, M >= 2 ? 2 : 1) << where;
            ASSERT_EQ(layout.insideEntries, M >= 2 ? 1 : 0) << where;
            const auto pieces = detail::splitMajors(S, layout, 3);
            ASSERT_FALSE(pieces.empty()) << where;
            EXPECT_EQ(pieces.front().first, major.first) << where;
            EXPECT_EQ(pieces.back().last, major.last) << where;
            OwnedPart<std::int64_t, double> in(major.size(), layout.insideEntries, false, false);
            OwnedPart<std::int64_t, double> out(major.size(), layout.outsideEntries(), false, false);
            strip2BandedSparse(S, layout, in.target(), out.target(), 2);
            EXPECT_EQ(out.indices, std::vector<std::int64_t>{D - 1}) << where;
            EXPECT_EQ(in.indices, M >= 2 ? std::vector<std::int64_t>{0} : std::vector<std::int64_t>{}) << where;
            EXPECT_TRUE(in.guardsIntact() && out.guardsIntact()) << where;
        }
    }
}

/* B's entries from its definition, in whatever arithmetic is left when
   64 bits are not: block diagonal d, |d| <= K, holds L - |d| blocks of M^2
   entries each; nullopt where the count passes 64 bits. */
std::optional<std::int64_t> definedEntries(std::int64_t M, std::int64_t L, std::int64_t K) {
    std::int64_t blocks = 0, each = 0, entries = 0;
    for (std::int64_t d = -K; d <= K; ++d) {
        if (__builtin_add_overflow(blocks, L - (d < 0 ? -d : d), &blocks)) {
            return std::nullopt;
        }
    }
    if (__builtin_mul_overflow(M, M, &each) || __builtin_mul_overflow(blocks, each, &entries)) {
        return std::nullopt;
    }
    return entries;
}

/* The largest M and n each form of B accepts, and the first it refuses:
   for a full A, of one value read for every element (strides 0), B's
   entries (or its blocks' values) must fit 64 bits; for a compressed A
   that stores nothing, B's order. Counted without B, never allocated by
   its size: an accepted row's counts against the definition's, a refused
   one's std::overflow_error from the counts and from the one call, before
   either reads A's values or allocates anything by them. */
TEST(Core, TheLargestAcceptedSizesOfEachFormAndTheFirstRefused) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Limit {
        const char* name;
        bool full;  /* else compressed, storing nothing */
        std::int64_t M, p, n, k;
        bool accepted;
    };
    const std::vector<Limit> limits = {
        /* M^2 fills 64 bits */
        {"full_largest_M", true, 3037000499, 0, 0, 0, true},
        {"full_first_M_refused", true, 3037000500, 0, 0, 0, false},
        {"full_M_2_to_the_32", true, std::int64_t{1} << 32, 0, 0, 0, false},
        {"full_largest_M_of_13_blocks", true, 842312386, 1, 1, 1, true},
        {"full_first_M_of_13_blocks_refused", true, 842312387, 1, 1, 1, false},
        /* B's order (4n+1)M fills 64 bits before its entries do */
        {"full_blocks_of_one_largest_n", true, 1, 0, 2305843009213693951, 0, true},
        {"full_blocks_of_one_first_n_refused", true, 1, 0, 2305843009213693952, 0, false},
        /* the entries, 4(4n+1) */
        {"full_blocks_of_two_largest_n", true, 2, 0, 576460752303423487, 0, true},
        {"full_blocks_of_two_first_n_refused", true, 2, 0, 576460752303423488, 0, false},
        {"full_M_2_to_the_31_largest_n", true, std::int64_t{1} << 31, 0, 0, 0, true},
        {"full_M_2_to_the_31_first_n_refused", true, std::int64_t{1} << 31, 0, 1, 0, false},
        {"full_M_2_to_the_20_three_diagonals_largest_n", true, std::int64_t{1} << 20, 1, 699050, 1, true},
        {"full_M_2_to_the_20_three_diagonals_first_n_refused", true, std::int64_t{1} << 20, 1, 699051, 1, false},
        /* nothing stored: only B's order bounds n */
        {"empty_blocks_of_one_largest_n", false, 1, 0, 2305843009213693951, 0, true},
        {"empty_blocks_of_one_first_n_refused", false, 1, 0, 2305843009213693952, 0, false},
        {"empty_blocks_of_seven_largest_n", false, 7, 0, 329406144173384850, 0, true},
        {"empty_blocks_of_seven_first_n_refused", false, 7, 0, 329406144173384851, 0, false},
        {"empty_M_2_to_the_20_largest_n", false, std::int64_t{1} << 20, 0, 2199023255551, 0, true},
        {"empty_M_2_to_the_20_first_n_refused", false, std::int64_t{1} << 20, 0, 2199023255552, 0, false},
        {"empty_three_diagonals_largest_n", false, 3, 1, 768614336404564650, 1, true},
        {"empty_three_diagonals_first_n_refused", false, 3, 1, 768614336404564651, 1, false},
    };
    const double one = 1.5;
    for (const Limit& r : limits) {
        const std::string where = r.name;
        const std::int64_t cols = (2 * r.p + 1) * r.M;
        /* the table itself, against the definition */
        const bool orderFits = r.n <= (kMax / r.M - 1) / 4;
        const std::optional<std::int64_t> defined =
            !orderFits ? std::nullopt
                       : r.full ? definedEntries(r.M, 4 * r.n + 1, std::min({r.p, r.k, 4 * r.n})) : std::optional<std::int64_t>{0};
        ASSERT_EQ(defined.has_value(), r.accepted) << where;

        const std::vector<std::int32_t> none(r.full ? 0 : static_cast<std::size_t>(cols) + 1, 0);
        const auto A = r.full ? fullView<double, std::int32_t>(r.M, cols, realValues(&one), 0, 0)
                              : compressedColumnsView<double, std::int32_t>(r.M, cols, none.data(), nullptr,
                                                                            ValuesIn<double>{}, 0);
        if (r.accepted) {
            const Geometry g = bandGeometry(r.M, r.p, r.n, r.k);
            EXPECT_EQ(g.D, (4 * r.n + 1) * r.M) << where;
            for (const Order order : {Order::Columns, Order::Rows}) {
                EXPECT_EQ(layOutBanded(subblocks2Strip(A, g, order)).entries, *defined) << where;
            }
            /* the block strip without its values, which for these M no
               machine holds */
            const BlockLayout blocks = layOutBlocks(detail::storedBlocksOf(A, g, BlockOrder::RowMajor));
            EXPECT_EQ(blocks.valuesOf(blocks.blocks), *defined) << where;
            EXPECT_EQ(blocks.blocks, r.full ? *defined / (r.M * r.M) : 0) << where;
            continue;
        }
        if (orderFits) {
            const Geometry g = bandGeometry(r.M, r.p, r.n, r.k);
            for (const Order order : {Order::Columns, Order::Rows}) {
                EXPECT_THROW(layOutBanded(subblocks2Strip(A, g, order)), std::overflow_error) << where;
            }
            EXPECT_THROW(layOutBlocks(detail::storedBlocksOf(A, g, BlockOrder::RowMajor)), std::overflow_error) << where;
        } else {
            EXPECT_THROW(bandGeometry(r.M, r.p, r.n, r.k), std::overflow_error) << where;
        }
        EXPECT_THROW(bandedSparse(A, r.n, r.k), std::overflow_error) << where;
        EXPECT_THROW(blockSparse(A, r.n, r.k), std::overflow_error) << where;
    }

    /* a compressed A's blocks of M^2 values beyond 64 bits are refused before
       its column starts are read: here the view claims M + 1 of them and
       holds one */
    const std::int64_t M = 3037000500;
    const std::int32_t start = 0;
    const auto claimed = compressedColumnsView<double, std::int32_t>(M, M, &start, nullptr, ValuesIn<double>{}, 0);
    EXPECT_THROW(blockSparse(claimed, 0, 0), std::overflow_error);
    EXPECT_THROW(subblocks2BlockStrip(claimed, bandGeometry(M, 0, 0, 0)), std::overflow_error);
}

/* A range of a B too large to count whole, or of blocks whose block
   column passes 64 bits of entries: the pieces and segments of a parallel
   fill are placed by the range's own counts, exactly, and B's last majors
   are the definition's on any thread count */
TEST(Core, ARangeOfABTooLargeToCountWholeIsCutAndFilledExactly) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const double one = 1.5;
    {
        /* a strip of 6 MB, past what stays cached: cut into segments */
        const std::int64_t M = 512, n = (kMax / M - 1) / 4;
        const auto A = fullView<double>(M, 3 * M, realValues(&one), 0, 0);
        const Geometry g = bandGeometry(M, 1, n, 1);
        const auto S = subblocks2Strip(A, g);
        EXPECT_THROW(layOutBanded(S), std::overflow_error);
        const Range all{0, g.D};
        const Range major{g.D - M - 3, g.D};
        const Layout layout = layOutBanded(S, major, all);
        const auto segments = detail::planSegments(S, layout, 4);
        ASSERT_FALSE(segments.empty());
        for (const auto& cut : {segments, detail::splitMajors(S, layout, 3)}) {
            for (const detail::MajorRange& piece : cut) {
                EXPECT_EQ(piece.entries, layOutBanded(S, Range{major.first, piece.first}, all).entries)
                    << "piece from " << piece.first;
            }
        }
        const definition::Banded b = definition::banded(M, 3 * M, n, 1);
        Expected want;
        for (std::int64_t m = major.first; m < major.last; ++m) {
            for (const definition::Copy& copy : definition::columnOfB(b, m)) {
                for (std::int64_t i = 0; i < M; ++i) {
                    want.indices.push_back(copy.rowOffset + i);
                    want.values.push_back(one);
                }
            }
            want.starts.push_back(static_cast<std::int64_t>(want.indices.size()));
        }
        for (const int threads : {1, 4}) {
            OwnedPart<std::int64_t, double> in(major.size(), layout.entries, false, false);
            strip2BandedSparse(S, layout, in.target(), {}, threads);
            EXPECT_TRUE(matches(want, in, false)) << threads << " threads";
        }
    }
    {
        /* blocks of 2^32: a block column's 3 M^2 entries pass 64 bits, three
           majors from the middle of one do not */
        const std::int64_t M = std::int64_t{1} << 32;
        const auto A = fullView<double>(M, 3 * M, realValues(&one), 0, 0);
        const auto S = subblocks2Strip(A, bandGeometry(M, 1, 1, 1));
        const Range all{0, S.geometry().D}, major{2 * M + M / 2, 2 * M + M / 2 + 3};
        const Layout layout = layOutBanded(S, major, all);
        const definition::Banded b = definition::banded(M, 3 * M, 1, 1);
        std::int64_t defined = 0;
        for (std::int64_t m = major.first; m < major.last; ++m) {
            defined += static_cast<std::int64_t>(definition::columnOfB(b, m).size()) * M;
        }
        EXPECT_EQ(layout.entries, defined);
        EXPECT_TRUE(detail::planSegments(S, layout, 4).empty());
        const auto pieces = detail::splitMajors(S, layout, 3);
        ASSERT_EQ(pieces.size(), 3u);
        for (const detail::MajorRange& piece : pieces) {
            EXPECT_EQ(piece.entries, layOutBanded(S, Range{major.first, piece.first}, all).entries);
        }
    }
}

/* Geometry and Layout are open structs: one edited by hand is refused
   where it enters the core, before anything of B is written */
TEST(Core, AGeometryOrLayoutEditedByHandIsRefusedBeforeAnyWrite) {
    const double data[6] = {1, 2, 3, 4, 5, 6};
    const auto A = columnMajorView<double>(2, 6, realValues(data));  /* M = 2, p = 1 */
    struct GeometryEdit {
        const char* behaviour;
        void (*edit)(Geometry&);
    };
    const std::vector<GeometryEdit> geometryEdits = {
        {"K_beyond_p_and_T_to_match", [](Geometry& g) { g.K = g.p + 1; g.T = 2 * g.K + 1; }},
        {"K_beyond_p_and_T_five", [](Geometry& g) { g.K = g.p + 1; g.T = 5; }},
        {"T_not_2K_plus_1", [](Geometry& g) { g.T = 1; }},
        {"K_negative", [](Geometry& g) { g.K = -1; g.T = -1; }},
        {"L_not_4n_plus_1", [](Geometry& g) { g.L = 9; g.D = g.L * g.M; }},
        {"D_not_L_times_M", [](Geometry& g) { g.D += 1; }},
        {"M_zero", [](Geometry& g) { g.M = 0; g.D = 0; }},
    };
    for (const GeometryEdit& e : geometryEdits) {
        Geometry g = bandGeometry(2, 1, 1, 1);
        ASSERT_TRUE(wellFormed(g));
        e.edit(g);
        EXPECT_FALSE(wellFormed(g)) << e.behaviour;
        for (const Order order : {Order::Columns, Order::Rows}) {
            EXPECT_THROW(subblocks2Strip(A, g, order), std::invalid_argument) << e.behaviour;
        }
    }

    const auto S = subblocks2Strip(A, bandGeometry(2, 1, 1, 1));
    const Layout genuine = layOutBanded(S, Range{1, 9}, Range{2, 7});
    struct LayoutEdit {
        const char* behaviour;
        void (*edit)(Layout&);
    };
    const std::vector<LayoutEdit> layoutEdits = {
        {"fewer_entries", [](Layout& l) { --l.entries; }},
        {"fewer_inside_entries", [](Layout& l) { --l.insideEntries; }},
        {"inside_entries_moved_outside", [](Layout& l) { l.insideEntries -= 2; }},
        {"more_majors", [](Layout& l) { l.major.last += 1; }},
        {"another_K", [](Layout& l) { l.geometry.K = 0; l.geometry.T = 1; }},
        {"another_order", [](Layout& l) { l.order = Order::Rows; }},
    };
    for (const LayoutEdit& e : layoutEdits) {
        Layout edited = genuine;
        e.edit(edited);
        /* storage as the edited layout asks for it */
        OwnedPart<std::int64_t, double> in(edited.major.size(), std::max<std::int64_t>(edited.insideEntries, 0), false, false);
        OwnedPart<std::int64_t, double> out(edited.major.size(), std::max<std::int64_t>(edited.outsideEntries(), 0), false, false);
        EXPECT_THROW(strip2BandedSparse(S, edited, in.target(), out.target()), std::invalid_argument) << e.behaviour;
        EXPECT_EQ(in.starts.front(), 123) << e.behaviour << ": written before the refusal";
        EXPECT_EQ(out.starts.front(), 123) << e.behaviour << ": written before the refusal";
    }
}

/* What another thread of the caller may do to a compressed A during a call,
   done here between the core's steps: once the strip is made, nothing is
   placed by what A's own starts say; rows that changed since A was checked
   are refused where they would place something, never written past B */
TEST(Core, AChangedAfterItWasCheckedIsNeverReadOrWrittenPast) {
    const std::int64_t M = 3;
    const DenseMatrix dense = awkwardMatrix(M, 3 * M, false, 41);  /* every position stored */
    const DenseMatrix B = bandedByDefinition(dense, true, 1, 1);
    const Geometry g = bandGeometryOf(M, 3 * M, 1, 1);
    for (const Order order : {Order::Columns, Order::Rows}) {
        const std::string where = order == Order::Columns ? "columns" : "rows";
        HeldA<double, std::int64_t> a = heldAs<double, std::int64_t>(dense, Kind::Compressed32, Values::Real);
        const auto S = subblocks2Strip(a.view, g, order);
        const Layout layout = layOutBanded(S);
        /* the starts now pass the arrays: a fill that read them would read
           and write far beyond */
        for (std::size_t c = 1; c < a.starts.size(); ++c) {
            a.starts[c] += 1000;
        }
        Expected want, unused;
        expectedParts(B, order, Range{0, g.D}, Range{0, g.D}, want, unused);
        OwnedPart<std::int64_t, double> in(g.D, layout.entries, false, false);
        strip2BandedSparse(S, layout, in.target(), {}, 2);
        EXPECT_TRUE(matches(want, in, false)) << where;
    }

    /* a row beyond M where a checked A had none, for B's rows: the
       transposed index refuses it instead of counting it into a slot */
    HeldA<double, std::int64_t> a = heldAs<double, std::int64_t>(dense, Kind::Compressed32, Values::Real);
    a.indices[4] = 100000000;
    EXPECT_THROW(subblocks2Strip(a.view, g, Order::Rows, Storage::Sorted), std::runtime_error);
    a.indices[4] = -5;
    EXPECT_THROW(subblocks2Strip(a.view, g, Order::Rows, Storage::Sorted), std::runtime_error);

    /* for B's columns with a part kept apart, the rows decide which part an
       entry goes to: rows moved after the layout counted them would overfill
       the inside part; refused (where the layout is checked, or where the
       part would overflow, whichever reads the change first) */
    HeldA<double, std::int64_t> b = heldAs<double, std::int64_t>(dense, Kind::Compressed32, Values::Real);
    const auto S = subblocks2Strip(b.view, g, Order::Columns);
    const Layout layout = layOutBanded(S, Range{0, g.D}, Range{0, M + 1});
    std::fill(b.indices.begin(), b.indices.end(), 0);
    OwnedPart<std::int64_t, double> in(g.D, layout.insideEntries, false, false);
    OwnedPart<std::int64_t, double> out(g.D, layout.outsideEntries(), false, false);
    EXPECT_ANY_THROW(strip2BandedSparse(S, layout, in.target(), out.target()));
    EXPECT_TRUE(in.guardsIntact() && out.guardsIntact());

    /* for B's columns, a row moved beyond its block (or below 0) after the
       check would be written into B as an index beyond its shape: refused */
    for (const std::int64_t changed : {std::int64_t{M}, std::int64_t{100000000}, std::int64_t{-1}}) {
        HeldA<double, std::int64_t> c = heldAs<double, std::int64_t>(dense, Kind::Compressed32, Values::Real);
        const auto S2 = subblocks2Strip(c.view, g, Order::Columns);
        const Layout l2 = layOutBanded(S2);
        c.indices[4] = changed;
        OwnedPart<std::int64_t, double> in2(g.D, l2.entries, false, false);
        EXPECT_THROW(strip2BandedSparse(S2, l2, in2.target(), {}, 2), std::runtime_error) << "row " << changed;
        EXPECT_TRUE(in2.guardsIntact());
    }
}

}  // namespace
