#ifndef BANDTILE_ADVISE_HUGE_PAGES_HPP
#define BANDTILE_ADVISE_HUGE_PAGES_HPP

#include <cstddef>

namespace bandtile {

/* Asks the kernel to back the whole 2 MiB pages inside [p, p + bytes) with
   huge pages when they are first touched: one fault per 2 MiB instead of one
   per 4 KiB, which is most of what filling fresh memory costs. Only advice:
   where the system has no such pages, or on another system, it does nothing.
   Where the kernel compacts memory for advised regions (THP defrag
   "madvise"), a fault that finds no free huge page waits for it; the calls'
   median and 90th percentile are still lower with the advice than without
   it or with small pages mapped ahead (bench/hugepages/run.sh, per front
   end), and a collapse after the fill costs more than the fill saves
   (bench/hugepages/pagesAlone.cpp). */
void adviseHugePages(void* p, std::size_t bytes);

}  // namespace bandtile

#endif
