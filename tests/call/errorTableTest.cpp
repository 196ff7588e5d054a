// The one error table of the MATLAB and Octave front ends against the exact
// texts their users read (fixtures/matlab_errors.tsv): the one test that
// holds the table to literal texts, so that every other test may take its
// expected errors from the table.

#include "call/errorTable.hpp"
#include "call/matlabArguments.hpp"
#include "errorTexts.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

/* a fixture line prints by name */
void PrintTo(const NamedErrorText& line, std::ostream* os) { *os << line.name; }

using bandtile::CallFailure;
using bandtile::ConversionReason;
using bandtile::ErrorKind;
using bandtile::MatlabFunction;
using bandtile::XRefusal;

// Passed as the function in the rows and calls that expect bandtimes' texts. A row that leaves it
// out gets TableRow's default and is checked as bandtile's.
constexpr MatlabFunction kTimes = MatlabFunction::Bandtimes;

namespace {

/* each line of the fixture, by name, as the failure it is the error of, in
   the function that raises it */
struct TableRow {
    // The key that ties a row to its fixture line. The tests match on it and not on position, so
    // rows may stand in any order, but the spelling must agree with the fixture.
    const char* name;
    CallFailure failure;
    // The same failure is worded per function, so a row needs both: n_negative and
    // bandtimes_n_negative hold equal failures and differ only here.
    MatlabFunction function = MatlabFunction::Bandtile;
};

/* bandtimes' refusal of X */
CallFailure refusedX(XRefusal refusal, std::int64_t a = 0, std::int64_t b = 0) {
    // The refusal travels as a plain int, with two figures beside it. For WrongRows, a is the row
    // count X must have and b the count it has, so (45, 44) reads as 45 wanted, 44 found; the
    // other refusals leave both at 0.
    return CallFailure::refused(static_cast<int>(refusal), a, b);
}

const std::vector<TableRow>& tableRows() {
    // Built once, at the first call, and kept until the program ends, so the reference returned
    // and pointers to its rows stay valid in the tests.
    static const std::vector<TableRow> rows = {
        {"invalid_num_inputs", CallFailure::of(ErrorKind::InvalidNumInputs)},
        {"invalid_num_outputs", CallFailure::of(ErrorKind::InvalidNumOutputs)},
        {"A_not_double", CallFailure::of(ErrorKind::InvalidA, ConversionReason::MatrixNotDouble)},
        {"A_not_two_dimensional", CallFailure::of(ErrorKind::InvalidA, ConversionReason::MatrixNotTwoDimensional)},
        {"A_beyond_32_bits", CallFailure::of(ErrorKind::InvalidA, ConversionReason::MatrixBeyond32Bits)},
        {"A_malformed", CallFailure::of(ErrorKind::InvalidA, ConversionReason::MatrixMalformed)},
        {"A_dimension", CallFailure::of(ErrorKind::ADimension)},
        {"n_not_double", CallFailure::of(ErrorKind::InvalidN, ConversionReason::ScalarNotDouble)},
        {"n_not_scalar", CallFailure::of(ErrorKind::InvalidN, ConversionReason::ScalarNotOneByOne)},
        {"n_negative", CallFailure::of(ErrorKind::NNegative)},
        {"n_too_large", CallFailure::of(ErrorKind::NTooLarge)},
        {"k_not_double", CallFailure::of(ErrorKind::InvalidK, ConversionReason::ScalarNotDouble)},
        {"k_not_scalar", CallFailure::of(ErrorKind::InvalidK, ConversionReason::ScalarNotOneByOne)},
        {"k_negative", CallFailure::of(ErrorKind::KNegative)},
        {"B_too_large", CallFailure::of(ErrorKind::BTooLarge)},
        {"out_of_memory", CallFailure::of(ErrorKind::OutOfMemory)},
        /* the message goes to the host as plain text: a '%' is itself */
        {"internal_error", CallFailure::internal("size % 2 == 0 %s")},
        /* bandtimes: the same failures of A, n, k, and its own of X */
        {"bandtimes_invalid_num_inputs", CallFailure::of(ErrorKind::InvalidNumInputs), kTimes},
        {"bandtimes_invalid_num_outputs", CallFailure::of(ErrorKind::InvalidNumOutputs), kTimes},
        {"bandtimes_A_not_double", CallFailure::of(ErrorKind::InvalidA, ConversionReason::MatrixNotDouble), kTimes},
        {"bandtimes_A_not_two_dimensional",
         CallFailure::of(ErrorKind::InvalidA, ConversionReason::MatrixNotTwoDimensional), kTimes},
        {"bandtimes_A_beyond_32_bits", CallFailure::of(ErrorKind::InvalidA, ConversionReason::MatrixBeyond32Bits),
         kTimes},
        {"bandtimes_A_malformed", CallFailure::of(ErrorKind::InvalidA, ConversionReason::MatrixMalformed), kTimes},
        {"bandtimes_A_dimension", CallFailure::of(ErrorKind::ADimension), kTimes},
        {"bandtimes_n_not_double", CallFailure::of(ErrorKind::InvalidN, ConversionReason::ScalarNotDouble), kTimes},
        {"bandtimes_n_not_scalar", CallFailure::of(ErrorKind::InvalidN, ConversionReason::ScalarNotOneByOne), kTimes},
        {"bandtimes_n_negative", CallFailure::of(ErrorKind::NNegative), kTimes},
        {"bandtimes_n_too_large", CallFailure::of(ErrorKind::NTooLarge), kTimes},
        {"bandtimes_k_not_double", CallFailure::of(ErrorKind::InvalidK, ConversionReason::ScalarNotDouble), kTimes},
        {"bandtimes_k_not_scalar", CallFailure::of(ErrorKind::InvalidK, ConversionReason::ScalarNotOneByOne), kTimes},
        {"bandtimes_k_negative", CallFailure::of(ErrorKind::KNegative), kTimes},
        {"bandtimes_B_too_large", CallFailure::of(ErrorKind::BTooLarge), kTimes},
        {"bandtimes_X_not_double", refusedX(XRefusal::NotDouble), kTimes},
        {"bandtimes_X_not_two_dimensional", refusedX(XRefusal::NotTwoDimensional), kTimes},
        {"bandtimes_X_beyond_32_bits", refusedX(XRefusal::Beyond32Bits), kTimes},
        {"bandtimes_X_sparse", refusedX(XRefusal::Sparse), kTimes},
        {"bandtimes_X_rows", refusedX(XRefusal::WrongRows, 45, 44), kTimes},
        {"bandtimes_out_of_memory", CallFailure::of(ErrorKind::OutOfMemory), kTimes},
        {"bandtimes_internal_error", CallFailure::internal("size % 2 == 0 %s"), kTimes},
        {"bandtimes_unknown_refusal", CallFailure::refused(0), kTimes},
    };
    return rows;
}

// One test for each fixture line, so a wrong text fails under its own name and leaves the other
// lines checked.
class ErrorTable : public ::testing::TestWithParam<NamedErrorText> {};

TEST_P(ErrorTable, GivesTheExactTextUsersRead) {
    const NamedErrorText& expected = GetParam();
    const TableRow* row = nullptr;
    // The search runs to the end without stopping, so if two rows had the same name the later one
    // would be tested.
    for (const TableRow& r : tableRows()) {
        if (expected.name == r.name) {
            row = &r;
        }
    }
    // Stops the test here for a fixture line that has no row; going on would dereference a null
    // pointer below.
    ASSERT_NE(row, nullptr) << "no failure for the fixture's " << expected.name;
    const bandtile::MatlabError error = bandtile::matlabError(row->failure, row->function);
    EXPECT_EQ(error.identifier(), expected.error.identifier);
    EXPECT_EQ(error.message(), expected.error.message);
    EXPECT_EQ(error.printsUsageFirst(), expected.error.usageFirst);
}

// The line's name becomes the test's suffix, so GoogleTest needs the fixture's names to be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fixture, ErrorTable, ::testing::ValuesIn(fixtureErrorTexts()),
                         [](const auto& row) { return row.param.name; });

// The reverse of the test above, which runs over fixture lines only: a row whose line was dropped
// from the fixture would otherwise go untested without any failure.
TEST(ErrorTableFixture, HasALineForEveryError) {
    const std::vector<NamedErrorText> lines = fixtureErrorTexts();
    for (const TableRow& r : tableRows()) {
        bool found = false;
        for (const NamedErrorText& line : lines) {
            found = found || line.name == r.name;
        }
        // An expectation and not an assertion, so one run lists every row that lacks a line.
        EXPECT_TRUE(found) << r.name;
    }
}

// The reason is all '%' so that a message used as a format string on its way would show up as
// changed text, besides being too long.
TEST(ErrorTableText, AVeryLongReasonIsCutShortButKeepsTheHint) {
    const std::string kHint = "\nFor help, type 'bandtile()'.";
    const std::string message = bandtile::matlabError(CallFailure::internal(std::string(5000, '%').c_str())).message();
    // The fixed parts take 16 + 29 = 45 characters, so passing 45 means some of the reason
    // survived the cut. It also keeps the subtraction in the last check from wrapping below zero.
    ASSERT_GT(message.size(), std::string("Internal error: ").size() + kHint.size());
    EXPECT_LT(message.size(), 1024u);
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(message.rfind("Internal error: %%%%", 0), 0u);
    EXPECT_EQ(message.substr(message.size() - kHint.size()), kHint);
}

// The hint follows the function passed in, so the cut must leave room for bandtimes' longer one as
// well.
TEST(ErrorTableText, BandtimesKeepsItsHintAfterAVeryLongReason) {
    const std::string kHint = "\nFor help, type 'help bandtimes'.";
    const std::string message =
        bandtile::matlabError(CallFailure::internal(std::string(5000, 'x').c_str()), kTimes).message();
    EXPECT_LT(message.size(), 1024u);
    EXPECT_EQ(message.rfind("Internal error: xxxx", 0), 0u);
    EXPECT_EQ(message.substr(message.size() - kHint.size()), kHint);
}

/* the figures of X's rows, at the ends of their range, in decimal */
TEST(ErrorTableText, BandtimesShowsTheRowFiguresWhole) {
    // INT64_MAX would come out as 9223372036854775808 if it passed through a double, and INT64_MIN
    // has no positive counterpart in 64 bits, so printing it by negating first would overflow.
    const struct {
        std::int64_t order, rows;
        const char* shown;
    } cases[] = {
        {1, 0, "X must have 1 rows, the order M*(4*n+1) of B; it has 0."},
        {INT64_MAX, INT64_MIN, "X must have 9223372036854775807 rows, the order M*(4*n+1) of B; it has "
                               "-9223372036854775808."},
        {4611686018427387904, 10, "X must have 4611686018427387904 rows, the order M*(4*n+1) of B; it has 10."},
    };
    for (const auto& c : cases) {
        const std::string message = bandtile::matlabError(refusedX(XRefusal::WrongRows, c.order, c.rows), kTimes).message();
        // Looks for the sentence anywhere in the message, so whatever surrounds it, such as the
        // hint, does not matter here.
        EXPECT_NE(message.find(c.shown), std::string::npos) << message;
    }
}

}  // namespace
