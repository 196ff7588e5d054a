#ifndef BANDTILE_BENCH_PROCESS_MEMORY_HPP
#define BANDTILE_BENCH_PROCESS_MEMORY_HPP

// What a build costs this process in memory: its resident set and the
// high-water mark from /proc, and what the heap holds live.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <string>

/* a field of /proc/self/status in KiB (VmRSS:, VmHWM:), 0 if absent */
inline std::int64_t statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0) {
            return std::atoll(line.c_str() + length + 1);
        }
    }
    return 0;
}

/* bytes of live allocations: the heap's in use and the mapped blocks,
   whatever glibc keeps of what was freed */
inline double liveBytes() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks) + static_cast<double>(info.hblkhd);
}

/* the resident set's high-water mark starts again from what is resident now */
inline void resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

#endif
