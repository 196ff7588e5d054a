/*
 * Throws different kinds of exception out of guarded and compares the resulting error with the
 * exact identifier and text expected. guarded runs the work and returns a CallFailure, which
 * matlabError then turns into that identifier and message. Two further tests cover a reason too
 * long to show whole and work that throws nothing.
 */
#include "call/errorTable.hpp"
#include "call/guarded.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

namespace {

const std::string kHint = "\nFor help, type 'bandtile()'.";

struct GuardCase {
    const char* behaviour;
    void (*work)();
    const char* identifier;
    std::string message;
};

class GuardedWork : public ::testing::TestWithParam<GuardCase> {};

TEST_P(GuardedWork, TurnsWhatTheModuleThrowsIntoItsError) {
    const GuardCase& c = GetParam();
    const bandtile::CallFailure failure = bandtile::guarded(c.work);
    ASSERT_TRUE(failure.failed());
    const bandtile::MatlabError error = bandtile::matlabError(failure);
    EXPECT_STREQ(error.identifier(), c.identifier);
    EXPECT_EQ(error.message(), c.message);
    EXPECT_FALSE(error.printsUsageFirst());
}

// length_error is a logic_error, and a plain logic_error is an internal error, so the narrower
// type has to be told apart before the general case. The same holds for overflow_error among the
// standard exceptions. The thrown 42 is no std::exception and has no what(), hence the fixed text.
INSTANTIATE_TEST_SUITE_P(
    Table, GuardedWork,
    ::testing::Values(
        GuardCase{"bad_alloc_is_out_of_memory", [] { throw std::bad_alloc(); }, "MATLAB:bandtile:outOfMemory",
                  "Out of memory while building B." + kHint},
        GuardCase{"length_error_is_out_of_memory", [] { throw std::length_error("vector::reserve"); },
                  "MATLAB:bandtile:outOfMemory", "Out of memory while building B." + kHint},
        /* the message goes to the host as plain text: a '%' is itself */
        GuardCase{"other_exception_with_a_percent_sign_shown_verbatim",
                  [] { throw std::logic_error("size % 2 == 0 %s"); }, "MATLAB:bandtile:internalError",
                  "Internal error: size % 2 == 0 %s" + kHint},
        /* only n can make B's order or entries pass 64 bits */
        GuardCase{"overflow_is_a_b_too_large_for_n", [] { throw std::overflow_error("entries"); },
                  "MATLAB:bandtile:invalidInput:n",
                  "Incorrect value of input n.\n  --> B would be too large." + kHint},
        GuardCase{"anything_else", [] { throw 42; }, "MATLAB:bandtile:internalError",
                  "Internal error: unknown exception" + kHint}),
    [](const auto& row) { return std::string(row.param.behaviour); });

TEST(GuardedWorkText, AVeryLongReasonIsCutShortButKeepsTheHint) {
    const bandtile::CallFailure failure = bandtile::guarded([] { throw std::logic_error(std::string(5000, '%')); });
    const std::string message = bandtile::matlabError(failure).message();
    // Fatal, because the substr below would throw if the message were shorter than the hint. The
    // 5000 characters are cut from the reason, so prefix and hint both survive.
    ASSERT_GT(message.size(), std::string("Internal error: ").size() + kHint.size());
    EXPECT_LT(message.size(), 1024u);
    EXPECT_EQ(message.rfind("Internal error: %%%%", 0), 0u);
    EXPECT_EQ(message.substr(message.size() - kHint.size()), kHint);
}

TEST(GuardedWorkText, WorkThatEndsWellIsASuccess) {
    // Shows that the work really ran, since a guarded that skipped it would also report no
    // failure.
    bool ran = false;
    EXPECT_FALSE(bandtile::guarded([&] { ran = true; }).failed());
    EXPECT_TRUE(ran);
}

}  // namespace
