#ifndef BANDTILE_PETSC_REFUSALS_HPP
#define BANDTILE_PETSC_REFUSALS_HPP

#include "agreement.hpp"
#include "call/CallFailure.hpp"

#include <petscsys.h>

#include <cstdint>
#include <type_traits>

namespace bandtile::petsc::detail {

/* What this front end refuses on its own, beside the call flow's failures. */
enum class Refusal {
    None,
    UnknownType,            /* detail: rank */
    ComplexOnReal,          /* detail: - */
    OrderBeyondPetscInt,    /* detail: D */
    NegativeLocalRows,      /* detail: rank, its rows */
    LocalRowsNotBlocks,     /* detail: rank, its rows, M */
    LocalRowsSum,           /* detail: their sum, D */
    EntriesBeyondPetscInt,  /* detail: rank, its entries */
    OutOfMemory,
    PetscFailed,            /* detail: PETSc's error code */
    Diverged,               /* detail: which of the agreed arguments */
    NullMat,                /* detail: rank */
    LibraryMismatch,        /* detail: built complex, built bits, loaded complex, loaded bits */
};

/* What every rank must pass alike, compared in this order before any rank
   goes its own way: the first that differs is named on every rank. */
enum AgreedArgument {
    kN, kK, kType, kARows, kACols, kAComplex, kLocalRowsGiven, kAStored, kAValues, kAgreedArguments
};
static_assert(kAgreedArguments <= kMostAgreed, "one agreement compares them all");

/* How a call ended, as every rank reports it: the first failing rank's
   failure, sent as it is, so that every rank's message is the same text. */
static_assert(std::is_trivially_copyable_v<CallFailure>, "a failure is sent as bytes");

inline CallFailure refused(Refusal r, std::int64_t a = 0, std::int64_t b = 0) {
    return CallFailure::refused(static_cast<int>(r), a, b);
}

/* The agreed failure as PETSc's error, raised alike on every rank; a
   failure of the checks shows the figures of the rank that met it
   (A's rows and columns, n, k). */
PetscErrorCode raise(MPI_Comm comm, const CallFailure& f);

}  // namespace bandtile::petsc::detail

#endif
