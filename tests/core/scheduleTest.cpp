// How a parallel fill is cut up, on its own: the split into contiguous
// ranges against its rule (each range ends at the first major at which the
// cost so far reaches its share), with every cost counted by the layout
// rather than by the splitter's own sums; and when the fill goes by
// segments. No fill runs here: what the pieces make of B is the core
// tests' part.

#include "bandtile/bandtile.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

using namespace bandtile;

namespace {

/* A's arrays, owned by the test: a full A of ones, or a compressed one whose
   columns store very different counts (some none, some all). */
struct OwnedA {
    std::vector<int> starts, rows;
    std::vector<double> values;
    MatrixView<double, int> view;
};

OwnedA fullA(std::int64_t M, std::int64_t p) {
    OwnedA a;
    const std::int64_t N = (2 * p + 1) * M;
    a.values.assign(static_cast<std::size_t>(M * N), 1.0);
    a.view = columnMajorView<double, int>(M, N, realValues(static_cast<const double*>(a.values.data())));
    return a;
}

OwnedA unevenA(std::int64_t M, std::int64_t p) {
    OwnedA a;
    const std::int64_t N = (2 * p + 1) * M;
    a.starts.push_back(0);
    for (std::int64_t j = 0; j < N; ++j) {
        for (std::int64_t r = 0; r < M; ++r) {
            if ((r * 5 + j * 3) % 7 < j % 5) {
                a.rows.push_back(static_cast<int>(r));
                a.values.push_back(1.0);
            }
        }
        a.starts.push_back(static_cast<int>(a.rows.size()));
    }
    a.view = compressedColumnsView<double, int>(M, N, a.starts.data(), a.rows.data(),
                                                realValues(static_cast<const double*>(a.values.data())),
                                                static_cast<std::int64_t>(a.rows.size()));
    return a;
}

/* What the cost model charges for majors first .. last-1: their entries,
   as the layout counts them, and kMajorCost for each. */
double costOf(const Strip<double, int>& S, std::int64_t first, std::int64_t last) {
    const std::int64_t D = S.geometry().D;
    const Layout own = layOutBanded(S, Range{first, last}, Range{0, D});
    return static_cast<double>(own.entries) + static_cast<double>(own.major.size() * detail::kMajorCost);
}

/* Which majors of B are split. */
enum class Majors { All, InsideBlockColumns, Empty };

struct SplitCase {
    const char* name;
    std::int64_t M, p, k, n;
    bool uneven;
    Order order;
    Majors majors;
    int parts;
};

/* a failing row shows as its name */
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitByCost : public ::testing::TestWithParam<SplitCase> {};

/* The pieces cover the range once, in order; there are no more than the
   parts asked for nor than the majors; each starts at the entries before
   it; and the i-th ends at the first major at which the cost so far
   reaches i / P of the range's cost (P the parts, at most the majors),
   pieces whose ends coincide being one. */
TEST_P(SplitByCost, PiecesEndWhereTheCostSoFarReachesTheirShare) {
    const SplitCase& c = GetParam();
    const OwnedA a = c.uneven ? unevenA(c.M, c.p) : fullA(c.M, c.p);
    const auto S = subblocks2Strip(a.view, bandGeometry(c.M, c.p, c.n, c.k), c.order);
    const std::int64_t D = S.geometry().D;
    Range majors{0, D};
    if (c.majors == Majors::InsideBlockColumns) {
        majors = Range{c.M / 2, D - c.M / 3 - 1};
    } else if (c.majors == Majors::Empty) {
        majors = Range{D / 2, D / 2};
    }
    const Layout layout = layOutBanded(S, majors, Range{0, D});
    const std::vector<detail::MajorRange> pieces = detail::splitMajors(S, layout, c.parts);

    const std::int64_t count = majors.size();
    ASSERT_FALSE(pieces.empty());
    const std::int64_t most = std::max<std::int64_t>(1, std::min<std::int64_t>(c.parts, count));
    ASSERT_LE(static_cast<std::int64_t>(pieces.size()), most);
    EXPECT_EQ(pieces.front().first, majors.first);
    EXPECT_EQ(pieces.back().last, majors.last);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (count > 0) {
            EXPECT_LT(pieces[i].first, pieces[i].last) << "piece " << i;
        }
        if (i > 0) {
            EXPECT_EQ(pieces[i].first, pieces[i - 1].last) << "piece " << i;
        }
        EXPECT_EQ(pieces[i].entries, layOutBanded(S, Range{majors.first, pieces[i].first}, Range{0, D}).entries)
            << "piece " << i << "'s offset";
    }
    if (count == 0) {
        return;
    }

    /* the ends the rule gives, found by walking the majors one at a time */
    const std::int64_t P = std::min<std::int64_t>(c.parts, count);
    const double total = costOf(S, majors.first, majors.last);
    std::vector<std::int64_t> ends;
    std::int64_t m = majors.first;
    double soFar = 0;
    for (std::int64_t i = 1; i < P; ++i) {
        const double share = total * static_cast<double>(i) / static_cast<double>(P);
        while (m < majors.last && soFar < share) {
            soFar += costOf(S, m, m + 1);
            ++m;
        }
        if (m < majors.last && (ends.empty() || ends.back() != m)) {
            ends.push_back(m);
        }
    }
    ends.push_back(majors.last);
    ASSERT_EQ(pieces.size(), ends.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i].last, ends[i]) << "piece " << i;
    }
}

const SplitCase kSplitCases[] = {
    {"full_blocks", 3, 2, 1, 4, false, Order::Columns, Majors::All, 5},
    {"one_part_is_the_whole_range", 3, 2, 1, 4, false, Order::Columns, Majors::All, 1},
    {"uneven_columns_of_B", 7, 2, 2, 3, true, Order::Columns, Majors::All, 9},
    {"uneven_rows_of_B", 7, 2, 2, 3, true, Order::Rows, Majors::All, 9},
    {"a_range_that_starts_and_ends_inside_block_columns", 40, 1, 1, 2, true, Order::Columns,
     Majors::InsideBlockColumns, 15},
    {"a_wide_band_of_single_columns", 1, 8, 8, 40, false, Order::Columns, Majors::All, 15},
    {"many_interior_block_columns_per_piece", 2, 1, 1, 200, false, Order::Columns, Majors::All, 7},
    {"more_parts_than_majors", 1, 1, 1, 1, false, Order::Columns, Majors::All, 20},
    {"one_major", 1, 0, 0, 0, false, Order::Columns, Majors::All, 8},
    {"an_empty_range", 3, 1, 1, 2, true, Order::Columns, Majors::Empty, 4},
};

INSTANTIATE_TEST_SUITE_P(Table, SplitByCost, ::testing::ValuesIn(kSplitCases),
                         [](const ::testing::TestParamInfo<SplitCase>& row) { return std::string(row.param.name); });

/* A fill goes by segments only past policy.above bytes of A's strip (the
   values the fill reads: T blocks of M x M, twice over for a complex A). */
TEST(Segments, OnlyAStripPastThePolicysBytesIsCut) {
    struct Row { const char* name; bool complex; };
    for (const Row row : {Row{"real", false}, Row{"complex", true}}) {
        const std::int64_t M = 4, p = 2, k = 2, n = 3;
        const std::int64_t N = (2 * p + 1) * M;
        std::vector<double> re(static_cast<std::size_t>(M * N), 1.0), im(re.size(), -1.0);
        const auto A = columnMajorView<double, int>(
            M, N, row.complex ? splitValues<double>(re.data(), im.data()) : realValues<double>(re.data()));
        const auto S = subblocks2Strip(A, bandGeometry(M, p, n, k));
        const Layout layout = layOutBanded(S);
        const double stripBytes = static_cast<double>(S.geometry().T * M * M) * sizeof(double) * (row.complex ? 2 : 1);
        EXPECT_FALSE(detail::planSegments(S, layout, 4, detail::SegmentPolicy{stripBytes - 1, 64.0}).empty())
            << row.name;
        EXPECT_TRUE(detail::planSegments(S, layout, 4, detail::SegmentPolicy{stripBytes, 64.0}).empty()) << row.name;
    }
}

/* At most kMostSegments segments: a B of blocks of two majors, each its own
   segment, is cut while its majors are that many, and not beyond. */
TEST(Segments, NeverMoreThanTheMostSegments) {
    const std::int64_t M = 2;
    std::vector<double> data(static_cast<std::size_t>(M * 3 * M), 1.0);
    const auto A = columnMajorView<double, int>(M, 3 * M, realValues<double>(data.data()));
    const detail::SegmentPolicy cutEveryMajor{0.0, 1.0};
    /* 4n + 1 block columns of two majors: n = 8191 gives 65530 majors */
    const std::int64_t fits = (detail::kMostSegments / M - 1) / 4;
    const auto S = subblocks2Strip(A, bandGeometry(M, 1, fits, 1));
    const auto segments = detail::planSegments(S, layOutBanded(S), 2, cutEveryMajor);
    EXPECT_EQ(static_cast<std::int64_t>(segments.size()), S.geometry().D);
    const auto beyond = subblocks2Strip(A, bandGeometry(M, 1, fits + 1, 1));
    EXPECT_GT(beyond.geometry().D, detail::kMostSegments);
    EXPECT_TRUE(detail::planSegments(beyond, layOutBanded(beyond), 2, cutEveryMajor).empty());
}

}  // namespace
