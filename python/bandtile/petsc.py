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


def bandtile(A, n, k, *, comm=None, local_rows=None, workers=None, mat_type="aij"):
    """B = bandtile(A, n, k) as a distributed PETSc matrix (MATMPIAIJ;
    MATSEQAIJ on one rank, as MatCreateAIJ makes; or with mat_type="baij"
    MATMPIBAIJ, MATSEQBAIJ on one rank, of block size M).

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
        (default): PETSc's usual split, the one a Vec of B's order gets
        (for "baij", PETSc's split of B's 4n+1 block rows, times M: each
        rank's rows are whole block rows, and a local_rows that is not a
        multiple of M is refused on every rank).
    workers : int, optional
        Threads for this rank's rows: None (default) is its share of the
        cores it may run on; -1 every core; a positive count that many.
    mat_type : {"aij", "baij"}, optional
        "aij" (default): B entry by entry. "baij": B in M x M blocks, each
        block A_{c-r} that stores an entry stored whole, zeros too.

    Returns
    -------
    B : petsc4py.PETSc.Mat
        Of type MATMPIAIJ (MATSEQAIJ on a communicator of one rank), or
        MATMPIBAIJ (MATSEQBAIJ) of block size M, order M(4n+1), its local
        columns its local rows.

    Raises
    ------
    TypeError, ValueError
        As ``bandtile.bandtile`` for A, n, k and workers; local_rows not an
        integer (TypeError), negative or beyond PetscInt (ValueError);
        mat_type neither "aij" nor "baij" (ValueError). What
        one rank refuses, every rank raises: the lowest refusing rank's
        error (the same type and message where it is a TypeError,
        ValueError, OverflowError, MemoryError or IndexError; otherwise
        bandtile.petsc.Error naming it).
    bandtile.petsc.Error
        Ranks that passed different n, k or A (shape, complexity, values),
        or local_rows on some ranks only; a null or intercommunicator (on
        the rank that passed it); a complex A on a PETSc with real scalars,
        B's order or a rank's entries beyond PetscInt, local rows not adding
        up to B's order (or, for "baij", not a multiple of M), memory
        running out: the same on every rank.
    """
    comm = PETSc.COMM_WORLD if comm is None else PETSc.Comm(comm)
    try:
        threads = _api._read_workers(workers)
        kind = _read_mat_type(mat_type)
        if isinstance(local_rows, (bool, np.bool_)):
            raise TypeError("local_rows must be an integer or None, not bool")
        local = None if local_rows is None else operator.index(local_rows)
        # A as the package prepares it; the extension checks it, n and k as
        # bandtile.bandtile does, with its exceptions
        readable = _api._readable(A)
    except Exception as e:
        # the other ranks wait in the extension's first agreement: told, they
        # raise this error too
        _petsc.refuse(comm, e)
        raise
    made = _petsc.create(readable, n, k, comm, local, threads, kind)
    if isinstance(made, tuple):
        raise _raised_elsewhere(*made) if len(made) == 4 else Error(*made)
    return made


def _read_mat_type(mat_type):
    """mat_type as PETSc names the type (MATAIJ, MATBAIJ)"""
    if isinstance(mat_type, str) and mat_type in ("aij", "baij"):
        return mat_type
    raise ValueError(f"mat_type must be 'aij' or 'baij', not {mat_type!r}")


# what another rank's refusal is raised as here: the same type where it is
# one of these, else an Error naming it
_RAISED_ALIKE = {kind.__name__: kind for kind in (TypeError, ValueError, OverflowError, MemoryError, IndexError)}


def _raised_elsewhere(rank, name, message, code):
    kind = _RAISED_ALIKE.get(name)
    if kind is not None:
        return kind(message)
    return Error(code, f"bandtile: rank {rank} refused its arguments: {name}: {message}")
