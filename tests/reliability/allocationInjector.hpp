#ifndef BANDTILE_ALLOCATION_INJECTOR_HPP
#define BANDTILE_ALLOCATION_INJECTOR_HPP

// Test-only allocation hooks, linked into one test executable: every
// operator new (replaced) and every malloc, calloc and realloc of the
// statically linked code (wrapped by the linker, which reaches Eigen's
// storage) is counted, and the module's Nth allocation during a call can be
// made to fail. The host's own allocations are never failed: the wrapped host
// operations step outside the count.

namespace injection {

/* Fail the nth allocation the module makes in the next call (1-based);
   0 fails none but still counts. */
void failAllocation(long nth);

/* Allocations the module made in the last call, and whether one was failed. */
long allocationsInCall();
bool injected();

/* Heap blocks allocated through the hooks and not yet freed. */
long liveBlocks();

}  // namespace injection

#endif
