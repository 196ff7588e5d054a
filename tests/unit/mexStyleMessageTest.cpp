/*
 * Compares two ways of showing the same failure: mexStyleMessage's text, and the text printf
 * formatting makes of the outcome's message behind the "bandtile: " prefix. Both must agree
 * character for character. The cases range from fixed table texts to outside text with percent
 * signs and a message long enough to be cut.
 */
#include "errorTable.hpp"
#include "mexStyleMessage.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

/* What Octave's MEX interface does with a message: "bandtile: " and the
   message, formatted as printf formats it. */
std::string formattedByTheHost(const char* message) {
    const std::string format = std::string("bandtile: ") + message;
    // Room enough, as the messages hold no conversions that take arguments: formatting can only
    // shorten them, "%%" to "%". The extra element is for the terminating null.
    std::vector<char> out(format.size() + 1);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The message itself is the format and no arguments follow, so a single '%' that began a
    // conversion would be undefined behaviour. Messages must arrive with theirs doubled.
    std::snprintf(out.data(), out.size(), format.c_str());
#pragma GCC diagnostic pop
    return out.data();
}

struct MessageCase {
    const char* behaviour;
    CallOutcome outcome;
};

class MexStyleMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(MexStyleMessage, ReadsAsTheMexBuildsMessageDoes) {
    const CallOutcome& outcome = GetParam().outcome;
    EXPECT_EQ(std::string(bandtile::mexStyleMessage(outcome.message()).data()),
              formattedByTheHost(outcome.message()));
}

// Doubled, the percent signs alone take 1200 characters. A cut before that falls among the pairs,
// where splitting one would leave a lone '%' in front of the hint.
const std::string kLongWithPercents = std::string(600, '%') + std::string(600, 'x');

INSTANTIATE_TEST_SUITE_P(
    Table, MexStyleMessage,
    ::testing::Values(
        MessageCase{"a_table_row_as_it_stands", bandtile::failure(bandtile::ErrorKind::KNegative)},
        MessageCase{"a_conversion_reason_after_its_prefix",
                    bandtile::failure(bandtile::ErrorKind::InvalidA, bandtile::ConversionReason::MatrixNotDouble)},
        MessageCase{"percent_signs_of_outside_text_shown_once", bandtile::internalFailure("size % 2 == 0 %s %%")},
        MessageCase{"a_message_cut_short_keeps_its_hint", bandtile::internalFailure(kLongWithPercents.c_str())}),
    [](const auto& row) { return std::string(row.param.behaviour); });

}  // namespace
