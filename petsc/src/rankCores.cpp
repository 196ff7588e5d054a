#include "rankCores.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace bandtile::petsc::detail {

namespace {

/* This process's cores as a mask; every core of the machine where the
   system says nothing. */
struct CoreMask {
    static constexpr int kCores = 1024;
    unsigned char on[kCores] = {};
};

CoreMask ownMask() {
    CoreMask mask;
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int c = 0; c < CoreMask::kCores && c < CPU_SETSIZE; ++c) {
            mask.on[c] = CPU_ISSET(c, &set) ? 1 : 0;
        }
        return mask;
    }
#endif
    const int all = std::min<int>(CoreMask::kCores, std::max(1u, std::thread::hardware_concurrency()));
    std::fill(mask.on, mask.on + all, 1);
    return mask;
}

}  // namespace

PetscErrorCode rankCores(MPI_Comm comm, int* cores) {
    PetscFunctionBegin;
    const CoreMask mine = ownMask();
    /* how many of the node's ranks may run on each core: summed, not
       gathered, so nothing is allocated and no rank can leave early */
    int sharers[CoreMask::kCores] = {}, on[CoreMask::kCores] = {};
    std::copy(std::begin(mine.on), std::end(mine.on), std::begin(on));
    MPI_Comm node = MPI_COMM_NULL;
    PetscCallMPI(MPI_Comm_split_type(comm, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &node));
    const int summed = MPI_Allreduce(on, sharers, CoreMask::kCores, MPI_INT, MPI_SUM, node);
    PetscCallMPI(MPI_Comm_free(&node));
    PetscCallMPI(summed);
    double share = 0;
    for (int c = 0; c < CoreMask::kCores; ++c) {
        if (mine.on[c] != 0) {
            share += 1.0 / sharers[c];
        }
    }
    /* a little above the sum, so that shares that add up exactly round to it */
    *cores = std::max(1, static_cast<int>(std::floor(share + 1e-9)));
    PetscFunctionReturn(0);
}

}  // namespace bandtile::petsc::detail
