/*
 * Runs small pieces of work through guarded() and checks the CallOutcome that comes back. Work
 * that throws must give a failed outcome with an identifier and a message ending in the help hint;
 * work that returns must give a success. The message is later read as a printf format, so percent
 * signs from an exception's text have to arrive doubled.
 */
#include "guarded.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

namespace {

const std::string kHint = "\nFor help, type 'bandtile()'.";

struct GuardCase {
    const char* behaviour;
    // A plain function pointer: only lambdas without captures convert to it, so a case can't carry
    // state.
    void (*work)();
    const char* identifier;
    std::string message;
};

class GuardedWork : public ::testing::TestWithParam<GuardCase> {};

TEST_P(GuardedWork, TurnsWhatTheModuleThrowsIntoItsError) {
    const GuardCase& c = GetParam();
    const CallOutcome outcome = bandtile::guarded(c.work);
    ASSERT_TRUE(outcome.failed());
    EXPECT_STREQ(outcome.identifier(), c.identifier);
    EXPECT_EQ(outcome.message(), c.message);
    EXPECT_FALSE(outcome.printsUsageFirst());
}

// std::length_error is itself a std::logic_error, so it has to be told apart before the general
// exception case. The thrown 42 has no what() to quote and gets a fixed text.
INSTANTIATE_TEST_SUITE_P(
    Table, GuardedWork,
    ::testing::Values(
        GuardCase{"bad_alloc_is_out_of_memory", [] { throw std::bad_alloc(); }, "MATLAB:bandtile:outOfMemory",
                  "Out of memory while building B." + kHint},
        GuardCase{"length_error_is_out_of_memory", [] { throw std::length_error("vector::reserve"); },
                  "MATLAB:bandtile:outOfMemory", "Out of memory while building B." + kHint},
        /* the host reads the message as a format: a '%' must show as itself */
        GuardCase{"other_exception_with_a_percent_sign_shown_verbatim",
                  [] { throw std::logic_error("size % 2 == 0 %s"); }, "MATLAB:bandtile:internalError",
                  "Internal error: size %% 2 == 0 %%s" + kHint},
        GuardCase{"anything_else", [] { throw 42; }, "MATLAB:bandtile:internalError",
                  "Internal error: unknown exception" + kHint}),
    [](const auto& row) { return std::string(row.param.behaviour); });

// Doubling turns 5000 percent signs into 10000 characters, so the reason must be cut while prefix
// and hint survive. rfind with position 0 tests only the start of the message.
TEST(GuardedWorkText, AVeryLongReasonIsCutShortButKeepsTheHint) {
    const CallOutcome outcome = bandtile::guarded([] { throw std::logic_error(std::string(5000, '%')); });
    const std::string message = outcome.message();
    ASSERT_GT(message.size(), std::string("Internal error: ").size() + kHint.size());
    EXPECT_LT(message.size(), 1024u);
    EXPECT_EQ(message.rfind("Internal error: %%%%", 0), 0u);
    EXPECT_EQ(message.substr(message.size() - kHint.size()), kHint);
}

TEST(GuardedWorkText, WorkThatEndsWellIsASuccess) {
    bool ran = false;
    EXPECT_FALSE(bandtile::guarded([&] { ran = true; }).failed());
    EXPECT_TRUE(ran);
}

}  // namespace
