// A front end of the fewest members the call flow takes: a reader over a
// caller's own arrays and a creator of vectors, its entry point keeping the
// error. Through runCall it must give B as its definition says, and every
// check's error in the fixed order, with nothing of the flow written here.
// Then B in block form through the same flow: the blocks as defined, the
// front end's hooks called in one order whether or not the flow releases
// its working objects before B is created, the strip B was counted from
// given to create where it is kept, and a B too large refused in either
// form before anything is sized by it.

#include "call/ConversionError.hpp"
#include "call/runCall.hpp"
#include "denseMatrix.hpp"
#include "heldMatrix.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

using namespace bandtile;

namespace {

/* The whole front end: n or k as std::nullopt is an argument that is no integer. */
class VectorCall : public FrontEndBase {
public:
    VectorCall(const HeldA<double, std::int64_t>& A, bool complex, std::optional<std::int64_t> n,
               std::optional<std::int64_t> k)
        : A_(A), complex_(complex), n_(n), k_(k) {}

    MatrixView<double, std::int64_t> readA() { return A_.view; }
    bool isComplex() const { return complex_; }
    std::int64_t readScalar(int i) const {
        const std::optional<std::int64_t>& x = i == 1 ? n_ : k_;
        if (!x) {
            throw ConversionError(ConversionReason::ScalarNotInteger);
        }
        return *x;
    }
    BandedParts<std::int64_t, double> create(const Layout& layout, bool isComplex) {
        starts.resize(static_cast<std::size_t>(layout.geometry.D) + 1);
        indices.resize(static_cast<std::size_t>(layout.entries));
        re.resize(indices.size());
        im.resize(isComplex ? indices.size() : 0);
        BandedParts<std::int64_t, double> parts;
        parts.inside = {starts.data(), indices.data(), splitTarget(re.data(), isComplex ? im.data() : nullptr)};
        return parts;
    }

    std::vector<std::int64_t> starts, indices;
    std::vector<double> re, im;
    /* what the entry point raised */
    ErrorKind raised = ErrorKind::None;

private:
    const HeldA<double, std::int64_t>& A_;
    bool complex_;
    std::optional<std::int64_t> n_, k_;
};

/* what an entry point does: the flow, then the error raised */
void call(VectorCall& c) {
    if (const CallFailure failure = runCall(c); failure.failed()) {
        c.raised = failure.kind();
    }
}

// Checks the compressed form while rebuilding B densely. The checks are EXPECT because a function
// that returns a value cannot use ASSERT.
DenseMatrix unpack(const VectorCall& c, std::int64_t D) {
    DenseMatrix B(D, D);
    EXPECT_EQ(c.starts.front(), 0);
    EXPECT_EQ(static_cast<std::size_t>(c.starts.back()), c.indices.size());
    for (std::int64_t j = 0; j < D; ++j) {
        for (std::int64_t e = c.starts[j]; e < c.starts[j + 1]; ++e) {
            // A column's first entry has no predecessor within its own column.
            if (e > c.starts[j]) {
                EXPECT_LT(c.indices[e - 1], c.indices[e]) << "column " << j;
            }
            B.set(c.indices[e], j, {c.re[e], c.im.empty() ? 0.0 : c.im[e]});
        }
    }
    return B;
}

struct BuildCase {
    const char* name;
    std::int64_t M, p;
    int n, k;
    bool complex;
};

class FrontEndBuilds : public ::testing::TestWithParam<BuildCase> {};

TEST_P(FrontEndBuilds, GivesBAsDefined) {
    const BuildCase& c = GetParam();
    const DenseMatrix A = awkwardMatrix(c.M, (2 * c.p + 1) * c.M, true, 11u + static_cast<unsigned>(c.M));
    const auto held = holdA<double, std::int64_t>(A, HeldLayout::Compressed, c.complex);
    VectorCall fe(held, c.complex, c.n, c.k);
    call(fe);
    ASSERT_EQ(fe.raised, ErrorKind::None);
    DenseMatrix expected = bandedByDefinition(A, true, c.n, c.k);
    EXPECT_TRUE(sameEntries(expected, unpack(fe, expected.rows), c.complex));
}

INSTANTIATE_TEST_SUITE_P(Table, FrontEndBuilds,
                         ::testing::Values(BuildCase{"real_p1", 3, 1, 2, 1, false},
                                           BuildCase{"complex_p2_k_beyond_p", 2, 2, 1, 5, true},
                                           BuildCase{"k_zero_block_diagonal", 4, 1, 1, 0, false},
                                           BuildCase{"n_zero_one_block", 3, 2, 0, 2, true}),
                         [](const ::testing::TestParamInfo<BuildCase>& i) { return std::string(i.param.name); });

struct ErrorCase {
    const char* name;
    std::int64_t rows, cols;
    std::optional<std::int64_t> n, k;
    ErrorKind expected;
};

class FrontEndErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(FrontEndErrors, RaisesTheFirstFailingCheck) {
    const ErrorCase& c = GetParam();
    const DenseMatrix A = awkwardMatrix(c.rows, c.cols, true, 5u);
    const auto held = holdA<double, std::int64_t>(A, HeldLayout::Compressed, false);
    VectorCall fe(held, false, c.n, c.k);
    call(fe);
    EXPECT_EQ(fe.raised, c.expected);
    EXPECT_TRUE(fe.starts.empty()) << "no B is created for a call that fails its checks";
}

// Rows wrong in two ways pin the order of the checks: 2 by 5 is reported although n is no integer,
// and n = -1 although k is no integer. 2 by 6 is a valid A of three blocks, so those rows get as
// far as n and k. With n = 2^61, 4n alone is 2^63, one past the largest signed 64-bit value.
INSTANTIATE_TEST_SUITE_P(
    Table, FrontEndErrors,
    ::testing::Values(ErrorCase{"even_block_count", 2, 4, 1, 1, ErrorKind::ADimension},
                      ErrorCase{"shape_before_n", 2, 5, std::nullopt, 1, ErrorKind::ADimension},
                      ErrorCase{"n_not_integer", 2, 6, std::nullopt, std::nullopt, ErrorKind::InvalidN},
                      ErrorCase{"n_negative_before_k", 2, 6, -1, std::nullopt, ErrorKind::NNegative},
                      ErrorCase{"k_not_integer", 2, 6, 1, std::nullopt, ErrorKind::InvalidK},
                      ErrorCase{"k_negative", 2, 6, 1, -3, ErrorKind::KNegative},
                      ErrorCase{"B_beyond_64_bits", 2, 6, std::int64_t{1} << 61, 0, ErrorKind::BTooLarge}),
    [](const ::testing::TestParamInfo<ErrorCase>& i) { return std::string(i.param.name); });

/* A front end that takes A as a view and B in either form, B in entries
   (compressed columns) or blocks (block rows, row-major blocks), and logs
   each hook the flow calls. kApart: the flow must release its working
   objects before B is created; else B in blocks is created from the strip
   it was counted from, as a host that preallocates by block row takes it. */
template <bool kBlockForm, bool kApart>
class LoggedCall : public FrontEndBase {
public:
    static constexpr bool kBlocks = kBlockForm;
    static constexpr bool kNothingOnHeapWhileCreating = kApart;

    LoggedCall(const MatrixView<double, std::int64_t>& A, std::int64_t n, std::int64_t k) : A_(A), n_(n), k_(k) {}

    MatrixView<double, std::int64_t> readA() { return A_; }
    bool isComplex() const { return A_.isComplex(); }
    std::int64_t readScalar(int i) const { return i == 1 ? n_ : k_; }
    CallFailure agree(const CallFailure& failure) {
        log.push_back(failure.failed() ? "agree:failed" : "agree");
        return failure;
    }
    BandedParts<std::int64_t, double> create(const Layout& layout, bool isComplex) {
        log.push_back("create");
        return make(layout.geometry.D, layout.entries, layout.entries, isComplex);
    }
    BandedParts<std::int64_t, double> create(const BlockLayout& layout, bool isComplex) {
        log.push_back("create");
        return make(layout.geometry.L, layout.blocks, layout.valuesOf(layout.blocks), isComplex);
    }
    template <typename Strip, bool kGiven = !kApart, typename = std::enable_if_t<kGiven>>
    BandedParts<std::int64_t, double> create(const BlockLayout& layout, bool isComplex, const Strip& strip) {
        for (std::int64_t r = layout.blockRows.first; r < layout.blockRows.last; ++r) {
            rowBlocks.push_back(detail::storedBlocksIn(strip, r, 0, layout.geometry.L));
        }
        return create(layout, isComplex);
    }
    void beforeFill(int) { log.push_back("beforeFill"); }
    void discard() { log.push_back("discard"); }
    void handOver() { log.push_back("handOver"); }

    std::vector<std::string> log;
    /* each block row's stored blocks, as the strip given to create counts them */
    std::vector<std::int64_t> rowBlocks;
    std::vector<std::int64_t> starts, indices;
    std::vector<double> re, im;

private:
    BandedParts<std::int64_t, double> make(std::int64_t majors, std::int64_t count, std::int64_t values,
                                           bool isComplex) {
        starts.resize(static_cast<std::size_t>(majors) + 1);
        indices.resize(static_cast<std::size_t>(count));
        re.resize(static_cast<std::size_t>(values));
        im.resize(isComplex ? re.size() : 0);
        BandedParts<std::int64_t, double> parts;
        parts.inside = {starts.data(), indices.data(), splitTarget(re.data(), isComplex ? im.data() : nullptr)};
        return parts;
    }

    MatrixView<double, std::int64_t> A_;
    std::int64_t n_, k_;
};

/* B's block rows as the dense matrix they stand for: every element of a
   stored block stored, zeros too */
template <typename Call>
DenseMatrix unpackBlocks(const Call& c, std::int64_t M, std::int64_t L) {
    DenseMatrix B(L * M, L * M);
    EXPECT_EQ(c.starts.front(), 0);
    EXPECT_EQ(static_cast<std::size_t>(c.starts.back()), c.indices.size());
    for (std::int64_t r = 0; r < L; ++r) {
        for (std::int64_t q = c.starts[r]; q < c.starts[r + 1]; ++q) {
            if (q > c.starts[r]) {
                EXPECT_LT(c.indices[q - 1], c.indices[q]) << "block row " << r;
            }
            for (std::int64_t i = 0; i < M; ++i) {
                for (std::int64_t j = 0; j < M; ++j) {
                    const std::size_t at = static_cast<std::size_t>((q * M + i) * M + j);
                    B.set(r * M + i, c.indices[q] * M + j, {c.re[at], c.im.empty() ? 0.0 : c.im[at]});
                }
            }
        }
    }
    return B;
}

/* The definition's B in block form: a block of it that stores any element
   stored whole, zeros where the definition stores none */
DenseMatrix wholeBlocks(const DenseMatrix& B, std::int64_t M) {
    DenseMatrix whole = B;
    for (std::int64_t r = 0; r * M < B.rows; ++r) {
        for (std::int64_t c = 0; c * M < B.cols; ++c) {
            bool any = false;
            for (std::int64_t i = 0; i < M; ++i) {
                for (std::int64_t j = 0; j < M; ++j) {
                    any = any || B.stored[B.at(r * M + i, c * M + j)] != 0;
                }
            }
            for (std::int64_t i = 0; any && i < M; ++i) {
                for (std::int64_t j = 0; j < M; ++j) {
                    whole.stored[whole.at(r * M + i, c * M + j)] = 1;
                }
            }
        }
    }
    return whole;
}

/* each block row's stored blocks, of a B whose blocks are stored whole */
std::vector<std::int64_t> blocksPerRow(const DenseMatrix& whole, std::int64_t M) {
    std::vector<std::int64_t> counts;
    for (std::int64_t r = 0; r * M < whole.rows; ++r) {
        std::int64_t count = 0;
        for (std::int64_t c = 0; c * M < whole.cols; ++c) {
            count += whole.stored[whole.at(r * M, c * M)] != 0 ? 1 : 0;
        }
        counts.push_back(count);
    }
    return counts;
}

/* what the flow calls of a front end on a call that builds B */
const std::vector<std::string> kBuilt = {"agree", "agree", "create", "beforeFill", "agree", "handOver"};

struct BlockCase {
    const char* name;
    std::int64_t M, p;
    int n, k;
    bool complex;
    HeldLayout held;
    int emptyBlock;  /* A_d cleared, so B stores no block for it; 0: none */
};

class BlockFlow : public ::testing::TestWithParam<BlockCase> {};

template <bool kApart>
void expectBlocksAsDefined(const BlockCase& c) {
    DenseMatrix A = awkwardMatrix(c.M, (2 * c.p + 1) * c.M, c.held != HeldLayout::ColumnMajor, 29u + static_cast<unsigned>(c.M));
    if (c.emptyBlock != 0) {
        const std::int64_t first = (c.p + c.emptyBlock) * c.M;
        for (std::int64_t j = first; j < first + c.M; ++j) {
            for (std::int64_t i = 0; i < c.M; ++i) {
                A.stored[A.at(i, j)] = 0;
            }
        }
    }
    const auto held = holdA<double, std::int64_t>(A, c.held, c.complex);
    LoggedCall<true, kApart> fe(held.view, c.n, c.k);
    ASSERT_FALSE(runCall(fe).failed());
    EXPECT_EQ(fe.log, kBuilt);
    const DenseMatrix expected = wholeBlocks(bandedByDefinition(held.seen, c.held != HeldLayout::ColumnMajor, c.n, c.k), c.M);
    EXPECT_TRUE(sameEntries(expected, unpackBlocks(fe, c.M, expected.rows / c.M), c.complex));
    /* the strip, where the flow keeps it across create, counts B's blocks;
       none is given where it was released */
    EXPECT_EQ(fe.rowBlocks, kApart ? std::vector<std::int64_t>{} : blocksPerRow(expected, c.M));
}

TEST_P(BlockFlow, GivesTheBlocksAsDefined) { expectBlocksAsDefined<false>(GetParam()); }

TEST_P(BlockFlow, GivesTheSameBlocksWhenReleasedBeforeCreate) { expectBlocksAsDefined<true>(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Table, BlockFlow,
    ::testing::Values(BlockCase{"full_real", 3, 1, 2, 1, false, HeldLayout::ColumnMajor, 0},
                      BlockCase{"sparse_complex_k_beyond_p", 2, 2, 1, 5, true, HeldLayout::Compressed, 0},
                      BlockCase{"sparse_first_block_empty", 2, 2, 3, 2, false, HeldLayout::Compressed, -2},
                      BlockCase{"unsorted_one_block_empty", 3, 2, 2, 2, false,
                                HeldLayout::CompressedDecreasing, 1},
                      BlockCase{"n_zero_one_block_row", 4, 1, 0, 1, true, HeldLayout::Compressed, 0}),
    [](const ::testing::TestParamInfo<BlockCase>& i) { return std::string(i.param.name); });

/* A full A of 2^20 x 3 * 2^20 elements held in one value (a 0-stride
   view): its blocks' values, 2^40 each, are nothing any call can hold, and
   for these n B's count of them does not fit 64 bits either. B's size is
   refused in either form, before anything is sized by A's blocks, so
   the flow creates nothing. */
class TooLargeB : public ::testing::TestWithParam<std::int64_t> {};

template <typename Call>
void expectRefusedBeforeCreate(std::int64_t n) {
    const double one = 1.0;
    const std::int64_t M = std::int64_t{1} << 20;
    const auto A = fullView<double, std::int64_t>(M, 3 * M, realValues(&one), 0, 0);
    Call fe(A, n, 1);
    EXPECT_EQ(runCall(fe).kind(), ErrorKind::BTooLarge);
    EXPECT_EQ(fe.log, (std::vector<std::string>{"agree", "agree:failed"}));
}

TEST_P(TooLargeB, IsRefusedBeforeCreateInEveryForm) {
    expectRefusedBeforeCreate<LoggedCall<true, false>>(GetParam());
    expectRefusedBeforeCreate<LoggedCall<true, true>>(GetParam());
    expectRefusedBeforeCreate<LoggedCall<false, false>>(GetParam());
    expectRefusedBeforeCreate<LoggedCall<false, true>>(GetParam());
}

/* the least n whose blocks' values pass 64 bits (3(4n+1) - 2 blocks of
   2^40), and a far larger one */
INSTANTIATE_TEST_SUITE_P(Table, TooLargeB, ::testing::Values(std::int64_t{699051}, std::int64_t{1} << 30));

}  // namespace
