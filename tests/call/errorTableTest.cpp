// The one error table of the MATLAB and Octave front ends against the exact
// texts their users read (fixtures/matlab_errors.tsv): the one test that
// holds the table to literal texts, so that every other test may take its
// expected errors from the table.

#include "call/errorTable.hpp"
#include "errorTexts.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

/* a fixture line prints by name */
void PrintTo(const NamedErrorText& line, std::ostream* os) { *os << line.name; }

using bandtile::CallFailure;
using bandtile::ConversionReason;
using bandtile::ErrorKind;

namespace {

/* each line of the fixture, by name, as the failure it is the error of */
struct TableRow {
    const char* name;
    CallFailure failure;
};

const std::vector<TableRow>& tableRows() {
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
    };
    return rows;
}

class ErrorTable : public ::testing::TestWithParam<NamedErrorText> {};

TEST_P(ErrorTable, GivesTheExactTextUsersRead) {
    const NamedErrorText& expected = GetParam();
    const TableRow* row = nullptr;
    for (const TableRow& r : tableRows()) {
        if (expected.name == r.name) {
            row = &r;
        }
    }
    ASSERT_NE(row, nullptr) << "no failure for the fixture's " << expected.name;
    const bandtile::MatlabError error = bandtile::matlabError(row->failure);
    EXPECT_EQ(error.identifier(), expected.error.identifier);
    EXPECT_EQ(error.message(), expected.error.message);
    EXPECT_EQ(error.printsUsageFirst(), expected.error.usageFirst);
}

INSTANTIATE_TEST_SUITE_P(Fixture, ErrorTable, ::testing::ValuesIn(fixtureErrorTexts()),
                         [](const auto& row) { return row.param.name; });

TEST(ErrorTableFixture, HasALineForEveryError) {
    const std::vector<NamedErrorText> lines = fixtureErrorTexts();
    for (const TableRow& r : tableRows()) {
        bool found = false;
        for (const NamedErrorText& line : lines) {
            found = found || line.name == r.name;
        }
        EXPECT_TRUE(found) << r.name;
    }
}

TEST(ErrorTableText, AVeryLongReasonIsCutShortButKeepsTheHint) {
    const std::string kHint = "\nFor help, type 'bandtile()'.";
    const std::string message = bandtile::matlabError(CallFailure::internal(std::string(5000, '%').c_str())).message();
    ASSERT_GT(message.size(), std::string("Internal error: ").size() + kHint.size());
    EXPECT_LT(message.size(), 1024u);
    EXPECT_EQ(message.rfind("Internal error: %%%%", 0), 0u);
    EXPECT_EQ(message.substr(message.size() - kHint.size()), kHint);
}

}  // namespace
