#ifndef BANDTILE_PETSC_RANK_CORES_HPP
#define BANDTILE_PETSC_RANK_CORES_HPP

#include <petscsys.h>

namespace bandtile::petsc::detail {

/* The threads this rank may fill on without crowding the other ranks of its
   node: each core of its affinity mask counts 1 / (the ranks of the node
   whose masks hold it), rounded down, at least 1. So ranks bound to cores
   of their own get those cores, and ranks free to run anywhere share the
   node. Collective over comm. */
PetscErrorCode rankCores(MPI_Comm comm, int* cores);

}  // namespace bandtile::petsc::detail

#endif
