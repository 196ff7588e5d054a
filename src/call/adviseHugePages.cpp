/*
 * Trims a byte range to its 2 MiB-aligned interior and gives only that to madvise.
 */
#include "call/adviseHugePages.hpp"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace bandtile {

void adviseHugePages([[maybe_unused]] void* p, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(p);
    // Rounded inwards to spare neighbouring memory: 3 to 9 MiB becomes 4 to 8 MiB.
    const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kHuge - 1);
    // Without a whole aligned page, last <= first and the unsigned length could wrap.
    if (p != nullptr && last > first) {
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  /* advice: a refusal changes nothing */
    }
#endif
}

}  // namespace bandtile
