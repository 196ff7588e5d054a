#include "call/threadCount.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace bandtile {

namespace {

constexpr std::uint64_t kEntriesPerThread = 32768;
constexpr std::uint64_t kSerialBelow = 4 * kEntriesPerThread;
constexpr long kMostThreads = 1024;

/* A product's default is sqrt(work / the work of one thread's cost): the
   count where the threads' share of the work (about 1e10 multiply-adds a
   second on one core here) balances what they cost, which grows with
   their count. Measured on 15 cores: about 3 us a thread of a kept team
   woken and joined in the call's parts, 40 us a thread started and joined
   within one call. */
constexpr double kKeptWorkPerStart = 3e4;
constexpr double kPerCallWorkPerStart = 4e5;

/* the variable's value, or 0 when it is unset or not a whole number in range */
int requestedThreads() {
    const char* text = std::getenv("BANDTILE_NUM_THREADS");
    if (text == nullptr || *text == '\0') {
        return 0;
    }
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *end == '\0' && value >= 1 && value <= kMostThreads ? static_cast<int>(value) : 0;
}

/* the cores this process may run on (its affinity mask, as taskset or
   mpirun's binding set it), else every core of the machine */
std::uint64_t allowedCores() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return static_cast<std::uint64_t>(CPU_COUNT(&set));
    }
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

/* workers or BANDTILE_NUM_THREADS where they set the count, else 0 */
int chosenThreads(int workers) {
    if (workers > 0) {
        return static_cast<int>(std::min<long>(workers, kMostThreads));
    }
    if (workers < 0) {
        return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    }
    return requestedThreads();
}

}  // namespace

int fillThreads(std::uint64_t entries, int workers) {
    if (const int chosen = chosenThreads(workers); chosen > 0) {
        return chosen;
    }
    /* below this, starting threads costs more than sharing the page faults
       saves (docs/performance.md has the measurement); and the cores are
       not asked for: it costs a system call, dearer than a small B */
    if (entries < kSerialBelow) {
        return 1;
    }
    return static_cast<int>(std::max<std::uint64_t>(1, std::min(allowedCores(), entries / kEntriesPerThread)));
}

int productThreads(std::uint64_t work, ProductTeam team, int workers) {
    if (const int chosen = chosenThreads(workers); chosen > 0) {
        return chosen;
    }
    const double perStart = team == ProductTeam::Kept ? kKeptWorkPerStart : kPerCallWorkPerStart;
    const double threads = std::floor(std::sqrt(static_cast<double>(work) / perStart));
    /* a product below two threads' worth stays serial without asking for
       the cores (a system call, dearer than a small product) */
    if (threads < 2) {
        return 1;
    }
    const double cores = static_cast<double>(allowedCores());
    return static_cast<int>(std::min(threads, cores));
}

}  // namespace bandtile
