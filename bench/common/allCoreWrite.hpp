#ifndef BANDTILE_BENCH_ALL_CORE_WRITE_HPP
#define BANDTILE_BENCH_ALL_CORE_WRITE_HPP

// The all-core limit: fresh anonymous memory of a B's bytes, huge pages
// advised, one contiguous slice per thread, each thread writing its slice
// once, then released. Every step is inside what a caller
// times: the mapping, starting and joining the threads, the page faults, the
// stores and the unmapping. No program that hands back B's bytes written
// from fresh memory can do less on this machine, whatever it writes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include <sys/mman.h>

namespace benchlimit {

/* threads <= 0: every core */
inline void allCoreWrite(std::size_t bytes, int threads = 0) {
    const std::size_t words = (bytes + 7) / 8;
    /* whole huge pages: Linux then places the mapping on a 2 MiB boundary,
       so no slice takes small pages at an unaligned head or tail (which
       cost one fault per 4 KiB and made the threads writing them the last
       to finish: 10-40% of the limit for 200 MB) */
    constexpr std::size_t kHugeBytes = std::size_t{2} << 20;
    const std::size_t mapped = words == 0 ? 8 : (words * 8 + kHugeBytes - 1) / kHugeBytes * kHugeBytes;
    void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        throw std::bad_alloc();
    }
#ifdef MADV_HUGEPAGE
    {
        constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
        const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(p);
        const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
        const std::uintptr_t last = (begin + mapped) & ~(kHuge - 1);
        if (last > first) {
            ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
        }
    }
#endif
    const std::size_t parts = static_cast<std::size_t>(
        threads > 0 ? threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    std::uint64_t* const w = static_cast<std::uint64_t*>(p);
    const auto slice = [w, words, parts](std::size_t i) {
        const std::size_t from = words * i / parts, to = words * (i + 1) / parts;
        /* memset: here at least as fast as any loop of plain stores */
        std::memset(w + from, 1, (to - from) * 8);
    };
    {
        std::vector<std::thread> workers;
        workers.reserve(parts - 1);
        for (std::size_t i = 1; i < parts; ++i) {
            workers.emplace_back(slice, i);
        }
        slice(0);
        for (std::thread& t : workers) {
            t.join();
        }
    }
    ::munmap(p, mapped);
}

}  // namespace benchlimit

#endif
