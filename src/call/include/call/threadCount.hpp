#ifndef BANDTILE_THREAD_COUNT_HPP
#define BANDTILE_THREAD_COUNT_HPP

#include <cstdint>

namespace bandtile {

/* Threads to fill a B of `entries` entries with. `workers` is the caller's
   own choice: a positive count, -1 for every core of the machine, 0 for
   the default: one per core this process may run on (its affinity mask, as
   `taskset` or mpirun's binding set it), but no more than one per 32,768
   entries, and one below
   131,072 entries, so a small call stays on the calling thread.
   BANDTILE_NUM_THREADS, a whole number from 1 to 1024, overrides the
   default (1 = serial); any other value of it is ignored. */
int fillThreads(std::uint64_t entries, int workers = 0);

}  // namespace bandtile

#endif
