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

/* Who pays for a product's threads: a product kept from call to call
   (Python's operator, the PETSc shell) starts them once and wakes them at
   each call; one made for a single call (bandtimes) starts and joins them
   within it, some 40 microseconds a thread here. */
enum class ProductTeam { Kept, PerCall };

/* Threads for a product of `work` real multiply-adds (B's, were every
   block dense, over X's columns; a complex A or X doubles them). `workers`
   and BANDTILE_NUM_THREADS are honoured as fillThreads honours them. The
   default grows as the square root of the work, which balances the
   threads' start against their share of it: one thread below about 1.2e5
   multiply-adds for a kept product and 1.6e6 for one made per call, every
   core this process may run on for a large one. */
int productThreads(std::uint64_t work, ProductTeam team, int workers = 0);

}  // namespace bandtile

#endif
