#ifndef BANDTILE_PETSC_REFUSED_AT_ONCE_HPP
#define BANDTILE_PETSC_REFUSED_AT_ONCE_HPP

#include "call/CallFailure.hpp"

#include <petscmat.h>

namespace bandtile::petsc::detail {

/* What this rank refuses before the call's flow, for its first agreement:
   a PETSc library of another flavour than bandtile's (asked before any
   call that takes PetscInt or PetscScalar), a NULL Mat pointer. Local.
   (Defined with createMat, whose calls refuse alike.) */
CallFailure refusedAtOnce(int rank, const Mat* B);

}  // namespace bandtile::petsc::detail

#endif
