#include "call/errorTable.hpp"
#include "call/guarded.hpp"
#include "tableError.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

namespace {

struct GuardCase {
    const char* behaviour;
    void (*work)();
    ErrorText expected;  /* from the error table, whose texts errorTableTest.cpp checks */
};

class GuardedWork : public ::testing::TestWithParam<GuardCase> {};

TEST_P(GuardedWork, TurnsWhatTheModuleThrowsIntoItsError) {
    const GuardCase& c = GetParam();
    const bandtile::CallFailure failure = bandtile::guarded(c.work);
    ASSERT_TRUE(failure.failed());
    const bandtile::MatlabError error = bandtile::matlabError(failure);
    EXPECT_EQ(error.identifier(), c.expected.identifier);
    EXPECT_EQ(error.message(), c.expected.message);
    EXPECT_FALSE(error.printsUsageFirst());
}

using bandtile::ErrorKind;

INSTANTIATE_TEST_SUITE_P(
    Table, GuardedWork,
    ::testing::Values(
        GuardCase{"bad_alloc_is_out_of_memory", [] { throw std::bad_alloc(); }, tableError(ErrorKind::OutOfMemory)},
        GuardCase{"length_error_is_out_of_memory", [] { throw std::length_error("vector::reserve"); },
                  tableError(ErrorKind::OutOfMemory)},
        /* the exception's own text, '%' and all */
        GuardCase{"other_exception_with_a_percent_sign_shown_verbatim",
                  [] { throw std::logic_error("size % 2 == 0 %s"); }, tableInternalError("size % 2 == 0 %s")},
        /* only n can make B's order or entries pass 64 bits */
        GuardCase{"overflow_is_a_b_too_large_for_n", [] { throw std::overflow_error("entries"); },
                  tableError(ErrorKind::BTooLarge)},
        GuardCase{"anything_else", [] { throw 42; }, tableInternalError("unknown exception")}),
    [](const auto& row) { return std::string(row.param.behaviour); });

/* a text longer than a failure holds: cut as the table cuts it (its cut is
   checked in errorTableTest.cpp) */
TEST(GuardedWorkText, AVeryLongReasonIsCutShortButKeepsTheHint) {
    const std::string what(5000, '%');
    const bandtile::CallFailure failure = bandtile::guarded([] { throw std::logic_error(std::string(5000, '%')); });
    EXPECT_EQ(bandtile::matlabError(failure).message(), tableInternalError(what.c_str()).message);
}

}  // namespace
