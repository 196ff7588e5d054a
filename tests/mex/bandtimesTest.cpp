// bandtimes' MEX module through the test host: Y = B X against B from its
// definition (the one reference, tests/support) on a table of shapes, its
// errors as the one table gives them, and the host's order: every argument
// read before Y is created, and nothing of ours alive on the heap while the
// host creates it (the linker's --wrap of mexFunction and
// mxCreateDoubleMatrix sees the count; operator new is counted here).

#include "call/errorTable.hpp"
#include "call/matlabArguments.hpp"
#include "errorTexts.hpp"
#include "testHost.hpp"
#include "testMatrix.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <tuple>
#include <vector>

namespace {

/* Heap blocks of the whole process alive, and ever made, through operator new. */
std::atomic<long> liveBlocks{0}, madeBlocks{0};
/* what the wrappers saw in the last call: the blocks alive when the call
   began and when Y was created, whether Y was created, and the blocks made
   during the call */
long liveAtEntry = 0, liveAtCreate = 0, madeInCall = 0;
bool created = false;

}  // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    ++liveBlocks;
    ++madeBlocks;
    return p;
}
/* the blocks come from the malloc in operator new above, which GCC cannot see */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept {
    if (p != nullptr) {
        --liveBlocks;
        std::free(p);
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

extern "C" {
void __real_mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
mxArray* __real_mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag);

void __wrap_mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    liveAtEntry = liveBlocks.load();
    const long madeAtEntry = madeBlocks.load();
    created = false;
    madeInCall = -1;
    __real_mexFunction(nlhs, plhs, nrhs, prhs);
    madeInCall = madeBlocks.load() - madeAtEntry;
}
mxArray* __wrap_mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag) {
    liveAtCreate = liveBlocks.load();
    created = true;
    return __real_mxCreateDoubleMatrix(m, n, flag);
}
}

using testhost::ArrayPtr;
using Complex = std::complex<double>;

namespace {

/* a value of a small seeded pool: no zero, every product exact enough to
   compare within a bound */
double poolValue(unsigned& state) {
    state = state * 1103515245u + 12345u;
    return static_cast<double>(static_cast<int>((state >> 16) % 17) - 8) / 4 + 0.125;
}

/* X of D rows and `cols` columns, as values and as the host array */
struct Panel {
    std::vector<Complex> values;
    ArrayPtr host;
};
Panel panel(std::int64_t D, std::int64_t cols, bool complex, unsigned seed) {
    Panel X;
    std::vector<double> re, im;
    for (std::int64_t i = 0; i < D * cols; ++i) {
        re.push_back(poolValue(seed));
        im.push_back(complex ? poolValue(seed) : 0.0);
        X.values.emplace_back(re.back(), im.back());
    }
    X.host = testhost::fullDouble(static_cast<std::uint64_t>(D), static_cast<std::uint64_t>(cols), re,
                                  complex ? im : std::vector<double>{});
    return X;
}

/* Y's values as the host holds them, in either form of the interface */
std::vector<Complex> valuesOf(const mxArray* Y) {
    const std::size_t count = mxGetM(Y) * mxGetN(Y);
    std::vector<Complex> out(count);
#if MX_HAS_INTERLEAVED_COMPLEX
    if (mxIsComplex(Y)) {
        const mxComplexDouble* c = mxGetComplexDoubles(Y);
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = {c[i].real, c[i].imag};
        }
        return out;
    }
    const double* re = mxGetDoubles(Y);
    const double* im = nullptr;
#else
    const double* re = mxGetPr(Y);
    const double* im = mxGetPi(Y);
#endif
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = {re[i], im != nullptr ? im[i] : 0.0};
    }
    return out;
}

/* the table's error of bandtimes for a failure */
ErrorText bandtimesError(const bandtile::CallFailure& failure) {
    const bandtile::MatlabError e = bandtile::matlabError(failure, bandtile::MatlabFunction::Bandtimes);
    return {e.identifier(), e.message(), e.printsUsageFirst()};
}

/* M, p, k above p (or at it), n, sparse A, complex A, complex X, columns */
using Shape = std::tuple<int, int, bool, int, bool, bool, bool, int>;

class BandtimesMatchesDefinition : public ::testing::TestWithParam<Shape> {};

TEST_P(BandtimesMatchesDefinition, WithinRoundingOfBTimesX) {
    const auto [M, p, kAbove, n, sparse, complexA, complexX, cols] = GetParam();
    const int k = kAbove ? p + 2 : p;
    const unsigned seed = static_cast<unsigned>((((M * 5 + p) * 3 + n) * 2 + sparse) * 4 + complexA * 2 + complexX);
    /* awkwardMatrix's stored pattern, values of the pool: finite, non-zero */
    DenseMatrix A = awkwardMatrix(M, (2 * p + 1) * M, sparse, seed);
    unsigned state = seed;
    for (std::size_t i = 0; i < A.values.size(); ++i) {
        A.values[i] = {poolValue(state), complexA ? poolValue(state) : 0.0};
    }
    const DenseMatrix B = bandedByDefinition(A, sparse, n, k);
    const std::int64_t D = B.rows;
    const Panel X = panel(D, cols, complexX, seed + 1);

    const long before = testhost::liveArrays();
    {
        const ArrayPtr hostA = toHostArray(A, sparse, complexA);
        const ArrayPtr hostN = testhost::scalar(n), hostK = testhost::scalar(k);
        const auto result = testhost::call(1, {hostA.get(), hostN.get(), hostK.get(), X.host.get()});
        ASSERT_FALSE(result.raised) << result.identifier << ": " << result.message;
        const mxArray* Y = result.outputs[0].get();
        ASSERT_TRUE(mxIsDouble(Y) && !mxIsSparse(Y));
        ASSERT_EQ(mxGetM(Y), static_cast<std::size_t>(D));
        ASSERT_EQ(mxGetN(Y), static_cast<std::size_t>(cols));
        EXPECT_EQ(mxIsComplex(Y), complexA || complexX);
        const std::vector<Complex> y = valuesOf(Y);
        for (std::int64_t j = 0; j < cols; ++j) {
            for (std::int64_t i = 0; i < D; ++i) {
                Complex sum = 0;
                double bound = 0;
                for (std::int64_t c = 0; c < D; ++c) {
                    const Complex x = X.values[static_cast<std::size_t>(j * D + c)];
                    sum += B.values[B.at(i, c)] * x;
                    bound += std::abs(B.values[B.at(i, c)]) * std::abs(x);
                }
                const Complex got = y[static_cast<std::size_t>(j * D + i)];
                EXPECT_LE(std::abs(got - sum), 8 * 2.3e-16 * bound) << "row " << i << ", column " << j;
            }
        }
    }
    EXPECT_EQ(testhost::liveArrays(), before);
}

std::string shapeName(const ::testing::TestParamInfo<Shape>& row) {
    const auto [M, p, kAbove, n, sparse, complexA, complexX, cols] = row.param;
    return "M" + std::to_string(M) + "_p" + std::to_string(p) + (kAbove ? "_kAboveP" : "_kAtP") + "_n" +
           std::to_string(n) + (sparse ? "_sparse" : "_full") + (complexA ? "_complexA" : "_realA") +
           (complexX ? "_complexX" : "_realX") + "_cols" + std::to_string(cols);
}

INSTANTIATE_TEST_SUITE_P(Table, BandtimesMatchesDefinition,
                         ::testing::Combine(::testing::Values(1, 3), ::testing::Values(0, 2), ::testing::Bool(),
                                            ::testing::Values(0, 1), ::testing::Bool(), ::testing::Bool(),
                                            ::testing::Bool(), ::testing::Values(1, 3)),
                         shapeName);

/* what one call raises, with the arguments it is given */
struct BadCall {
    const char* behaviour;
    int outputs;
    std::vector<ArrayPtr> (*arguments)();
    bandtile::CallFailure failure;
};

std::vector<ArrayPtr> withX(ArrayPtr X) {
    std::vector<ArrayPtr> in;
    in.push_back(testhost::fullDouble(1, 3, {1, 2, 3}));
    in.push_back(testhost::scalar(1));
    in.push_back(testhost::scalar(1));
    in.push_back(std::move(X));
    return in;
}

bandtile::CallFailure refusedX(bandtile::XRefusal refusal, std::int64_t a = 0, std::int64_t b = 0) {
    return bandtile::CallFailure::refused(static_cast<int>(refusal), a, b);
}

class BandtimesRefuses : public ::testing::TestWithParam<BadCall> {};

TEST_P(BandtimesRefuses, WithItsOwnErrorBeforeYIsCreated) {
    const BadCall& c = GetParam();
    const long before = testhost::liveArrays();
    {
        const std::vector<ArrayPtr> in = c.arguments();
        std::vector<const mxArray*> raw;
        for (const ArrayPtr& a : in) {
            raw.push_back(a.get());
        }
        const auto result = testhost::call(c.outputs, raw);
        const ErrorText expected = bandtimesError(c.failure);
        ASSERT_TRUE(result.raised);
        EXPECT_EQ(result.identifier, expected.identifier);
        EXPECT_EQ(result.message, expected.message);
        EXPECT_EQ(result.printed, "");
        EXPECT_FALSE(created) << "Y was created for a call that is refused";
    }
    EXPECT_EQ(testhost::liveArrays(), before);
}

using bandtile::CallFailure;
using bandtile::ConversionReason;
using bandtile::ErrorKind;
using bandtile::XRefusal;

INSTANTIATE_TEST_SUITE_P(
    Table, BandtimesRefuses,
    ::testing::Values(
        BadCall{"no_inputs", 1, [] { return std::vector<ArrayPtr>{}; }, CallFailure::of(ErrorKind::InvalidNumInputs)},
        BadCall{"three_inputs", 1,
                [] {
                    std::vector<ArrayPtr> in = withX(testhost::fullDouble(5, 1, {1, 1, 1, 1, 1}));
                    in.pop_back();
                    return in;
                },
                CallFailure::of(ErrorKind::InvalidNumInputs)},
        BadCall{"two_outputs", 2, [] { return withX(testhost::fullDouble(5, 1, {1, 1, 1, 1, 1})); },
                CallFailure::of(ErrorKind::InvalidNumOutputs)},
        BadCall{"A_single_before_a_bad_X", 1,
                [] {
                    std::vector<ArrayPtr> in = withX(testhost::ofClass(testhost::ClassId::Char, {1, 3}));
                    in[0] = testhost::ofClass(testhost::ClassId::Single, {1, 3});
                    return in;
                },
                CallFailure::of(ErrorKind::InvalidA, ConversionReason::MatrixNotDouble)},
        BadCall{"k_negative", 1,
                [] {
                    std::vector<ArrayPtr> in = withX(testhost::fullDouble(5, 1, {1, 1, 1, 1, 1}));
                    in[2] = testhost::scalar(-1);
                    return in;
                },
                CallFailure::of(ErrorKind::KNegative)},
        BadCall{"X_char", 1, [] { return withX(testhost::ofClass(testhost::ClassId::Char, {5, 1})); },
                refusedX(XRefusal::NotDouble)},
        BadCall{"X_single", 1, [] { return withX(testhost::ofClass(testhost::ClassId::Single, {5, 1})); },
                refusedX(XRefusal::NotDouble)},
        BadCall{"X_three_dimensional", 1,
                [] { return withX(testhost::ofClass(testhost::ClassId::Double, {5, 1, 2})); },
                refusedX(XRefusal::NotTwoDimensional)},
        BadCall{"X_beyond_32_bits", 1, [] { return withX(testhost::fullWithoutData(5, std::uint64_t{1} << 31)); },
                refusedX(XRefusal::Beyond32Bits)},
        BadCall{"X_sparse", 1,
                [] { return withX(testhost::sparseDouble(5, 1, {0, 1}, {2}, {1.0})); },
                refusedX(XRefusal::Sparse)},
        BadCall{"X_rows_short", 1, [] { return withX(testhost::fullDouble(4, 1, {1, 1, 1, 1})); },
                refusedX(XRefusal::WrongRows, 5, 4)},
        BadCall{"X_empty", 1, [] { return withX(testhost::fullDouble(0, 0, {})); },
                refusedX(XRefusal::WrongRows, 5, 0)}),
    [](const auto& row) { return std::string(row.param.behaviour); });

/* The host's own order: every argument read, then Y created with nothing of
   ours on the heap, then only Y's storage asked for. */
TEST(BandtimesHost, CreatesYLastWithNothingOfOursAlive) {
    /* a sparse complex A, whose product holds copies of its blocks */
    const ArrayPtr A = testhost::sparseDouble(2, 6, {0, 1, 2, 3, 4, 5, 6}, {0, 1, 0, 1, 0, 1},
                                              {1, 2, 3, 4, 5, 6}, {1, 1, 1, 1, 1, 1});
    const ArrayPtr n = testhost::scalar(2), k = testhost::scalar(1);
    const Panel X = panel(18, 2, true, 5);
    testhost::recordCalls(true);
    const auto result = testhost::call(1, {A.get(), n.get(), k.get(), X.host.get()});
    const std::vector<std::string> calls = testhost::recordedCalls();
    testhost::recordCalls(false);
    ASSERT_FALSE(result.raised) << result.message;
    ASSERT_TRUE(created);
    std::size_t at = 0;
    while (at < calls.size() && calls[at] != "mxCreateDoubleMatrix") {
        ++at;
    }
    ASSERT_LT(at, calls.size());
    for (std::size_t i = at + 1; i < calls.size(); ++i) {
        EXPECT_TRUE(calls[i] == "mxGetPr" || calls[i] == "mxGetPi" || calls[i] == "mxGetDoubles" ||
                    calls[i] == "mxGetComplexDoubles")
            << "after Y is created: " << calls[i];
    }
    /* the recording itself allocates: the count is taken without it */
    const auto quiet = testhost::call(1, {A.get(), n.get(), k.get(), X.host.get()});
    ASSERT_FALSE(quiet.raised);
    EXPECT_EQ(liveAtCreate, liveAtEntry) << "blocks of ours alive while the host creates Y";
    /* the count sees the module's own blocks: the product's copy of A's */
    EXPECT_GT(madeInCall, 0);
}

}  // namespace
