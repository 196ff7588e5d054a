// The fill's thread count and BANDTILE_NUM_THREADS: a whole number from 1 to
// 1024 sets it, any other value is ignored as if the variable were unset.

#include "call/threadCount.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include <sched.h>

#include <thread>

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

/* The default follows the cores the process may run on, as taskset sets
   them, not the machine's: the thread's mask narrowed to two cores for the
   test, the caller's back afterwards. */
TEST(ThreadCount, TheDefaultTakesOnlyTheCoresTheProcessMayRunOn) {
    const ThreadVariable variable;
    ThreadVariable::unset();
    cpu_set_t saved;
    CPU_ZERO(&saved);
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    if (CPU_COUNT(&saved) < 3) {
        GTEST_SKIP() << "needs 3 cores or more to narrow the mask";
    }
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < 2; ++c) {
        if (CPU_ISSET(c, &saved)) {
            CPU_SET(c, &two);
            ++taken;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    const int narrowed = bandtile::fillThreads(kLarge), every = bandtile::fillThreads(kLarge, -1);
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(narrowed, 2);
    EXPECT_EQ(every, static_cast<int>(std::thread::hardware_concurrency())) << "-1 is every core of the machine";
    EXPECT_EQ(bandtile::fillThreads(kLarge), CPU_COUNT(&saved));
}

}  // namespace
