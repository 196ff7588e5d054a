#ifndef BANDTILE_PETSC_CREATE_CHECKED_HPP
#define BANDTILE_PETSC_CREATE_CHECKED_HPP

#include "bandtile/petsc.hpp"
#include "call/check.hpp"

namespace bandtile::petsc::detail {

/* createMat and createShell for arguments a reader of the caller's own has
   read and checked already (bandtile.petsc, with Python's errors): the same
   calls, collective alike, without reading A, n and k again. */
#define BANDTILE_PETSC_DECLARE_CHECKED(Real, Index)                                                     \
    PetscErrorCode createMatChecked(MPI_Comm comm, const Checked<MatrixView<Real, Index>>& checked,      \
                                    Mat* B, PetscInt localRows, int workers, MatType type);             \
    PetscErrorCode createShellChecked(MPI_Comm comm, const Checked<MatrixView<Real, Index>>& checked,    \
                                      Mat* B, PetscInt localRows, int workers);
BANDTILE_PETSC_FOR_EACH_INDEX(BANDTILE_PETSC_DECLARE_CHECKED, float)
BANDTILE_PETSC_FOR_EACH_INDEX(BANDTILE_PETSC_DECLARE_CHECKED, double)
#undef BANDTILE_PETSC_DECLARE_CHECKED

}  // namespace bandtile::petsc::detail

#endif
