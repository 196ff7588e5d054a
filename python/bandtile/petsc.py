"""B across MPI ranks as a PETSc matrix: ``bandtile.petsc.bandtile``, or
applied from A alone without storing it: ``bandtile.petsc.operator``.

Importable where petsc4py is installed (and the package was built with
PETSc); the PETSc that petsc4py loads must be of the flavour bandtile was
built against (real or complex scalars, 32- or 64-bit PetscInt), which
petsc4py takes from PETSC_DIR when Python starts: importing this module
with another raises ImportError.
"""

import operator as _operator

import numpy as np
import petsc4py
from petsc4py import PETSc

try:
    from . import _petsc_build
except ModuleNotFoundError as e:
    raise ImportError("bandtile.petsc is not available: this bandtile was built without PETSc "
                      "(PETSc, MPI or petsc4py was not found when it was installed)") from e


def _flavour(scalar, int_bits):
    return f"{scalar} scalars and {int_bits}-bit PetscInt"


def _check_flavour():
    """ImportError unless petsc4py's PETSc is of the flavour _petsc was
    built for: _petsc links its own libpetsc, and two in one process abort
    it at the first PETSc call (MPI_ABORT), which no Python code can catch"""
    scalar = "complex" if np.dtype(PETSc.ScalarType).kind == "c" else "real"
    int_bits = np.dtype(PETSc.IntType).itemsize * 8
    if (scalar, int_bits) == (_petsc_build.scalar, _petsc_build.int_bits):
        return
    loaded = petsc4py.get_config().get("PETSC_DIR") or "?"
    raise ImportError(
        f"bandtile.petsc was built for PETSc with {_flavour(_petsc_build.scalar, _petsc_build.int_bits)} "
        f"(PETSC_DIR={_petsc_build.prefix}), but petsc4py has loaded PETSc with {_flavour(scalar, int_bits)} "
        f"(PETSC_DIR={loaded}); set PETSC_DIR={_petsc_build.prefix} before Python starts, or install "
        f"bandtile built with PETSC_DIR={loaded}")


# before _petsc is loaded, beside a libpetsc of another flavour
_check_flavour()

from . import _api, _petsc  # noqa: E402

__all__ = ["bandtile", "operator", "Error"]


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
        error, its own exception there, and on the others the same type
        and message, whole, where it is a TypeError, ValueError,
        OverflowError, MemoryError or IndexError (otherwise
        bandtile.petsc.Error naming it).
    bandtile.petsc.Error
        Ranks that passed different n, k or A (shape, complexity, values),
        or local_rows on some ranks only; a null or intercommunicator (on
        the rank that passed it); a complex A on a PETSc with real scalars,
        B's order or a rank's entries beyond PetscInt, local rows not adding
        up to B's order (or, for "baij", not a multiple of M), memory
        running out: the same on every rank.
    """
    return _made(A, n, k, comm, local_rows, workers, mat_type)


def operator(A, n, k, *, comm=None, local_rows=None, workers=None):
    """B = bandtile(A, n, k) applied from A alone, never stored: a PETSc
    MATSHELL of B's order and layout, for KSP, SLEPc or any code that only
    multiplies by B.

    Collective on ``comm``, with the same arguments, reading of A and errors
    as ``bandtile.petsc.bandtile``. Each rank keeps its own copy of A's
    central blocks (A may go once the call returns) and applies its own rows
    of B; a product receives from the neighbouring ranks only the rows of x
    its rows reach (K block rows on either side).

    Parameters
    ----------
    comm : petsc4py.PETSc.Comm or mpi4py.MPI.Comm, optional
        Default PETSc.COMM_WORLD.
    local_rows : int, optional
        This rank's rows of B (and of the vectors it takes): None (default)
        is PETSc's usual split, the one a Vec of B's order gets.
    workers : int, optional
        Threads of this rank's products: None (default) its share of the
        cores it may run on, and no more than its rows pay for; -1 every
        core; a positive count that many. A product's bits are the same
        for any count.

    Returns
    -------
    B : petsc4py.PETSc.Mat
        Of type MATSHELL, order M(4n+1), with ``mult``, ``multAdd``,
        ``multTranspose``, ``multTransposeAdd``, ``multHermitian``,
        ``multHermitianAdd`` and ``getDiagonal`` (so PCJACOBI takes it).

    Raises
    ------
    TypeError, ValueError, bandtile.petsc.Error
        As ``bandtile.petsc.bandtile`` (the same errors, every rank alike),
        but for what only a stored B needs: its entries are never counted
        against PetscInt.
    """
    return _made(A, n, k, comm, local_rows, workers, _SHELL)


# the mat_type of operator's shell, which no caller's mat_type is
_SHELL = object()


def _made(A, n, k, comm, local_rows, workers, mat_type):
    """B stored as mat_type, or the shell where mat_type is _SHELL, from the
    arguments read on every rank: each rank's own refusal told to the
    others, which wait in the extension's first agreement; the extension's
    refusals raised alike"""
    comm = PETSc.COMM_WORLD if comm is None else PETSc.Comm(comm)
    try:
        threads = _api._read_workers(workers)
        kind = mat_type if mat_type is _SHELL else _read_mat_type(mat_type)
        local = _read_local_rows(local_rows)
        # A as the package prepares it; the extension checks it, n and k as
        # bandtile.bandtile does, with its exceptions
        readable = _api._readable(A)
    except BaseException as e:
        # the other ranks wait in the extension's first agreement: told, every
        # rank raises the lowest refusing rank's error
        told = _petsc.refuse(comm, e)
        if told is not None:
            raise _raised_elsewhere(*told)
        raise
    if kind is _SHELL:
        made = _petsc.shell(readable, n, k, comm, local, threads)
    else:
        made = _petsc.create(readable, n, k, comm, local, threads, kind)
    if isinstance(made, tuple):
        raise _raised_elsewhere(*made) if len(made) == 4 else Error(*made)
    return made


def _read_local_rows(local_rows):
    """local_rows as an int (its range is PetscInt's, checked by the
    extension), or None; TypeError for another kind. An object's own
    __index__ runs, and what it raises is raised as it is."""
    if local_rows is None:
        return None
    if isinstance(local_rows, (bool, np.bool_)):
        raise TypeError("local_rows must be an integer or None, not bool")
    if not hasattr(type(local_rows), "__index__"):
        raise TypeError(f"local_rows must be an integer or None, not {type(local_rows).__name__}")
    return _operator.index(local_rows)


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
