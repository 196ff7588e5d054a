// The all-core limit as a C function, for the benchmarks of other languages:
// the Python one loads this library with ctypes, which releases the GIL
// around the call, so the limit is timed in the same process and run as
// what it bounds.

#include "allCoreWrite.hpp"

#include <cstddef>
#include <exception>

/* 0 when the bytes were written, 1 when they could not be mapped;
   threads <= 0: every core */
extern "C" int bandtile_bench_all_core_write(std::size_t bytes, int threads) {
    try {
        benchlimit::allCoreWrite(bytes, threads);
        return 0;
    } catch (const std::exception&) {
        return 1;
    }
}
