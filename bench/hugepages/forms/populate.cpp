#include "call/adviseHugePages.hpp"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace bandtile {

/* small pages, all mapped in one system call before the fill writes them */
void adviseHugePages([[maybe_unused]] void* p, [[maybe_unused]] std::size_t bytes) {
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
