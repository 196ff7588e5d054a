// The fill's thread count and BANDTILE_NUM_THREADS: a whole number from 1 to
// 1024 sets it, any other value is ignored as if the variable were unset.

#include "call/threadCount.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace {

/* large enough that the default is not the serial fill's single thread */
constexpr std::uint64_t kLarge = std::uint64_t{1} << 24;
constexpr std::uint64_t kSmall = 1000;

/* BANDTILE_NUM_THREADS for one test, the caller's value back afterwards */
class ThreadVariable {
public:
    ThreadVariable() {
        if (const char* text = std::getenv(kName)) {
            saved_ = text;
        }
    }
    ~ThreadVariable() {
        if (saved_) {
            ::setenv(kName, saved_->c_str(), 1);
        } else {
            ::unsetenv(kName);
        }
    }
    ThreadVariable(const ThreadVariable&) = delete;
    ThreadVariable& operator=(const ThreadVariable&) = delete;

    static void set(const char* value) { ::setenv(kName, value, 1); }
    static void unset() { ::unsetenv(kName); }

private:
    static constexpr const char* kName = "BANDTILE_NUM_THREADS";
    std::optional<std::string> saved_;
};

class IgnoredThreadCount : public ::testing::TestWithParam<const char*> {};

TEST_P(IgnoredThreadCount, GivesTheDefault) {
    const ThreadVariable variable;
    ThreadVariable::unset();
    const int large = bandtile::fillThreads(kLarge);
    const int small = bandtile::fillThreads(kSmall);
    ThreadVariable::set(GetParam());
    EXPECT_EQ(bandtile::fillThreads(kLarge), large);
    EXPECT_EQ(bandtile::fillThreads(kSmall), small);
}

INSTANTIATE_TEST_SUITE_P(Table, IgnoredThreadCount,
                         ::testing::Values("", "0", "-1", "1025", "99999999999999999999", "abc", "4x", "2.5", "3 ",
                                           "0x10"));

TEST(ThreadCount, AWholeNumberInRangeSetsIt) {
    const ThreadVariable variable;
    for (const auto& [text, threads] : {std::pair<const char*, int>{"1", 1}, {"3", 3}, {"1024", 1024}, {"+7", 7}}) {
        ThreadVariable::set(text);
        EXPECT_EQ(bandtile::fillThreads(kLarge), threads) << text;
        EXPECT_EQ(bandtile::fillThreads(kSmall), threads) << text;
    }
}

}  // namespace
