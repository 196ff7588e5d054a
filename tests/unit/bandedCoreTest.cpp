// The host-free core on its own: layout and fill into plain arrays, against
// B built from its definition. No host is involved.

#include "fillBanded.hpp"
#include "layOutBanded.hpp"
#include "runInParallel.hpp"
#include "splitBlockColumns.hpp"
#include "testMatrix.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>

using namespace bandtile;

namespace {

/* A's arrays as a host would lay them out, owned by the test. */
template <typename Index>
struct OwnedSource {
    // Both stay empty for a full matrix. For a sparse one jc gets cols + 1 column starts and ir
    // one row per stored entry.
    std::vector<Index> jc, ir;
    std::vector<double> re, im, pairs;
    // Points into the vectors above. Moving an OwnedSource keeps their buffers and so these
    // pointers; a copy would still point into the original's arrays.
    MatrixSource<Index> source;
};

/* sparse: the stored positions; full: every element. Interleaved puts the
   values in (real, imag) pairs. */
template <typename Index>
OwnedSource<Index> sourceFor(const DenseMatrix& A, bool sparse, bool complex, bool interleaved) {
    OwnedSource<Index> s;
    if (sparse) {
        s.jc.push_back(0);
    }
    for (std::int64_t j = 0; j < A.cols; ++j) {
        for (std::int64_t i = 0; i < A.rows; ++i) {
            // Goes by the stored flag, not by the value, so a stored zero keeps its place in ir
            // and in the values.
            if (sparse && !A.stored[A.at(i, j)]) {
                continue;
            }
            const std::complex<double> v = A.values[A.at(i, j)];
            s.re.push_back(v.real());
            s.im.push_back(v.imag());
            s.pairs.insert(s.pairs.end(), {v.real(), v.imag()});
            if (sparse) {
                s.ir.push_back(static_cast<Index>(i));
            }
        }
        if (sparse) {
            // Pushed after each column, so column j occupies jc[j] up to but not including jc[j +
            // 1]; an empty column repeats the previous start.
            s.jc.push_back(static_cast<Index>(s.ir.size()));
        }
    }
    s.source.rows = static_cast<int>(A.rows);
    s.source.cols = static_cast<int>(A.cols);
    // The pointers are taken only now, after the last push to jc and ir, because a growing vector
    // moves its buffer. A full matrix has null jc and ir.
    s.source.jc = sparse ? s.jc.data() : nullptr;
    s.source.ir = sparse ? s.ir.data() : nullptr;
    if (interleaved && complex) {
        s.pairs.push_back(0.0);  /* room past the last pair, so im = re + 1 exists even for no entries */
        // The last number is the step between elements: entry e has its real part at pairs[2e] and
        // its imaginary part at pairs[2e + 1].
        s.source.values = {s.pairs.data(), s.pairs.data() + 1, 2};
    } else {
        // Separate arrays have step 1. A null imaginary pointer stands for real values, and
        // interleaved has no effect on those.
        s.source.values = {s.re.data(), complex ? s.im.data() : nullptr, 1};
    }
    return s;
}

/* B's arrays, sized exactly from the layout; garbage where nothing may be
   relied on, so an unwritten slot shows. */
template <typename Index>
struct OwnedTarget {
    // The sizes are fixed in the constructor, since target points into these buffers; resizing one
    // later would leave target dangling.
    std::vector<Index> jc, ir;
    std::vector<double> re, im, pairs;
    BandedTarget<Index> target;
    bool complex = false, interleaved = false;

    OwnedTarget(const BandLayout& layout, bool isComplex, bool isInterleaved)
        : complex(isComplex), interleaved(isInterleaved) {
        const std::size_t E = static_cast<std::size_t>(layout.entries);
        // D columns need D + 1 starts. -7 is no valid start or row; in an unsigned Index it wraps
        // to a huge number, which is just as invalid.
        jc.assign(static_cast<std::size_t>(layout.geometry.D) + 1, static_cast<Index>(-7));
        ir.assign(E, static_cast<Index>(-7));
        if (interleaved && complex) {
            pairs.assign(2 * E + 1, -1.5e300);  /* one more: im = re + 1 exists for E = 0 too */
            target.values = {pairs.data(), pairs.data() + 1, 2};
        } else {
            re.assign(E, -1.5e300);
            // Left empty for real values, where target gets a null imaginary pointer.
            im.assign(complex ? E : 0, -1.5e300);
            target.values = {re.data(), complex ? im.data() : nullptr, 1};
        }
        target.jc = jc.data();
        target.ir = ir.data();
    }

    /* as the test host reports a host array, so the shared checks apply */
    testhost::SparseContents contents(const BandLayout& layout) const {
        // Widens the indices to the host's unsigned type. A slot still holding -7 becomes about
        // 1.8e19, far outside the matrix, so wellFormedExact can't accept it.
        testhost::SparseContents s;
        s.rows = s.cols = static_cast<std::uint64_t>(layout.geometry.D);
        s.capacity = layout.entries;
        s.isDouble = s.isSparse = true;
        s.isComplex = complex;
        for (Index v : jc) {
            s.jc.push_back(static_cast<std::uint64_t>(v));
        }
        for (Index v : ir) {
            s.ir.push_back(static_cast<std::uint64_t>(v));
        }
        for (std::size_t e = 0; e < ir.size(); ++e) {
            // Chooses the array by the same test as the constructor: a real target uses re even
            // when interleaved was asked for, because pairs is then empty.
            s.pr.push_back(interleaved && complex ? pairs[2 * e] : re[e]);
            if (complex) {
                s.pi.push_back(interleaved ? pairs[2 * e + 1] : im[e]);
            }
        }
        return s;
    }
};

}  // namespace

// B(r, c) = A_{c-r} on a 5 x 5 matrix, as 4n + 1 = 5. The first column holds B(0, 0) = A_0 = 2 and
// B(1, 0) = A_{-1} = 1, the second starts with B(0, 1) = A_1 = 3. Three diagonals give 5 + 4 + 4 =
// 13 entries.
TEST(BandedCore, WorkedExampleIsTridiagonal) {
    /* A = [a b c] = [1 2 3], n = 1, k = 1 */
    DenseMatrix A(1, 3);
    for (int j = 0; j < 3; ++j) {
        A.set(0, j, {static_cast<double>(j + 1), 0.0});
    }
    const auto s = sourceFor<std::int64_t>(A, false, false, false);
    const BandLayout layout = layOutBanded(s.source, bandGeometry(1, 1, 1, 1));
    EXPECT_EQ(layout.geometry.D, 5);
    ASSERT_EQ(layout.entries, 13u);
    OwnedTarget<std::uint64_t> B(layout, false, false);
    fillBanded(s.source, layout, B.target, 1);
    EXPECT_EQ(B.jc, (std::vector<std::uint64_t>{0, 2, 5, 8, 11, 13}));
    EXPECT_EQ(B.ir, (std::vector<std::uint64_t>{0, 1, 0, 1, 2, 1, 2, 3, 2, 3, 4, 3, 4}));
    EXPECT_EQ(B.re, (std::vector<double>{2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2}));
}

// K is the smallest of p, k and 4n. Each row below lets a different one decide: 4n = 0 and 4n = 8
// in the first two, then k = 5, then p = 4.
TEST(BandedCore, BandHalfWidthIsWhatBCanShow) {
    /* only |c - r| <= 4n reaches B: a k (and p) beyond that changes nothing */
    EXPECT_EQ(bandGeometry(1, 50000000, 1000000000, 0).K, 0);
    EXPECT_EQ(bandGeometry(3, 2000, 2000, 2).K, 8);
    EXPECT_EQ(bandGeometry(3, 2000, 5, 2).K, 5);
    EXPECT_EQ(bandGeometry(3, 4, 2000, 2).K, 4);
}

TEST(BandedCore, PreconditionsThrowInsteadOfAborting) {
    EXPECT_THROW(bandGeometry(0, 0, 0, 0), std::logic_error);
    // 4n would be 2147483648, one more than a 32-bit int can hold.
    EXPECT_THROW(bandGeometry(1, 0, 0, 536870912), std::logic_error);
    DenseMatrix A(2, 4);  /* not (2p+1) blocks */
    const auto s = sourceFor<std::int64_t>(A, false, false, false);
    // Made by hand rather than by layOutBanded, so that it is fillBanded that meets the mismatch:
    // M = 2 and p = 0 call for 2 columns, and A has 4.
    const BandLayout layout{bandGeometry(2, 0, 0, 0), 4};
    OwnedTarget<std::int64_t> B(layout, false, false);
    EXPECT_THROW(fillBanded(s.source, layout, B.target, 1), std::logic_error);
}

/* M, p, k, n, sparse, complex, interleaved, threads */
using CoreShape = std::tuple<int, int, int, int, bool, bool, bool, int>;

class BandedCoreMatchesDefinition : public ::testing::TestWithParam<CoreShape> {};

// Runs layout and fill as a caller would, then compares the result with B built straight from the
// definition. The index checks come first because fromHostSparse reads the arrays by those
// indices.
TEST_P(BandedCoreMatchesDefinition, LayoutAndFillGiveBExactly) {
    const auto [M, p, k, n, sparse, complex, interleaved, threads] = GetParam();
    // k is reduced before it is multiplied, as 1000000000 * 7 would overflow an int. The storage
    // form and thread count stay out of the seed, so rows that differ only in those ask for the
    // same A.
    const DenseMatrix A = awkwardMatrix(M, (2 * p + 1) * M, sparse,
                                        static_cast<unsigned>((M * 11 + p) * 13 + k % 97 * 7 + n * 3 + sparse));
    // The source is indexed by int and the target below by int64_t, so the fill has to convert
    // between index types.
    const auto s = sourceFor<int>(A, sparse, complex, interleaved);
    const BandLayout layout = layOutBanded(s.source, bandGeometry(M, p, k, n));
    OwnedTarget<std::int64_t> B(layout, complex, interleaved);
    fillBanded(s.source, layout, B.target, threads);
    // Only interleaved complex targets have pairs. Their last element is the spare one behind the
    // 2E values, and it must still hold its starting garbage.
    if (!B.pairs.empty()) {
        EXPECT_EQ(B.pairs.back(), -1.5e300) << "written past the last pair";
    }
    const testhost::SparseContents contents = B.contents(layout);
    EXPECT_TRUE(wellFormedExact(contents));  /* E is exact: jc[D] is the layout's count */
    // The definition gets the caller's k, not the clipped K, so a wrong clip would show as missing
    // or extra entries. Imaginary parts count only for complex values.
    EXPECT_TRUE(sameEntries(bandedByDefinition(A, sparse, n, k), fromHostSparse(contents), complex));
}

// Test names must be unique and made of letters, digits and underscores. A real row doesn't show
// interleaved, so a table with real values may hold only one setting of it.
std::string coreShapeName(const ::testing::TestParamInfo<CoreShape>& row) {
    const auto [M, p, k, n, sparse, complex, interleaved, threads] = row.param;
    return "M" + std::to_string(M) + "_p" + std::to_string(p) + "_k" + std::to_string(k) + "_n" +
           std::to_string(n) + (sparse ? "_sparse" : "_full") +
           (complex ? (interleaved ? "_interleaved" : "_complex") : "_real") + "_threads" + std::to_string(threads);
}

/* threads: serial, ranges that split the band mid-way, more threads than
   block columns; k up to far beyond 4n */
INSTANTIATE_TEST_SUITE_P(Table, BandedCoreMatchesDefinition,
                         ::testing::Combine(::testing::Values(1, 3), ::testing::Values(0, 2, 6),
                                            ::testing::Values(0, 1, 1000000000), ::testing::Values(0, 1, 2),
                                            ::testing::Bool(), ::testing::Values(true),
                                            ::testing::Values(false, true), ::testing::Values(1, 3, 64)),
                         coreShapeName);

// Real values ignore the interleaved flag, so false alone is enough here, and adding true would
// also give two rows the same name.
INSTANTIATE_TEST_SUITE_P(RealValues, BandedCoreMatchesDefinition,
                         ::testing::Combine(::testing::Values(2), ::testing::Values(1, 3), ::testing::Values(1, 3),
                                            ::testing::Values(1, 2), ::testing::Bool(), ::testing::Values(false),
                                            ::testing::Values(false), ::testing::Values(1, 5)),
                         coreShapeName);

// n = 3 gives 13 block columns, so the loop up to 15 also covers more threads than there are
// columns to share.
TEST(BandedCore, AnyThreadCountGivesTheSameBitsAsOne) {
    const DenseMatrix A = awkwardMatrix(4, 36, true, 99);
    const auto s = sourceFor<std::uint64_t>(A, true, true, false);
    const BandLayout layout = layOutBanded(s.source, bandGeometry(4, 4, 3, 3));
    OwnedTarget<std::uint64_t> serial(layout, true, false);
    fillBanded(s.source, layout, serial.target, 1);
    for (int threads = 2; threads <= 15; ++threads) {
        // A fresh target for each count: reusing one would let correct values from the previous
        // round hide a slot that this round didn't write.
        OwnedTarget<std::uint64_t> parallel(layout, true, false);
        fillBanded(s.source, layout, parallel.target, threads);
        EXPECT_EQ(parallel.jc, serial.jc) << threads;
        EXPECT_EQ(parallel.ir, serial.ir) << threads;
        // Compares bytes because == on doubles takes -0.0 and 0.0 as equal and a NaN as different
        // from itself.
        EXPECT_EQ(std::memcmp(parallel.re.data(), serial.re.data(), serial.re.size() * sizeof(double)), 0) << threads;
        EXPECT_EQ(std::memcmp(parallel.im.data(), serial.im.data(), serial.im.size() * sizeof(double)), 0) << threads;
    }
}

// B is 10 x 10 here, so jc has 11 elements. They start at -7, which means the fill must write the
// zeros even though there are no entries to place.
TEST(BandedCore, ASparseAWithoutEntriesGivesAnEmptyB) {
    const DenseMatrix A(2, 6);
    const auto s = sourceFor<std::int64_t>(A, true, false, false);
    const BandLayout layout = layOutBanded(s.source, bandGeometry(2, 1, 1, 1));
    EXPECT_EQ(layout.entries, 0u);
    OwnedTarget<std::int64_t> B(layout, false, false);
    fillBanded(s.source, layout, B.target, 4);
    EXPECT_EQ(B.jc, std::vector<std::int64_t>(11, 0));
}

/* block columns counted by brute force from the geometry */
TEST(SplitBlockColumns, RangesAreContiguousBalancedAndStartAtTheirOffsets) {
    // The rows cover fewer parts than block columns, as many (17 for n = 4), and more (8 parts for
    // one column, 100 for five).
    struct Row { int M, p, k, n, parts; };
    for (const Row r : {Row{1, 3, 3, 1, 2}, Row{2, 5, 5, 2, 3}, Row{1, 0, 0, 0, 8}, Row{3, 2, 1, 4, 17},
                        Row{1, 8, 8, 1, 100}}) {
        const BandGeometry g = bandGeometry(r.M, r.p, r.k, r.n);
        /* strip block row t holds t + 1 entries */
        std::vector<std::uint64_t> prefix{0};
        // Gives 0, 1, 3, 6, ...: prefix[t] is the number of entries in the strip block rows above
        // t. The uneven weights make a wrong offset visible.
        for (int t = 0; t < g.T; ++t) {
            prefix.push_back(prefix.back() + static_cast<std::uint64_t>(t) + 1);
        }
        // before[c] is the number of entries in the block columns left of c, counted without
        // splitBlockColumns.
        std::vector<std::uint64_t> before{0};
        for (int c = 0; c < g.L; ++c) {
            std::uint64_t inColumn = 0;
            for (int t = 0; t < g.T; ++t) {
                // Rows outside 0 to L - 1 fall off B's edge. With K = 3 and L = 5, column 0 drops
                // t = 0 to 2, and column 4 keeps t = 0 to 3, which is 1 + 2 + 3 + 4 = 10 entries.
                const int row = c - g.K + t;  /* B's block row of strip block row t */
                if (row >= 0 && row < g.L) {
                    inColumn += static_cast<std::uint64_t>(t) + 1;
                }
            }
            before.push_back(before.back() + inColumn);
        }
        const auto ranges = splitBlockColumns(g, prefix, r.parts);
        ASSERT_FALSE(ranges.empty());
        // Fewer ranges than asked for are allowed, since a range can't be empty and there are only
        // L block columns to hand out.
        EXPECT_LE(ranges.size(), static_cast<std::size_t>(std::min(r.parts, g.L)));
        EXPECT_EQ(ranges.front().first, 0);
        EXPECT_EQ(ranges.back().last, g.L);
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            EXPECT_LT(ranges[i].first, ranges[i].last);
            // A range's offset must equal the entries of all block columns before its first one,
            // or its part of the output would start in the wrong place.
            EXPECT_EQ(ranges[i].offset, before[static_cast<std::size_t>(ranges[i].first)]);
            if (i > 0) {
                EXPECT_EQ(ranges[i].first, ranges[i - 1].last);
            }
        }
    }
}

TEST(RunInParallel, EveryPartRunsOnceAndAWorkersExceptionReachesTheCaller) {
    // Atomic because parts may run at the same time; the sized constructor starts each count at
    // zero.
    std::vector<std::atomic<int>> ran(9);
    EXPECT_THROW(runInParallel(9,
                               [&](std::size_t i) {
                                   // Counted before the throw, so part 5 reads 1 as well. The
                                   // counts are checked once the exception has arrived, and by
                                   // then the other parts must have finished too.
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

/* Only A_0 stores anything: the fill passes the empty block rows by, on one
   thread or several, and B is still exactly its definition. */
TEST(BandedCore, BlockRowsThatStoreNothingArePassedBy) {
    // 26 columns are 13 blocks of two, and A_0 is columns 12 and 13. Its three stored entries
    // recur in each of the 4n + 1 = 9 diagonal blocks, so B has 27.
    DenseMatrix A(2, 26);  /* p = 6 */
    A.set(0, 12, {1.5, 0.0});
    A.set(1, 12, {0.0, 0.0});  /* a stored zero stays stored */
    A.set(1, 13, {-3.0, 0.0});
    for (const int threads : {1, 3}) {
        const auto s = sourceFor<std::int64_t>(A, true, false, false);
        // K = 6 as 4n = 8 is larger, so the empty blocks on both sides of A_0 lie inside the band
        // and can't be clipped away.
        const BandLayout layout = layOutBanded(s.source, bandGeometry(2, 6, 6, 2));
        OwnedTarget<std::int64_t> B(layout, false, false);
        fillBanded(s.source, layout, B.target, threads);
        const testhost::SparseContents contents = B.contents(layout);
        EXPECT_TRUE(wellFormedExact(contents)) << threads;
        EXPECT_TRUE(sameEntries(bandedByDefinition(A, true, 2, 6), fromHostSparse(contents), false)) << threads;
    }
}
