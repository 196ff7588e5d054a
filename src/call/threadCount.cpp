#include "call/threadCount.hpp"

#include <algorithm>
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

}  // namespace

int fillThreads(std::uint64_t entries, int workers) {
    if (workers > 0) {
        return static_cast<int>(std::min<long>(workers, kMostThreads));
    }
    if (workers < 0) {
        return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    }
    if (const int requested = requestedThreads(); requested > 0) {
        return requested;
    }
    /* below this, starting threads costs more than sharing the page faults
       saves (docs/performance.md has the measurement); and the cores are
       not asked for: it costs a system call, dearer than a small B */
    if (entries < kSerialBelow) {
        return 1;
    }
    return static_cast<int>(std::max<std::uint64_t>(1, std::min(allowedCores(), entries / kEntriesPerThread)));
}

}  // namespace bandtile
