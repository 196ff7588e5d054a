#include "call/threadCount.hpp"

#include <algorithm>
#include <cstdlib>
#include <thread>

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
       saves (measured: 2 threads at 75,000-97,500 entries took 1.5-1.9x the
       serial fill); and the hardware is not asked: glibc reads a sysfs file
       for it, dearer than a small B */
    if (entries < kSerialBelow) {
        return 1;
    }
    const std::uint64_t hardware = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<int>(std::max<std::uint64_t>(1, std::min(hardware, entries / kEntriesPerThread)));
}

}  // namespace bandtile
