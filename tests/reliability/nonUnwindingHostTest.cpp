// Against a host whose mexErrMsgIdAndTxt ends the call with longjmp, as a C
// host may: no destructor in the module's frames runs, so any working object
// still alive when an error is raised would leak. LeakSanitizer looks after
// every row.

#include "leakCheck.hpp"
#include "tableError.hpp"
#include "testHost.hpp"
#include "testMatrix.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

using testhost::ArrayPtr;
using testhost::ClassId;

namespace {

using testhost::Inputs;
using testhost::inputs;

// `sparse` is passed on as both flags of toHostArray, so a sparse matrix made here is also complex
// and a full one is real. The fixed seed makes two calls with the same arguments give equal
// contents.
ArrayPtr matrix(std::int64_t M, std::int64_t N, bool sparse = false) {
    return toHostArray(awkwardMatrix(M, N, sparse, 3), sparse, sparse);
}
ArrayPtr num(double v) { return testhost::scalar(v); }
// A 1 x 4 array that is not of type double, for the rows where the conversion of A or n must fail.
ArrayPtr text() { return testhost::ofClass(ClassId::Char, {1, 4}); }


/* what the test host raises when it fails to create an array */
const ErrorText kHostOutOfMemory{"testhost:outOfMemory", "the host could not create the array"};
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct JumpCase {
    const char* behaviour;
    int nlhs;
    std::function<Inputs()> inputs;
    testhost::CreationFailure creation;
    ErrorText expected;  /* the table's, or the test host's own */
};

/* rows print by name */
void PrintTo(const JumpCase& c, std::ostream* os) { *os << c.behaviour; }

class NonUnwindingHost : public ::testing::TestWithParam<JumpCase> {};

TEST_P(NonUnwindingHost, ErrorRaisedByLongjmpLeavesNothingBehind) {
    const JumpCase& c = GetParam();
    const long arrays = testhost::liveArrays();
    {
        const Inputs in = c.inputs();
        testhost::failNextSparseCreation(c.creation);
        const auto result = testhost::callWith(c.nlhs, in);
        ASSERT_TRUE(result.raised);
        EXPECT_EQ(result.identifier, c.expected.identifier);
        EXPECT_EQ(result.message, c.expected.message);
        EXPECT_EQ(result.outputs[0], nullptr);
    }
    EXPECT_EQ(testhost::liveArrays(), arrays);
    EXPECT_FALSE(leakSanitizerFindsLeaks());

    /* the jump left the host able to go on */
    const DenseMatrix A = awkwardMatrix(2, 6, true, 11);
    const ArrayPtr a = toHostArray(A, true, true);
    const ArrayPtr n = num(1), k = num(1);
    const auto next = testhost::call(1, {a.get(), n.get(), k.get()});
    ASSERT_FALSE(next.raised) << next.identifier;
    EXPECT_TRUE(sameEntries(bandedByDefinition(A, true, 1, 1), fromHostSparse(testhost::readSparse(next.outputs[0].get())),
                            true));
}

using bandtile::ConversionReason;
using bandtile::ErrorKind;
using testhost::CreationFailure;

INSTANTIATE_TEST_SUITE_P(
    ErrorTable, NonUnwindingHost,
    ::testing::Values(
        JumpCase{"input_count", 1, [] { return inputs(matrix(1, 1)); }, CreationFailure::None,
                 tableError(ErrorKind::InvalidNumInputs)},
        JumpCase{"output_count", 2, [] { return inputs(matrix(2, 6), num(1), num(1)); }, CreationFailure::None,
                 tableError(ErrorKind::InvalidNumOutputs)},
        JumpCase{"A_conversion", 1, [] { return inputs(text(), num(1), num(1)); }, CreationFailure::None,
                 tableError(ErrorKind::InvalidA, ConversionReason::MatrixNotDouble)},
        JumpCase{"A_three_dimensional", 1,
                 [] { return inputs(testhost::ofClass(ClassId::Double, {2, 2, 3}, false, true), num(1), num(1)); },
                 CreationFailure::None, tableError(ErrorKind::InvalidA, ConversionReason::MatrixNotTwoDimensional)},
        JumpCase{"A_dimension_after_conversion", 1, [] { return inputs(matrix(3, 6, true), num(1), num(1)); },
                 CreationFailure::None, tableError(ErrorKind::ADimension)},
        JumpCase{"n_conversion_with_A_held", 1, [] { return inputs(matrix(2, 6, true), text(), num(1)); },
                 CreationFailure::None, tableError(ErrorKind::InvalidN, ConversionReason::ScalarNotDouble)},
        JumpCase{"n_sign_with_A_held", 1, [] { return inputs(matrix(2, 6), num(kNaN), num(1)); }, CreationFailure::None,
                 tableError(ErrorKind::NNegative)},
        JumpCase{"n_too_large_with_A_held", 1, [] { return inputs(matrix(2, 6), num(6e8), num(1)); },
                 CreationFailure::None, tableError(ErrorKind::NTooLarge)},
        JumpCase{"k_conversion_with_A_held", 1,
                 [] { return inputs(matrix(2, 6, true), num(1), testhost::fullDouble(2, 1, {1, 1})); },
                 CreationFailure::None, tableError(ErrorKind::InvalidK, ConversionReason::ScalarNotOneByOne)},
        JumpCase{"k_sign_with_A_held", 0, [] { return inputs(matrix(2, 6, true), num(1), num(-3)); },
                 CreationFailure::None, tableError(ErrorKind::KNegative)},
        /* the host's own error, raised by a jump from inside mxCreateSparse:
           the module holds nothing of its own at that moment */
        JumpCase{"host_error_creating_B_sparse", 1, [] { return inputs(matrix(2, 10, true), num(2), num(2)); },
                 CreationFailure::HostError, kHostOutOfMemory},
        JumpCase{"host_error_creating_B_full", 1, [] { return inputs(matrix(2, 6), num(1), num(1)); },
                 CreationFailure::HostError, kHostOutOfMemory},
        /* rows out of order and a position stored twice: read through a
           sorted copy, which is gone while the host creates B */
        JumpCase{"host_error_creating_B_from_an_unsorted_A", 1,
                 [] {
                     return inputs(testhost::sparseDouble(2, 6, {0, 2, 4, 4, 5, 6, 6}, {1, 0, 1, 1, 0, 1},
                                                          {1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1}),
                                   num(1), num(1));
                 },
                 CreationFailure::HostError, kHostOutOfMemory},
        JumpCase{"A_malformed", 1,
                 [] { return inputs(testhost::sparseDouble(2, 6, {0, 1, 1, 1, 1, 1, 1}, {7}, {1.0}), num(1), num(1)); },
                 CreationFailure::None, tableError(ErrorKind::InvalidA, ConversionReason::MatrixMalformed)}),
    [](const auto& row) { return std::string(row.param.behaviour); });

// A plain TEST, so it runs in the suite NonUnwindingHost, while the rows of the table run as
// ErrorTable/NonUnwindingHost; a filter must name both.
TEST(NonUnwindingHost, UsageTextPrecedesTheJumpForANegativeK) {
    // The expected text comes from a call without arguments, so a change of wording needs no
    // change here.
    const std::string usage = testhost::call(0, {}).printed;
    // Two empty texts would be equal, and the comparison below would then prove nothing.
    ASSERT_FALSE(usage.empty());
    // A is 1 x 3, so p = 1, and n = 0 is allowed; k alone is wrong.
    const Inputs in = inputs(matrix(1, 3), num(0), num(-1));
    const auto result = testhost::callWith(1, in);
    EXPECT_TRUE(result.raised);
    // Equality, not a search: the usage text must be printed once, with nothing before or after
    // it.
    EXPECT_EQ(result.printed, usage);
    EXPECT_FALSE(leakSanitizerFindsLeaks());
}

}  // namespace
