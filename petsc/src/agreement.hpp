#ifndef BANDTILE_PETSC_AGREEMENT_HPP
#define BANDTILE_PETSC_AGREEMENT_HPP

#include <petscmat.h>

#include <cstdint>

namespace bandtile::petsc::detail {

/* The most values one agreement compares. */
constexpr int kMostAgreed = 9;

/* How the ranks stand after an agreement: the lowest rank that refused its
   own arguments (-1: none did), and when none did, the first of the
   compared values in which the ranks differ (-1: none). */
struct Agreement {
    int refusing = -1;
    int differing = -1;
};

/* Collective: one MPI_Allreduce, the same on every rank whatever it
   passes, and when a rank refused, `payload` (`bytes` bytes on every rank)
   broadcast from the lowest refusing rank into every rank's. `values` are
   `count` (at most kMostAgreed) values every rank must hold alike,
   compared as PETSc's own collective checks do, by the greatest of v and
   of -v (here of each 32-bit half, so no value overflows). Returns MPI's
   error code. */
int agreeAcrossRanks(MPI_Comm comm, int rank, int size, bool refused, const std::uint64_t* values, int count,
                     void* payload, int bytes, Agreement* out);

/* Whether comm is one collectives can be made on: not MPI_COMM_NULL, not
   an intercommunicator. Local: no rank waits for another. 0 or
   PETSC_ERR_ARG_WRONG with its message, on this rank only (the others
   may pass another communicator). */
PetscErrorCode checkCommunicator(MPI_Comm comm);

/* The start of every call that makes a matrix on comm: *B NULL where B is
   given (so that a failure leaves none), comm checked before anything
   collective is made on it, and this rank and the ranks' count. */
PetscErrorCode openCall(MPI_Comm comm, Mat* B, PetscMPIInt* rank, PetscMPIInt* size);

}  // namespace bandtile::petsc::detail

#endif
