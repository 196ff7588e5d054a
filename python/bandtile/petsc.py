"""B across MPI ranks as a PETSc matrix: ``bandtile.petsc.bandtile``.

Importable where petsc4py is installed (and the package was built with
PETSc); the PETSc that petsc4py loads must be the one bandtile was built
against.
"""

import operator

import numpy as np
from petsc4py import PETSc

from . import _api, _petsc

__all__ = ["bandtile", "Error"]


class Error(PETSc.Error):
    """A PETSc error of bandtile.petsc.bandtile, the same on every rank:
    ``ierr`` is PETSc's error code, ``message`` what went wrong."""

    def __init__(self, ierr, message):
        super().__init__(ierr)
        self.message = message

    def __str__(self):
        return f"{self.message} (PETSc error code {self.ierr})"


def bandtile(A, n, k, *, comm=None, local_rows=None, workers=None):
    """B = bandtile(A, n, k) as a distributed PETSc matrix (MATMPIAIJ).

    Collective on ``comm``: every rank passes the same A, n and k (the same
    rules as ``bandtile.bandtile``: A dense or sparse, of any dtype it
    takes) and computes only its own rows of B, straight into the arrays
    the matrix keeps; every entry stored in A stays stored, zeros included.

    Parameters
    ----------
    comm : petsc4py.PETSc.Comm or mpi4py.MPI.Comm, optional
        Default PETSc.COMM_WORLD.
    local_rows : int, optional
        This rank's rows of B, and its columns of the diagonal part. None
        (default): PETSc's usual split, the one a Vec of B's order gets.
    workers : int, optional
        Threads for this rank's rows: None (default) is its share of the
        cores it may run on; -1 every core; a positive count that many.

    Returns
    -------
    B : petsc4py.PETSc.Mat
        Of type MATMPIAIJ, order M(4n+1), its local columns its local rows.

    Raises
    ------
    TypeError, ValueError
        As ``bandtile.bandtile`` for A, n, k and workers; local_rows not an
        integer (TypeError); on every rank, a rank's local_rows negative or
        beyond PetscInt (ValueError).
    bandtile.petsc.Error
        A complex A on a PETSc with real scalars, B's order or a rank's
        entries beyond PetscInt, local rows not adding up to B's order,
        memory running out: the same on every rank.
    """
    comm = PETSc.COMM_WORLD if comm is None else PETSc.Comm(comm)
    threads = _api._read_workers(workers)
    if isinstance(local_rows, (bool, np.bool_)):
        raise TypeError("local_rows must be an integer or None, not bool")
    local = None if local_rows is None else operator.index(local_rows)
    # A as the package prepares it; the extension checks it, n and k as
    # bandtile.bandtile does, with its exceptions, before any rank waits for another
    made = _petsc.create(_api._readable(A), n, k, comm, local, threads)
    if isinstance(made, tuple):
        raise Error(*made)
    return made
