#!/usr/bin/env bash
# B past what a 32-bit PetscInt counts, through bandtile::petsc on a 64-bit
# PetscInt: the MATBAIJ of the full 4081 x 4081 identity with n = 32, 129
# blocks of 4081^2 values, 2,148,438,369 in all (17.2 GB of values), on 1 and
# on 4 ranks; each prints the build's time and every rank's peak resident
# set. Not a test, and not in CI: it needs the machine's memory to itself
# (about 17.5 GB on one rank, 4.5 GB a rank on four).
#   bench/petsc/scale.sh <build dir>
# The build dir is a build of bandtile against a PETSc of 64-bit PetscInt
# (PETSC_DIR=/usr/lib/petscdir/petsc64-3.18/x86_64-linux-gnu-real, say),
# where bench/petsc builds bandtile_petsc_scale.
#   BANDTILE_SCALE_M, BANDTILE_SCALE_N  another A's order and n
#   BANDTILE_SCALE_RANKS                the rank counts (default "1 4")
set -euo pipefail
build=$1
exe=$build/bench/petsc/bandtile_petsc_scale
if [ ! -x "$exe" ]; then
  echo "scale.sh: no $exe (it is built only against a PETSc of 64-bit PetscInt)" >&2
  exit 1
fi
M=${BANDTILE_SCALE_M:-4081}
n=${BANDTILE_SCALE_N:-32}
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
for ranks in ${BANDTILE_SCALE_RANKS:-1 4}; do
  mpirun -n "$ranks" --oversubscribe --bind-to none "$exe" "$M" "$n"
done
