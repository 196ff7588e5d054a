// B in block-compressed form against B's definition: every block (r, c)
// with |c - r| <= min(p, k) stored exactly once when A_{c-r} stores an
// entry, holding A_{c-r} whole (zeros where A stores none) row-major; the
// arrays' structure; a range of block rows with its diagonal part apart;
// and the errors.

#include "bandtile/blockSparse.hpp"
#include "denseMatrix.hpp"
#include "heldMatrix.hpp"
#include "storedTwice.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace bandtile;

namespace {

/* whether any element of block (br, bc) of the D x D matrix is stored */
bool blockStored(const DenseMatrix& B, std::int64_t M, std::int64_t br, std::int64_t bc) {
    // This asks the stored flags, not the values, so an explicit zero counts as stored. One such
    // element is enough to make the whole block stored.
    for (std::int64_t i = 0; i < M; ++i) {
        for (std::int64_t j = 0; j < M; ++j) {
            if (B.stored[B.at(br * M + i, bc * M + j)]) {
                return true;
            }
        }
    }
    return false;
}

// Comparing bytes tells -0.0 from 0.0, which == would call equal, so a lost sign of zero shows up
// as a failure.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

/* The blocks against the definition's B: a block stored where the
   definition stores some element of it, with every element of it. */
template <typename Index>
void expectMatches(const DenseMatrix& expected, std::int64_t M, const BlockCompressedMatrix<Index, double>& B,
                   bool complex, BlockOrder order = BlockOrder::RowMajor) {
    const std::int64_t L = expected.rows / M;
    ASSERT_EQ(B.starts.size(), static_cast<std::size_t>(L) + 1);
    ASSERT_EQ(B.starts.front(), 0);
    ASSERT_EQ(static_cast<std::size_t>(B.starts.back()), B.indices.size());
    ASSERT_EQ(B.re.size(), B.indices.size() * static_cast<std::size_t>(M * M));
    for (std::int64_t r = 0; r < L; ++r) {
        std::vector<std::int64_t> columns;
        for (Index q = B.starts[r]; q < B.starts[r + 1]; ++q) {
            const std::int64_t c = B.indices[q];
            if (!columns.empty()) {
                EXPECT_LT(columns.back(), c) << "block row " << r << ": block columns not increasing";
            }
            columns.push_back(c);
            ASSERT_TRUE(blockStored(expected, M, r, c)) << "block (" << r << ", " << c << ") stored but not in B";
            for (std::int64_t i = 0; i < M; ++i) {
                for (std::int64_t j = 0; j < M; ++j) {
                    const std::size_t at = static_cast<std::size_t>(q) * static_cast<std::size_t>(M * M) +
                                           static_cast<std::size_t>(order == BlockOrder::RowMajor ? i * M + j
                                                                                                   : j * M + i);
                    const std::complex<double> want = expected.values[expected.at(r * M + i, c * M + j)];
                    EXPECT_TRUE(sameBits(B.re[at], want.real())) << "(" << r * M + i << ", " << c * M + j << ")";
                    if (complex) {
                        EXPECT_TRUE(sameBits(B.im[at], want.imag())) << "(" << r * M + i << ", " << c * M + j << ")";
                    }
                }
            }
        }
        for (std::int64_t c = 0; c < L; ++c) {
            if (blockStored(expected, M, r, c)) {
                EXPECT_TRUE(std::find(columns.begin(), columns.end(), c) != columns.end())
                    << "block (" << r << ", " << c << ") of B missing";
            }
        }
    }
}

// One row of the table, with A of M x (2p + 1)M. n and k are 64-bit as blockSparse is called with
// them, and are cast to int for bandedByDefinition, so table values must fit an int.
struct Case {
    const char* name;
    std::int64_t M, p, n, k;
    bool compressed, complex;
    int threads;
};

class BlockSparseMatchesDefinition : public ::testing::TestWithParam<Case> {};

TEST_P(BlockSparseMatchesDefinition, EveryBlockOnceAndWhole) {
    const Case& c = GetParam();
    const DenseMatrix A = awkwardMatrix(c.M, (2 * c.p + 1) * c.M, c.compressed, 3u + static_cast<unsigned>(c.M));
    const HeldA<> held = holdA(A, c.compressed ? HeldLayout::Compressed : HeldLayout::ColumnMajor, c.complex);
    const auto B = blockSparse<std::int32_t>(held.view, c.n, c.k, BlockOrder::RowMajor, c.threads);
    EXPECT_EQ(B.rows, (4 * c.n + 1) * c.M);
    EXPECT_EQ(B.M, c.M);
    EXPECT_EQ(B.complex, c.complex);
    expectMatches(bandedByDefinition(A, c.compressed, static_cast<int>(c.n), static_cast<int>(c.k)), c.M, B,
                  c.complex);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BlockSparseMatchesDefinition,
    ::testing::Values(Case{"full_real", 3, 1, 2, 1, false, false, 1}, Case{"full_complex", 2, 2, 1, 2, false, true, 1},
                      Case{"sparse_real_k_below_p", 4, 2, 2, 1, true, false, 1},
                      Case{"sparse_complex_k_beyond_p", 3, 1, 1, 7, true, true, 1},
                      Case{"scalar_blocks", 1, 3, 3, 3, true, false, 1}, Case{"n_zero", 3, 2, 0, 2, true, false, 1},
                      Case{"k_zero", 2, 2, 2, 0, false, false, 1},
                      Case{"three_threads", 5, 2, 6, 2, true, true, 3}, Case{"more_threads_than_rows", 2, 1, 0, 1, false, false, 8},
                      /* four pieces a thread pass int */
                      Case{"threads_2_to_the_29", 3, 1, 2, 1, true, true, 1 << 29},
                      Case{"threads_int_max", 2, 2, 1, 2, false, false, std::numeric_limits<int>::max()}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

/* Blocks column by column (PETSc's BAIJ) are the row-by-row blocks
   transposed, block for block. */
TEST(BlockSparse, ColumnMajorBlocksAreTheRowMajorOnesTransposed) {
    const std::int64_t M = 3;
    const DenseMatrix A = awkwardMatrix(M, 5 * M, true, 17u);
    const HeldA<> held = holdA(A, HeldLayout::Compressed, true);
    const auto rows = blockSparse<std::int32_t>(held.view, 2, 2, BlockOrder::RowMajor, 1);
    const auto cols = blockSparse<std::int32_t>(held.view, 2, 2, BlockOrder::ColumnMajor, 2);
    EXPECT_EQ(cols.order, BlockOrder::ColumnMajor);
    ASSERT_EQ(rows.indices, cols.indices);
    ASSERT_EQ(rows.starts, cols.starts);
    for (std::size_t q = 0; q < rows.indices.size(); ++q) {
        for (std::int64_t i = 0; i < M; ++i) {
            for (std::int64_t j = 0; j < M; ++j) {
                const std::size_t r = q * M * M + static_cast<std::size_t>(i * M + j);
                const std::size_t c = q * M * M + static_cast<std::size_t>(j * M + i);
                EXPECT_TRUE(sameBits(rows.re[r], cols.re[c]) && sameBits(rows.im[r], cols.im[c]))
                    << "block " << q << " (" << i << ", " << j << ")";
            }
        }
    }
}

/* A_{-1} stores nothing, A_0 stores one explicit zero: B stores no block
   for A_{-1}, and a block of zeros for A_0. */
TEST(BlockSparse, BlocksOfNothingAreNotStoredAndStoredZerosAre) {
    const std::int64_t M = 2;
    DenseMatrix A(M, 3 * M);
    A.set(1, 2, 0.0);          /* A_0 (1, 0), an explicit zero */
    A.set(0, 5, -2.5);         /* A_1 (0, 1) */
    const HeldA<> held = holdA(A, HeldLayout::Compressed, false);
    const auto B = blockSparse<std::int64_t>(held.view, 1, 1);
    expectMatches(bandedByDefinition(A, true, 1, 1), M, B, false);
    /* 5 block rows: A_0 on each, A_1 above the diagonal on 4 */
    EXPECT_EQ(B.indices.size(), 9u);
    EXPECT_TRUE(sameBits(B.re[2], 0.0)) << "the stored zero is kept";
}

/* An A in an order of its own, with a position stored twice: the blocks
   as a sorted A with the two summed gives them; a stored -0.0 keeps its
   sign, alone in a column out of order too. For a B of one block, of a
   few and of many, in either block order. */
TEST(BlockSparse, UnsortedAIsTakenAndDuplicatesAreSummed) {
    const std::int64_t M = 3;
    DenseMatrix A = awkwardMatrix(M, 3 * M, true, 21u);
    A.set(2, 4, -0.0);
    A.set(0, 4, -0.0);
    HeldA<> held = holdA(A, HeldLayout::CompressedDecreasing, false);
    /* the first entry of column 4 stored again, at the end of the column */
    const std::int32_t end = held.starts[5];
    held.indices.insert(held.indices.begin() + end, held.indices[static_cast<std::size_t>(held.starts[4])]);
    held.re.insert(held.re.begin() + end, 1.5);
    for (std::size_t c = 5; c < held.starts.size(); ++c) {
        ++held.starts[c];
    }
    const std::int64_t row = held.indices[static_cast<std::size_t>(held.starts[4])];
    held.view = compressedColumnsView<double, std::int32_t>(M, 3 * M, held.starts.data(), held.indices.data(),
                                                            realValues(held.re.data()),
                                                            static_cast<std::int64_t>(held.indices.size()));
    DenseMatrix summed = A;
    summed.set(row, 4, A.values[A.at(row, 4)] + 1.5);
    for (const std::int64_t n : {1, 0, 6}) {
        for (const BlockOrder order : {BlockOrder::RowMajor, BlockOrder::ColumnMajor}) {
            SCOPED_TRACE("n = " + std::to_string(n) + (order == BlockOrder::RowMajor ? ", rows" : ", columns"));
            const auto B = blockSparse<std::int32_t>(held.view, n, 1, order, 2);
            expectMatches(bandedByDefinition(summed, true, static_cast<int>(n), 1), M, B, false, order);
        }
    }
}

/* How A lies, for the table of A's blocks read where they lie. */
enum class Lies { ColumnMajor, RowMajor, Strided, ZeroStride, Compressed, CompressedDecreasing };

struct InPlaceCase {
    const char* name;
    Lies lies;
    bool complex, interleaved;
    std::int64_t M, p, n, k;
    BlockOrder order;
    int threads;
};

class BlocksReadWhereALies : public ::testing::TestWithParam<InPlaceCase> {};

/* Every way A lies, into either block order, for a B of one block, of a
   few, and of many: B as its definition has it. */
TEST_P(BlocksReadWhereALies, AsDefined) {
    const InPlaceCase& c = GetParam();
    const std::int64_t N = (2 * c.p + 1) * c.M;
    const bool compressed = c.lies == Lies::Compressed || c.lies == Lies::CompressedDecreasing;
    DenseMatrix A = awkwardMatrix(c.M, N, compressed, 11u + static_cast<unsigned>(c.M));
    HeldA<> held;
    /* one value every element reads */
    const std::complex<double> only(-2.25, 0.5);
    const double onlyParts[2] = {only.real(), only.imag()};
    if (c.lies == Lies::ZeroStride) {
        for (std::int64_t j = 0; j < N; ++j) {
            for (std::int64_t i = 0; i < c.M; ++i) {
                A.set(i, j, c.complex ? only : only.real());
            }
        }
        held.view = fullView<double, std::int32_t>(c.M, N,
                                                   c.interleaved ? interleavedValues(&only)
                                                   : c.complex   ? splitValues(&onlyParts[0], &onlyParts[1])
                                                                 : realValues(&onlyParts[0]),
                                                   0, 0);
    } else {
        const HeldLayout layout = c.lies == Lies::ColumnMajor  ? HeldLayout::ColumnMajor
                                  : c.lies == Lies::RowMajor   ? HeldLayout::RowMajor
                                  : c.lies == Lies::Strided    ? HeldLayout::Strided
                                  : c.lies == Lies::Compressed ? HeldLayout::Compressed
                                                               : HeldLayout::CompressedDecreasing;
        held = holdA(A, layout, c.complex, c.interleaved);
        A = held.seen;
    }
    const auto B = blockSparse<std::int64_t>(held.view, c.n, c.k, c.order, c.threads);
    EXPECT_EQ(B.order, c.order);
    expectMatches(bandedByDefinition(A, compressed, static_cast<int>(c.n), static_cast<int>(c.k)), c.M, B, c.complex,
                  c.order);
}

constexpr BlockOrder kRows = BlockOrder::RowMajor, kColumns = BlockOrder::ColumnMajor;

INSTANTIATE_TEST_SUITE_P(
    Table, BlocksReadWhereALies,
    ::testing::Values(
        InPlaceCase{"column_major_n_zero", Lies::ColumnMajor, false, false, 3, 1, 0, 1, kRows, 1},
        InPlaceCase{"column_major_into_columns", Lies::ColumnMajor, true, true, 3, 2, 2, 2, kColumns, 2},
        InPlaceCase{"column_major_split_into_columns", Lies::ColumnMajor, true, false, 2, 1, 1, 1, kColumns, 1},
        InPlaceCase{"row_major_long_rows", Lies::RowMajor, true, false, 17, 1, 1, 1, kRows, 3},
        InPlaceCase{"row_major_interleaved", Lies::RowMajor, true, true, 4, 1, 0, 1, kRows, 1},
        InPlaceCase{"strided_n_zero", Lies::Strided, false, false, 3, 2, 0, 2, kColumns, 1},
        InPlaceCase{"strided", Lies::Strided, true, true, 2, 1, 2, 1, kRows, 2},
        InPlaceCase{"zero_stride_n_zero", Lies::ZeroStride, true, false, 4, 1, 0, 1, kRows, 1},
        InPlaceCase{"zero_stride", Lies::ZeroStride, true, true, 3, 2, 3, 2, kColumns, 2},
        InPlaceCase{"zero_stride_real_scalars", Lies::ZeroStride, false, false, 1, 2, 2, 2, kRows, 1},
        InPlaceCase{"scalar_blocks_into_columns", Lies::ColumnMajor, false, false, 1, 2, 2, 2, kColumns, 1},
        InPlaceCase{"scalar_blocks_row_major", Lies::RowMajor, true, true, 1, 1, 1, 1, kRows, 1},
        InPlaceCase{"compressed_n_zero", Lies::Compressed, true, true, 4, 1, 0, 1, kRows, 1},
        InPlaceCase{"compressed_n_zero_into_columns", Lies::Compressed, false, false, 3, 2, 0, 2, kColumns, 1},
        InPlaceCase{"compressed_few_blocks", Lies::Compressed, true, false, 3, 1, 1, 1, kColumns, 2},
        InPlaceCase{"compressed_many_blocks", Lies::Compressed, true, true, 2, 1, 6, 1, kRows, 3},
        InPlaceCase{"decreasing_n_zero", Lies::CompressedDecreasing, true, false, 3, 1, 0, 1, kRows, 1},
        InPlaceCase{"decreasing_many_blocks", Lies::CompressedDecreasing, false, false, 3, 1, 6, 1, kColumns, 2}),
    [](const ::testing::TestParamInfo<InPlaceCase>& i) { return std::string(i.param.name); });

/* A changed after B was laid out, before the fill reads it: a row or a
   start beyond what the check saw is refused as A changed, never read
   or written by, in a B of one block or of many. */
TEST(BlockSparse, AChangedBeforeTheFillIsRefused) {
    const std::int64_t M = 2;
    /* every element stored: each column of A_0 holds entries */
    const DenseMatrix A = awkwardMatrix(M, 3 * M, false, 4u);
    struct Change {
        const char* name;
        std::int64_t n;
        bool start;  /* else a row */
    };
    for (const Change& c : {Change{"row_one_block", 0, false}, Change{"start_one_block", 0, true},
                            Change{"row_many_blocks", 6, false}, Change{"start_many_blocks", 6, true}}) {
        HeldA<> held = holdA(A, HeldLayout::Compressed, false);
        const Geometry g = bandGeometryOf(M, 3 * M, c.n, 1);
        const BlockStrip<double> S = subblocks2BlockStrip(held.view, g);
        const BlockLayout layout = layOutBlocks(S);
        /* in A_0, which every B here stores */
        if (c.start) {
            held.starts[3] = static_cast<std::int32_t>(held.indices.size()) + 5;
        } else {
            held.indices[static_cast<std::size_t>(held.starts[2])] = static_cast<std::int32_t>(M);
        }
        std::vector<std::int64_t> starts(static_cast<std::size_t>(g.L) + 1), indices(static_cast<std::size_t>(layout.blocks));
        std::vector<double> values(static_cast<std::size_t>(layout.valuesOf(layout.blocks)));
        try {
            strip2BlockSparse(S, layout,
                              CompressedTarget<std::int64_t, double>{starts.data(), indices.data(), realTarget(values.data())});
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "bandtile: A changed while it was read (it must not change during a call)") << c.name;
        }
    }
}

/* A strip that knows which blocks store but not where they lie (no
   values read) fills no block. */
TEST(BlockSparse, AStripWithoutItsSourceIsRefused) {
    const DenseMatrix A = awkwardMatrix(2, 6, false, 2u);
    const HeldA<> held = holdA(A, HeldLayout::ColumnMajor, false);
    const Geometry g = bandGeometryOf(2, 6, 1, 1);
    const BlockStrip<double> S = detail::storedBlocksOf(held.view, g, BlockOrder::RowMajor);
    const BlockLayout layout = layOutBlocks(S);
    std::vector<std::int64_t> starts(static_cast<std::size_t>(g.L) + 1, 77), indices(static_cast<std::size_t>(layout.blocks));
    std::vector<double> values(static_cast<std::size_t>(layout.valuesOf(layout.blocks)));
    try {
        strip2BlockSparse(S, layout, CompressedTarget<std::int64_t, double>{starts.data(), indices.data(), realTarget(values.data())});
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "bandtile: the block strip does not know where A's blocks lie");
    }
    EXPECT_EQ(starts.front(), 77) << "written before the refusal";
}

/* Block rows `rows` of B filled with block columns `inside` apart, on
   `threads` threads: the two parts' arrays, and each block row's blocks
   merged in block column order (outside before, inside, outside after). */
struct RangeApart {
    Range rows, inside;
    std::int64_t each;
    std::vector<std::int64_t> is, os, ii, oi;
    std::vector<double> ire, iim, ore, oim;

    RangeApart(const BlockStrip<double>& S, Range r, Range c, int threads) : rows(r), inside(c), each(S.blockSize()) {
        const BlockLayout layout = layOutBlocks(S, rows, inside);
        is.assign(static_cast<std::size_t>(rows.size()) + 1, 0);
        os = is;
        ii.resize(static_cast<std::size_t>(layout.insideBlocks));
        oi.resize(static_cast<std::size_t>(layout.outsideBlocks()));
        ire.resize(static_cast<std::size_t>(layout.valuesOf(layout.insideBlocks)) + 1);
        iim.resize(ire.size());
        ore.resize(static_cast<std::size_t>(layout.valuesOf(layout.outsideBlocks())) + 1);
        oim.resize(ore.size());
        strip2BlockSparse(S, layout, CompressedTarget<std::int64_t, double>{is.data(), ii.data(), splitTarget(ire.data(), iim.data())},
                          CompressedTarget<std::int64_t, double>{os.data(), oi.data(), splitTarget(ore.data(), oim.data())},
                          threads);
    }

    /* block row rows.first + i: its block columns and their values */
    void row(std::int64_t i, std::vector<std::int64_t>& columns, std::vector<double>& values) const {
        columns.clear();
        values.clear();
        const std::size_t e = static_cast<std::size_t>(each);
        std::size_t qi = static_cast<std::size_t>(is[i]), qo = static_cast<std::size_t>(os[i]);
        while (qi < static_cast<std::size_t>(is[i + 1]) || qo < static_cast<std::size_t>(os[i + 1])) {
            const bool takeInside = qo >= static_cast<std::size_t>(os[i + 1]) ||
                                    (qi < static_cast<std::size_t>(is[i + 1]) && ii[qi] + inside.first < oi[qo]);
            if (takeInside) {
                EXPECT_GE(ii[qi], 0);
                EXPECT_LT(ii[qi], inside.size()) << "inside block columns are local";
                columns.push_back(ii[qi] + inside.first);
                values.insert(values.end(), ire.begin() + qi * e, ire.begin() + (qi + 1) * e);
                ++qi;
            } else {
                EXPECT_TRUE(oi[qo] < inside.first || oi[qo] >= inside.last);
                columns.push_back(oi[qo]);
                values.insert(values.end(), ore.begin() + qo * e, ore.begin() + (qo + 1) * e);
                ++qo;
            }
        }
    }
};

/* Block rows [2, 5) of B with block columns [2, 5) apart: together they
   are those block rows of the whole B. */
TEST(BlockSparse, ARangeOfBlockRowsWithItsDiagonalPartApart) {
    const std::int64_t M = 2, n = 2, k = 2;
    const DenseMatrix A = awkwardMatrix(M, 5 * M, true, 9u);
    const HeldA<> held = holdA(A, HeldLayout::Compressed, true);
    const Geometry g = bandGeometryOf(M, 5 * M, n, k);
    const BlockStrip<double> S = subblocks2BlockStrip(held.view, g);
    const RangeApart apart(S, Range{2, 5}, Range{2, 5}, 2);
    const Range rows = apart.rows;
    const auto whole = blockSparse<std::int64_t>(held.view, n, k);
    const std::size_t each = static_cast<std::size_t>(M * M);
    std::vector<std::int64_t> columns;
    std::vector<double> values;
    for (std::int64_t i = 0; i < rows.size(); ++i) {
        const std::int64_t r = rows.first + i;
        apart.row(i, columns, values);
        const std::vector<std::int64_t> want(whole.indices.begin() + whole.starts[r],
                                             whole.indices.begin() + whole.starts[r + 1]);
        EXPECT_EQ(columns, want) << "block row " << r;
        const std::vector<double> wantValues(whole.re.begin() + whole.starts[r] * static_cast<std::int64_t>(each),
                                             whole.re.begin() + whole.starts[r + 1] * static_cast<std::int64_t>(each));
        EXPECT_EQ(values.size(), wantValues.size());
        for (std::size_t e = 0; e < std::min(values.size(), wantValues.size()); ++e) {
            EXPECT_TRUE(sameBits(values[e], wantValues[e])) << "block row " << r << " value " << e;
        }
    }
}

/* Ranges of block rows of a B long enough that its interior rows repeat
   one another, with every range of block columns apart (none, all, one
   end inside, both, the parts changing within the rows), on one thread and
   three: each block row is the definition's, its stored blocks and their
   values bit for bit. A full A, a compressed one, and one whose A_0
   stores nothing (a gap in every row). */
TEST(BlockSparse, EveryRangeApartGivesTheDefinitionsBlockRows) {
    struct Shape {
        std::int64_t M, p, n, k;
        bool compressed, gap;
    };
    for (const Shape& s : {Shape{2, 2, 4, 2, false, false}, Shape{1, 1, 4, 1, true, false},
                           Shape{3, 2, 3, 1, true, true}}) {
        DenseMatrix A = awkwardMatrix(s.M, (2 * s.p + 1) * s.M, s.compressed, 11u);
        if (s.gap) {
            for (std::int64_t i = 0; i < s.M; ++i) {
                for (std::int64_t j = s.p * s.M; j < (s.p + 1) * s.M; ++j) {
                    A.stored[A.at(i, j)] = 0;
                    A.values[A.at(i, j)] = 0.0;
                }
            }
        }
        const HeldA<> held = holdA(A, s.compressed ? HeldLayout::Compressed : HeldLayout::ColumnMajor, false);
        const Geometry g = bandGeometryOf(A.rows, A.cols, s.n, s.k);
        const BlockStrip<double> S = subblocks2BlockStrip(held.view, g);
        const DenseMatrix B = bandedByDefinition(A, s.compressed, static_cast<int>(s.n), static_cast<int>(s.k));
        const std::int64_t M = s.M, L = g.L;
        std::vector<std::int64_t> columns;
        std::vector<double> values;
        for (const Range rows : {Range{0, L}, Range{0, 1}, Range{2, L - 3}, Range{5, L}, Range{3, 9}}) {
            for (std::int64_t c0 = 0; c0 <= L; ++c0) {
                for (std::int64_t c1 = c0; c1 <= L; ++c1) {
                    for (const int threads : {1, 3}) {
                        const RangeApart apart(S, rows, Range{c0, c1}, threads);
                        for (std::int64_t r = rows.first; r < rows.last; ++r) {
                            apart.row(r - rows.first, columns, values);
                            std::vector<std::int64_t> want;
                            std::vector<double> wantValues;
                            for (std::int64_t c = 0; c < L; ++c) {
                                if (!blockStored(B, M, r, c)) {
                                    continue;
                                }
                                want.push_back(c);
                                for (std::int64_t i = 0; i < M; ++i) {
                                    for (std::int64_t j = 0; j < M; ++j) {
                                        wantValues.push_back(B.values[B.at(r * M + i, c * M + j)].real());
                                    }
                                }
                            }
                            ASSERT_EQ(columns, want) << "block row " << r << " of [" << rows.first << ", "
                                                     << rows.last << "), inside [" << c0 << ", " << c1 << ")";
                            ASSERT_EQ(values.size(), wantValues.size());
                            for (std::size_t e = 0; e < values.size(); ++e) {
                                ASSERT_TRUE(sameBits(values[e], wantValues[e]))
                                    << "block row " << r << " value " << e << ", inside [" << c0 << ", " << c1
                                    << "), " << threads << " threads";
                            }
                        }
                    }
                }
            }
        }
    }
}

/* Every range of block rows and of inside block columns of a few B: the
   layout's counts are the blocks B's definition stores there. */
TEST(BlockSparse, LayoutCountsEveryRangeAsTheDefinitionStores) {
    struct Shape {
        std::int64_t M, p, n, k;
    };
    for (const Shape& s : {Shape{2, 2, 2, 2}, Shape{1, 3, 3, 1}, Shape{2, 1, 0, 1}}) {
        DenseMatrix A(s.M, (2 * s.p + 1) * s.M);
        /* every other block of A stores one entry */
        for (std::int64_t b = 0; b < 2 * s.p + 1; b += 2) {
            A.set(0, b * s.M, 1.0);
        }
        const HeldA<> held = holdA(A, HeldLayout::Compressed, false);
        const Geometry g = bandGeometryOf(A.rows, A.cols, s.n, s.k);
        const BlockStrip<double> S = subblocks2BlockStrip(held.view, g);
        const auto stores = [&](std::int64_t r, std::int64_t c) {
            const std::int64_t d = c - r;
            return d >= -g.K && d <= g.K && (d + s.p) % 2 == 0;
        };
        for (std::int64_t r0 = 0; r0 <= g.L; ++r0) {
            for (std::int64_t r1 = r0; r1 <= g.L; ++r1) {
                for (std::int64_t c0 = 0; c0 <= g.L; ++c0) {
                    for (std::int64_t c1 = c0; c1 <= g.L; ++c1) {
                        std::int64_t all = 0, in = 0;
                        for (std::int64_t r = r0; r < r1; ++r) {
                            for (std::int64_t c = 0; c < g.L; ++c) {
                                all += stores(r, c) ? 1 : 0;
                                in += stores(r, c) && c >= c0 && c < c1 ? 1 : 0;
                            }
                        }
                        const BlockLayout layout = layOutBlocks(S, Range{r0, r1}, Range{c0, c1});
                        ASSERT_EQ(layout.blocks, all) << "rows [" << r0 << ", " << r1 << ")";
                        ASSERT_EQ(layout.insideBlocks, in)
                            << "rows [" << r0 << ", " << r1 << "), inside [" << c0 << ", " << c1 << ")";
                    }
                }
            }
        }
    }
}

/* Two block layouts are equal only when every field is: the same strip's
   layout counted twice is, and one field changed alone is not. */
TEST(BlockSparse, BlockLayoutsAreEqualFieldByField) {
    const DenseMatrix A = awkwardMatrix(2, 10, true, 9u);
    const HeldA<> held = holdA(A, HeldLayout::Compressed, false);
    const BlockStrip<double> S = subblocks2BlockStrip(held.view, bandGeometryOf(2, 10, 3, 1));
    const BlockLayout layout = layOutBlocks(S, Range{1, 9}, Range{2, 6});
    EXPECT_TRUE(layout == layOutBlocks(S, Range{1, 9}, Range{2, 6}));
    EXPECT_FALSE(layout != layOutBlocks(S, Range{1, 9}, Range{2, 6}));
    struct Change {
        const char* field;
        void (*apply)(BlockLayout&);
    };
    for (const Change& c : {Change{"M", [](BlockLayout& l) { ++l.geometry.M; }},
                            Change{"p", [](BlockLayout& l) { ++l.geometry.p; }},
                            Change{"K", [](BlockLayout& l) { ++l.geometry.K; }},
                            Change{"n", [](BlockLayout& l) { ++l.geometry.n; }},
                            Change{"L", [](BlockLayout& l) { ++l.geometry.L; }},
                            Change{"T", [](BlockLayout& l) { ++l.geometry.T; }},
                            Change{"D", [](BlockLayout& l) { ++l.geometry.D; }},
                            Change{"blockRows.first", [](BlockLayout& l) { ++l.blockRows.first; }},
                            Change{"blockRows.last", [](BlockLayout& l) { ++l.blockRows.last; }},
                            Change{"inside.first", [](BlockLayout& l) { ++l.inside.first; }},
                            Change{"inside.last", [](BlockLayout& l) { ++l.inside.last; }},
                            Change{"blocks", [](BlockLayout& l) { ++l.blocks; }},
                            Change{"insideBlocks", [](BlockLayout& l) { ++l.insideBlocks; }}}) {
        BlockLayout changed = layout;
        c.apply(changed);
        EXPECT_FALSE(changed == layout) << c.field;
        EXPECT_TRUE(changed != layout) << c.field;
        EXPECT_FALSE(layout == changed) << c.field;
    }
}

/* One part of B as a caller hands it over, for either form: starts
   marked, so that a write before a refusal shows. */
struct HandedPart {
    std::vector<std::int64_t> starts, indices;
    std::vector<double> values;
    HandedPart(std::int64_t majors, std::int64_t count, std::int64_t valueCount)
        : starts(static_cast<std::size_t>(majors) + 1, 77), indices(static_cast<std::size_t>(count)),
          values(static_cast<std::size_t>(valueCount) + 1) {}
    CompressedTarget<std::int64_t, double> target(bool noIndices, bool noValues) {
        return {starts.data(), noIndices ? nullptr : indices.data(), realTarget(noValues ? nullptr : values.data())};
    }
};

/* A part the layout puts entries in, handed over without its indices or
   its values: both forms refuse it alike, before anything is written; a
   part that receives nothing needs neither. */
TEST(BlockSparse, APartWithoutIndicesOrValuesIsRefusedAsTheEntryFormRefusesIt) {
    const std::int64_t M = 2;
    const DenseMatrix A = awkwardMatrix(M, 3 * M, true, 5u);
    const HeldA<> held = holdA(A, HeldLayout::Compressed, false);
    const Geometry g = bandGeometryOf(M, 3 * M, 1, 1);
    /* both parts of both forms receive entries: block columns 1 .. 2 (B's
       columns 2 .. 5) inside */
    const BlockStrip<double> blocks = subblocks2BlockStrip(held.view, g);
    const BlockLayout bl = layOutBlocks(blocks, Range{0, g.L}, Range{1, 3});
    const auto entries = subblocks2Strip(held.view, g);
    const Layout el = layOutBanded(entries, Range{0, g.D}, Range{M, 3 * M});
    ASSERT_GT(bl.insideBlocks, 0);
    ASSERT_GT(bl.outsideBlocks(), 0);
    ASSERT_GT(el.insideEntries, 0);
    ASSERT_GT(el.outsideEntries(), 0);
    struct Missing {
        const char* name;
        bool inside, noIndices, noValues;
    };
    for (const Missing& m : {Missing{"inside_indices", true, true, false}, Missing{"inside_values", true, false, true},
                             Missing{"inside_both", true, true, true}, Missing{"outside_indices", false, true, false},
                             Missing{"outside_values", false, false, true}}) {
        HandedPart bi(g.L, bl.insideBlocks, bl.valuesOf(bl.insideBlocks));
        HandedPart bo(g.L, bl.outsideBlocks(), bl.valuesOf(bl.outsideBlocks()));
        HandedPart ei(g.D, el.insideEntries, el.insideEntries);
        HandedPart eo(g.D, el.outsideEntries(), el.outsideEntries());
        const auto call = [&](const auto& fill) {
            try {
                fill();
                ADD_FAILURE() << m.name << ": no exception";
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "bandtile: B's storage is not given") << m.name;
            }
        };
        call([&] {
            strip2BlockSparse(blocks, bl, bi.target(m.inside && m.noIndices, m.inside && m.noValues),
                              bo.target(!m.inside && m.noIndices, !m.inside && m.noValues), 2);
        });
        call([&] {
            strip2BandedSparse(entries, el, ei.target(m.inside && m.noIndices, m.inside && m.noValues),
                               eo.target(!m.inside && m.noIndices, !m.inside && m.noValues), 2);
        });
        for (const HandedPart* part : {&bi, &bo, &ei, &eo}) {
            EXPECT_EQ(part->starts.front(), 77) << m.name << ": written before the refusal";
        }
    }

    /* an A that stores nothing: B's parts receive nothing, and their starts
       are all they need */
    const std::vector<std::int32_t> none(3 * M + 1, 0);
    const auto empty = compressedColumnsView<double, std::int32_t>(M, 3 * M, none.data(), nullptr, ValuesIn<double>{}, 0);
    const BlockStrip<double> emptyBlocks = subblocks2BlockStrip(empty, g);
    HandedPart bi(g.L, 0, 0), bo(g.L, 0, 0), ei(g.D, 0, 0), eo(g.D, 0, 0);
    strip2BlockSparse(emptyBlocks, layOutBlocks(emptyBlocks, Range{0, g.L}, Range{1, 3}), bi.target(true, true),
                      bo.target(true, true), 2);
    const auto emptyEntries = subblocks2Strip(empty, g);
    strip2BandedSparse(emptyEntries, layOutBanded(emptyEntries, Range{0, g.D}, Range{M, 3 * M}), ei.target(true, true),
                       eo.target(true, true), 2);
    for (const HandedPart* part : {&bi, &bo}) {
        EXPECT_EQ(part->starts, std::vector<std::int64_t>(static_cast<std::size_t>(g.L) + 1, 0));
    }
    for (const HandedPart* part : {&ei, &eo}) {
        EXPECT_EQ(part->starts, std::vector<std::int64_t>(static_cast<std::size_t>(g.D) + 1, 0));
    }
}

TEST(BlockSparse, Refusals) {
    const DenseMatrix A = awkwardMatrix(2, 6, true, 1u);
    HeldA<> held = holdA(A, HeldLayout::Compressed, false);
    EXPECT_THROW(blockSparse<std::int32_t>(held.view, -1, 1), std::invalid_argument);
    EXPECT_THROW(blockSparse<std::int32_t>(held.view, 1, -1), std::invalid_argument);
    /* B of 4 * 2^29 + 1 block rows: block columns beyond int32 */
    EXPECT_THROW(blockSparse<std::int32_t>(held.view, std::int64_t{1} << 30, 0), std::overflow_error);
    held.indices[0] = 7; /* a row beyond A's */
    EXPECT_THROW(blockSparse<std::int32_t>(held.view, 1, 1), std::invalid_argument);
    const Geometry g = bandGeometryOf(2, 6, 1, 1);
    held.indices[0] = 0;
    const BlockStrip<double> S = subblocks2BlockStrip(held.view, g);
    BlockLayout edited = layOutBlocks(S);
    edited.blocks += 1;
    std::vector<std::int32_t> starts(static_cast<std::size_t>(g.L) + 1), indices(64);
    std::vector<double> values(256);
    EXPECT_THROW(strip2BlockSparse(S, edited, CompressedTarget<std::int32_t, double>{starts.data(), indices.data(),
                                                                                     realTarget(values.data())},
                                   {}),
                 std::invalid_argument);
}

}  // namespace
