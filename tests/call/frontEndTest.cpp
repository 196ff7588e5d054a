// A front end of the fewest members the call flow takes: a reader over a
// caller's own arrays, a creator of vectors, an error raiser. Through
// runCall it must give B as its definition says, and every check's error
// in the fixed order, with nothing of the flow written here.

#include "call/ConversionError.hpp"
#include "call/runCall.hpp"
#include "denseMatrix.hpp"

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace bandtile;

namespace {

/* A compressed A of the caller's, with split complex values. */
struct HeldA {
    // The leading 0 is in place from the start, so one push per column leaves cols + 1 values, and
    // column j's entries are starts[j] to starts[j + 1] - 1.
    std::vector<std::int64_t> starts{0}, indices;
    std::vector<double> re, im;
};

// Goes down each column in turn, so the rows within a column rise strictly. The stored flag
// decides, not the value: a stored zero is kept as an entry.
HeldA hold(const DenseMatrix& A) {
    HeldA h;
    for (std::int64_t j = 0; j < A.cols; ++j) {
        for (std::int64_t i = 0; i < A.rows; ++i) {
            if (A.stored[A.at(i, j)]) {
                h.indices.push_back(i);
                h.re.push_back(A.values[A.at(i, j)].real());
                h.im.push_back(A.values[A.at(i, j)].imag());
            }
        }
        // Pushed for empty columns too: columns of 2, 0 and 1 entries give starts 0, 2, 2, 3.
        h.starts.push_back(static_cast<std::int64_t>(h.indices.size()));
    }
    return h;
}

/* The whole front end: n or k as std::nullopt is an argument that is no integer. */
class VectorCall : public FrontEndBase {
public:
    // A is kept by reference and readA's view points into its arrays, so the HeldA must outlive
    // this object.
    VectorCall(const HeldA& A, std::int64_t rows, std::int64_t cols, bool complex, std::optional<std::int64_t> n,
               std::optional<std::int64_t> k)
        : A_(A), rows_(rows), cols_(cols), complex_(complex), n_(n), k_(k) {}

    MatrixView<double, std::int64_t> readA() {
        return compressedColumnsView<double, std::int64_t>(
            rows_, cols_, A_.starts.data(), A_.indices.data(),
            complex_ ? splitValues(A_.re.data(), A_.im.data()) : realValues(A_.re.data()),
            static_cast<std::int64_t>(A_.indices.size()));
    }
    bool isComplex() const { return complex_; }
    // Argument 1 is n and any other is k. The exception says only that the value is no integer;
    // whether that becomes InvalidN or InvalidK depends on which argument the flow was reading.
    std::int64_t readScalar(int i) const {
        const std::optional<std::int64_t>& x = i == 1 ? n_ : k_;
        if (!x) {
            throw ConversionError(ConversionReason::ScalarNotInteger);
        }
        return *x;
    }
    // Sizes the vectors from the layout and hands out pointers into them, so they must not be
    // resized until the fill is done. D is (4n + 1)M: M = 3 and n = 2 give 27 columns and 28
    // starts. im stays empty for a real B, which unpack relies on, and the outside part keeps its
    // default.
    BandedParts<std::int64_t, double> create(const Layout& layout, bool isComplex) {
        starts.resize(static_cast<std::size_t>(layout.geometry.D) + 1);
        indices.resize(static_cast<std::size_t>(layout.entries));
        re.resize(indices.size());
        im.resize(isComplex ? indices.size() : 0);
        BandedParts<std::int64_t, double> parts;
        parts.inside = {starts.data(), indices.data(), splitTarget(re.data(), isComplex ? im.data() : nullptr)};
        return parts;
    }
    void raise(const CallFailure& failure) { raised = failure.kind(); }

    std::vector<std::int64_t> starts, indices;
    std::vector<double> re, im;
    ErrorKind raised = ErrorKind::None;

private:
    const HeldA& A_;
    std::int64_t rows_, cols_;
    bool complex_;
    std::optional<std::int64_t> n_, k_;
};

/* what an entry point does: the flow, then the error raised */
void call(VectorCall& c) {
    if (const CallFailure failure = runCall(c); failure.failed()) {
        c.raise(failure);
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
    const HeldA held = hold(A);
    VectorCall fe(held, A.rows, A.cols, c.complex, c.n, c.k);
    call(fe);
    // Fatal, because unpack reads starts.front() and starts is still empty if create never ran.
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
    const HeldA held = hold(A);
    VectorCall fe(held, c.rows, c.cols, false, c.n, c.k);
    call(fe);
    EXPECT_EQ(fe.raised, c.expected);
    // create sizes starts to D + 1, at least one value, so an empty vector shows it was not
    // reached.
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

}  // namespace
