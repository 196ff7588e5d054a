#ifndef BANDTILE_ADVISE_HUGE_PAGES_HPP
#define BANDTILE_ADVISE_HUGE_PAGES_HPP

#include <cstddef>

namespace bandtile {

/* Asks the kernel to back the whole 2 MiB pages inside [p, p + bytes) with
   huge pages when they are first touched: one fault per 2 MiB instead of one
   per 4 KiB, which is most of what filling fresh memory costs. Only advice:
   where the system has no such pages, or on another system, it does nothing. */
void adviseHugePages(void* p, std::size_t bytes);

}  // namespace bandtile

#endif
