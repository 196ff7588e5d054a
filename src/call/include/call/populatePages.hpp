#ifndef BANDTILE_CALL_POPULATE_PAGES_HPP
#define BANDTILE_CALL_POPULATE_PAGES_HPP

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace bandtile {

/* The pages of [p, p + bytes) mapped in one system call instead of one
   fault each as the fill first writes them. An advice: a refusal changes
   nothing. */
inline void populatePages([[maybe_unused]] void* p, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const long size = ::sysconf(_SC_PAGESIZE);
    if (p == nullptr || size <= 0) {
        return;
    }
    const std::uintptr_t page = static_cast<std::uintptr_t>(size), begin = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1), last = (begin + bytes) & ~(page - 1);
    if (last > first) {
        (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
    }
#endif
}

}  // namespace bandtile

#endif
