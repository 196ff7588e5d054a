// The fill's and the product's thread counts and BANDTILE_NUM_THREADS: a
// whole number from 1 to 1024 sets them, any other value is ignored as if
// the variable were unset.

#include "call/threadCount.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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
/* a product long enough for every core of any machine */
constexpr std::uint64_t kHuge = std::uint64_t{1} << 50;

/* a product's work: multiply-adds of D rows, 2K+1 blocks of M, over X's columns */
constexpr std::uint64_t workOf(std::uint64_t D, std::uint64_t M, std::uint64_t columns) {
    return D * 3 * M * columns;
}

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
    const int product = bandtile::productThreads(kLarge, bandtile::ProductTeam::Kept);
    ThreadVariable::set(GetParam());
    EXPECT_EQ(bandtile::fillThreads(kLarge), large);
    EXPECT_EQ(bandtile::fillThreads(kSmall), small);
    EXPECT_EQ(bandtile::productThreads(kLarge, bandtile::ProductTeam::Kept), product);
    EXPECT_EQ(bandtile::productThreads(kSmall, bandtile::ProductTeam::PerCall), 1);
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
        for (const auto team : {bandtile::ProductTeam::Kept, bandtile::ProductTeam::PerCall}) {
            EXPECT_EQ(bandtile::productThreads(kLarge, team), threads) << text;
            EXPECT_EQ(bandtile::productThreads(kSmall, team), threads) << text;
        }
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
    const int product = bandtile::productThreads(kHuge, bandtile::ProductTeam::PerCall);
    const int productEvery = bandtile::productThreads(kHuge, bandtile::ProductTeam::Kept, -1);
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(narrowed, 2);
    EXPECT_EQ(product, 2);
    EXPECT_EQ(productEvery, static_cast<int>(std::thread::hardware_concurrency()));
    EXPECT_EQ(every, static_cast<int>(std::thread::hardware_concurrency())) << "-1 is every core of the machine";
    EXPECT_EQ(bandtile::fillThreads(kLarge), CPU_COUNT(&saved));
}

/* A caller's count is taken as given, whatever the product's size: that
   of the fill (at most 1024; -1 every core of the machine). */
TEST(ProductThreads, TheCallersCountIsTakenAsGiven) {
    const ThreadVariable variable;
    ThreadVariable::set("5");
    const int machine = static_cast<int>(std::thread::hardware_concurrency());
    for (const auto team : {bandtile::ProductTeam::Kept, bandtile::ProductTeam::PerCall}) {
        for (const auto& [workers, threads] :
             {std::pair<int, int>{1, 1}, {3, 3}, {64, 64}, {1024, 1024}, {5000, 1024}, {-1, machine}}) {
            for (const std::uint64_t work : {std::uint64_t{0}, kSmall, kHuge}) {
                EXPECT_EQ(bandtile::productThreads(work, team, workers), threads) << workers << " at " << work;
                EXPECT_EQ(bandtile::productThreads(work, team, workers), bandtile::fillThreads(work, workers));
            }
        }
    }
}

/* The default against products timed on 15 cores (B's order D, block size
   M, X's columns): one thread where more were slower, several where they
   paid, every core for a product long enough. A team made for one call
   (bandtimes) pays each thread's start, a kept one (the operator, the
   shell) only its wake, so the same product takes more threads kept. */
struct ProductCase {
    const char* name;
    std::uint64_t work;
    bandtile::ProductTeam team;
    int least, most;  /* most 0: every core the process may run on */
};

class DefaultProductThreads : public ::testing::TestWithParam<ProductCase> {};

TEST_P(DefaultProductThreads, FollowsWhereThreadsPay) {
    const ThreadVariable variable;
    ThreadVariable::unset();
    cpu_set_t mask;
    CPU_ZERO(&mask);
    ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
    const int cores = CPU_COUNT(&mask);
    const ProductCase& c = GetParam();
    const int threads = bandtile::productThreads(c.work, c.team);
    EXPECT_GE(threads, std::min(c.least, cores));
    EXPECT_LE(threads, c.most == 0 ? cores : std::min(c.most, cores));
}

using bandtile::ProductTeam;
INSTANTIATE_TEST_SUITE_P(
    Table, DefaultProductThreads,
    ::testing::Values(
        ProductCase{"nothing", 0, ProductTeam::Kept, 1, 1},
        ProductCase{"per call, D 80001, M 1", workOf(80001, 1, 1), ProductTeam::PerCall, 1, 1},
        ProductCase{"per call, D 1e5, M 4", workOf(100000, 4, 1), ProductTeam::PerCall, 1, 2},
        ProductCase{"per call, D 1e4, M 16, 8 columns", workOf(10000, 16, 8), ProductTeam::PerCall, 2, 4},
        ProductCase{"per call, D 1e6, M 4", workOf(1000000, 4, 1), ProductTeam::PerCall, 4, 8},
        ProductCase{"per call, D 1e6, M 16, 8 columns", workOf(1000000, 16, 8), ProductTeam::PerCall, 15, 0},
        ProductCase{"kept, D 1e4, M 1", workOf(10000, 1, 1), ProductTeam::Kept, 1, 1},
        ProductCase{"kept, D 1e3, M 4, 8 columns", workOf(1000, 4, 8), ProductTeam::Kept, 1, 1},
        ProductCase{"kept, D 1e4, M 16", workOf(10000, 16, 1), ProductTeam::Kept, 2, 8},
        ProductCase{"kept, D 1e5, M 1", workOf(100000, 1, 1), ProductTeam::Kept, 2, 8},
        ProductCase{"kept, D 1e6, M 1", workOf(1000000, 1, 1), ProductTeam::Kept, 4, 0},
        ProductCase{"kept, beyond any machine", kHuge, ProductTeam::Kept, 1024, 0}),
    [](const ::testing::TestParamInfo<ProductCase>& tested) {
        std::string name;
        for (const char* c = tested.param.name; *c != '\0'; ++c) {
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return name;
    });

/* The same product never takes fewer threads kept than made per call, nor
   fewer for more work. */
TEST(ProductThreads, GrowWithTheWorkAndKeptTakesAtLeastPerCallsCount) {
    const ThreadVariable variable;
    ThreadVariable::unset();
    int kept = 1, perCall = 1;
    for (std::uint64_t work = 1; work < kHuge; work *= 3) {
        const int k = bandtile::productThreads(work, ProductTeam::Kept);
        const int c = bandtile::productThreads(work, ProductTeam::PerCall);
        EXPECT_GE(k, kept) << work;
        EXPECT_GE(c, perCall) << work;
        EXPECT_GE(k, c) << work;
        kept = k;
        perCall = c;
    }
}

}  // namespace
