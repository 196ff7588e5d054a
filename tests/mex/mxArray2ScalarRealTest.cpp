/*
 * Passes host arrays to the scalar conversion and checks either the int that comes back or the
 * reason for refusal. One table holds both kinds of row, and the message field decides which check
 * a row gets. A second test records the host calls, to show that type is asked before size and
 * that a refusal ends the questions early.
 */
#include "call/ConversionError.hpp"
#include "convert/mxArray2ScalarReal.hpp"
#include "testHost.hpp"

#include <gtest/gtest.h>

#include <limits>

using testhost::ArrayPtr;
using testhost::ClassId;

namespace {

// Expected for NaN, the infinities and values whose truncation does not fit an int, as well as for
// -2147483648 itself, so a caller cannot tell these apart by the result.
constexpr int kMostNegative = std::numeric_limits<int>::min();
const char kType[] = "not double";
const char kShape[] = "not 1 x 1";

// Turns a reason into one of the table's labels. A reason outside the two scalar ones gets a text
// equal to neither, so the row fails with a readable message.
const char* nameOf(bandtile::ConversionReason reason) {
    switch (reason) {
        case bandtile::ConversionReason::ScalarNotDouble: return kType;
        case bandtile::ConversionReason::ScalarNotOneByOne: return kShape;
        default: return "a matrix's reason";
    }
}

}  // namespace

// Refusal rows carry 0 as their value, which is not looked at.
struct ScalarCase {
    const char* behaviour;
    ArrayPtr (*make)();
    int value;              /* when message is null */
    const char* message;    /* the reason thrown (kType, kShape), or null */
};

class ScalarConversion : public ::testing::TestWithParam<ScalarCase> {};

TEST_P(ScalarConversion, GivesTheValueOrTheExactMessage) {
    const ScalarCase& c = GetParam();
    const ArrayPtr array = c.make();
    // An exception thrown in this branch is not caught, so it fails the row.
    if (c.message == nullptr) {
        EXPECT_EQ(mxArray2ScalarReal(array.get()), c.value);
        return;
    }
    try {
        mxArray2ScalarReal(array.get());
        // Records the failure without throwing, so the handler below does not run.
        ADD_FAILURE() << "nothing thrown";
    } catch (const bandtile::ConversionError& e) {
        // Compares the text, not the pointers.
        EXPECT_STREQ(nameOf(e.reason()), c.message);
    }
}

// Truncation comes before the range matters: 2147483647.9 becomes 2147483647 and fits, while
// 2147483648.0 does not and gives kMostNegative. At the other end -2147483648.5 truncates to
// -2147483648, which is in range. A sparse 1 x 1 array storing nothing reads as 0. The 2 x 3 int8
// array is wrong in both type and shape and must report the type.
INSTANTIATE_TEST_SUITE_P(
    Table, ScalarConversion,
    ::testing::Values(
        ScalarCase{"three", [] { return testhost::scalar(3); }, 3, nullptr},
        ScalarCase{"fraction_truncates", [] { return testhost::scalar(2.7); }, 2, nullptr},
        ScalarCase{"negative_fraction_truncates_toward_zero", [] { return testhost::scalar(-2.7); }, -2, nullptr},
        ScalarCase{"minus_half_is_zero", [] { return testhost::scalar(-0.5); }, 0, nullptr},
        ScalarCase{"minus_one", [] { return testhost::scalar(-1); }, -1, nullptr},
        ScalarCase{"just_below_the_top", [] { return testhost::scalar(2147483647.9); }, 2147483647, nullptr},
        ScalarCase{"most_negative_itself", [] { return testhost::scalar(-2147483648.0); }, kMostNegative, nullptr},
        ScalarCase{"just_above_most_negative", [] { return testhost::scalar(-2147483648.5); }, kMostNegative,
                   nullptr},
        ScalarCase{"top_plus_one", [] { return testhost::scalar(2147483648.0); }, kMostNegative, nullptr},
        ScalarCase{"three_billion", [] { return testhost::scalar(3e9); }, kMostNegative, nullptr},
        ScalarCase{"minus_three_billion", [] { return testhost::scalar(-3e9); }, kMostNegative, nullptr},
        ScalarCase{"below_most_negative", [] { return testhost::scalar(-2147483649.0); }, kMostNegative, nullptr},
        ScalarCase{"nan", [] { return testhost::scalar(std::numeric_limits<double>::quiet_NaN()); },
                   kMostNegative, nullptr},
        ScalarCase{"plus_infinity", [] { return testhost::scalar(std::numeric_limits<double>::infinity()); },
                   kMostNegative, nullptr},
        ScalarCase{"minus_infinity", [] { return testhost::scalar(-std::numeric_limits<double>::infinity()); },
                   kMostNegative, nullptr},
        ScalarCase{"complex_reads_the_real_part", [] { return testhost::complexScalar(2, 3); }, 2, nullptr},
        ScalarCase{"sparse_storing_five", [] { return testhost::sparseDouble(1, 1, {0, 1}, {0}, {5}); }, 5,
                   nullptr},
        ScalarCase{"sparse_storing_nothing_is_zero", [] { return testhost::sparseDouble(1, 1, {0, 0}, {}, {}); },
                   0, nullptr},
        ScalarCase{"single", [] { return testhost::ofClass(ClassId::Single, {1, 1}); }, 0, kType},
        ScalarCase{"logical", [] { return testhost::ofClass(ClassId::Logical, {1, 1}); }, 0, kType},
        ScalarCase{"char", [] { return testhost::ofClass(ClassId::Char, {1, 1}); }, 0, kType},
        ScalarCase{"int32", [] { return testhost::ofClass(ClassId::Int32, {1, 1}); }, 0, kType},
        ScalarCase{"uint8", [] { return testhost::ofClass(ClassId::UInt8, {1, 1}); }, 0, kType},
        ScalarCase{"int8_2x3_gets_the_type_message", [] { return testhost::ofClass(ClassId::Int8, {2, 3}); }, 0,
                   kType},
        ScalarCase{"cell", [] { return testhost::ofClass(ClassId::Cell, {1, 1}); }, 0, kType},
        ScalarCase{"double_0x0", [] { return testhost::fullDouble(0, 0, {}); }, 0, kShape},
        ScalarCase{"double_1x2", [] { return testhost::fullDouble(1, 2, {1, 2}); }, 0, kShape},
        ScalarCase{"double_2x1", [] { return testhost::fullDouble(2, 1, {1, 2}); }, 0, kShape},
        ScalarCase{"double_1x1x2", [] { return testhost::ofClass(ClassId::Double, {1, 1, 2}); }, 0, kShape}),
    [](const auto& row) { return std::string(row.param.behaviour); });

TEST(ScalarConversionHostCalls, AsksTheHostInTheDocumentedOrder) {
    const ArrayPtr full = testhost::scalar(4);
    // Two rows, so the row count alone is enough to refuse it.
    const ArrayPtr row = testhost::fullDouble(2, 1, {1, 2});
    testhost::recordCalls(true);
    mxArray2ScalarReal(full.get());
    const std::vector<std::string> calls = testhost::recordedCalls();
    // Guards the four-element range taken below, which would otherwise run past the end of a
    // shorter list.
    ASSERT_GE(calls.size(), 4u);
#if MX_HAS_INTERLEAVED_COMPLEX
    // With interleaved storage the fourth question is whether the value is complex, since that
    // decides the kind of data pointer.
    const std::vector<std::string> order{"mxIsDouble", "mxGetM", "mxGetN", "mxIsComplex"};
#else
    const std::vector<std::string> order{"mxIsDouble", "mxGetM", "mxGetN", "mxGetPr"};
#endif
    // Only the first four calls are fixed; later ones may change without failing this test.
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4), order);
    testhost::recordCalls(true);
    EXPECT_THROW(mxArray2ScalarReal(row.get()), bandtile::ConversionError);
    // mxGetN is absent because the check stops at the first dimension that is not 1.
    EXPECT_EQ(testhost::recordedCalls(), (std::vector<std::string>{"mxIsDouble", "mxGetM"}));
    // Left on, recording would carry over into whatever test runs next.
    testhost::recordCalls(false);
}
