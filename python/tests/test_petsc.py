"""bandtile.petsc on however many ranks pytest runs on (mpirun -n R python -m
pytest ...; one rank without mpirun), with the PETSc that PETSC_DIR names:
every rank's rows of B against the reference, stored zeros included, in
PETSc's scalars (a complex A gives a complex B where they are complex, and
is refused where they are real); B*x; the errors, the same on every rank,
and the limits of this PETSc's PetscInt; the flavour checked at import.
Each test makes the same collective calls on every rank before it checks
anything, whatever a rank's own checks raise, and every rank's verdict
decides on all. Skipped where petsc4py is missing."""

import os
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import numpy as np
import pytest
import scipy.sparse as sp

PETSc = pytest.importorskip("petsc4py.PETSc")
MPI = pytest.importorskip("mpi4py.MPI")

import bandtile  # noqa: E402
import bandtile.petsc  # noqa: E402
import reference  # noqa: E402
from bandtile import _petsc_build  # noqa: E402

COMM = PETSc.COMM_WORLD
RANK, SIZE = COMM.getRank(), COMM.getSize()
FIRST = RANK == 0
LAST = SIZE - 1  # the last rank

# this run's PETSc: B's values are its scalars, its indices PetscInt
SCALAR = np.dtype(PETSc.ScalarType)
COMPLEX = SCALAR.kind == "c"
INT_BITS = np.dtype(PETSc.IntType).itemsize * 8
INT_MAX = int(np.iinfo(PETSc.IntType).max)


def everywhere(ok):
    """whether every rank's check held"""
    return COMM.tompi4py().allreduce(bool(ok), op=MPI.LAND)


def problems_of(check, *args):
    """what a rank's own check of B found wrong, a list: what the check
    raises is one more problem, so that every rank still reaches the
    agreement on the verdicts"""
    try:
        return check(*args)
    except Exception as e:  # noqa: BLE001
        return [f"the check raised {type(e).__name__}: {e}"]


def local_rows(split, D):
    """this rank's rows for a split of B's D rows; None for PETSc's own"""
    if split == "decide":
        return None
    if split == "uneven":
        # rank r takes a share (r+1)^2 of the rows, rounded down; the last the rest
        weights = sum((r + 1) ** 2 for r in range(SIZE))
        counts = [D * (r + 1) ** 2 // weights for r in range(SIZE - 1)]
        counts.append(D - sum(counts))
        return counts[RANK]
    if split == "even_ranks_empty":
        if SIZE == 1:
            return D
        odd, index = SIZE // 2, RANK // 2
        return 0 if RANK % 2 == 0 else D // odd + (index < D % odd)
    if split == "all_on_last":
        return D if RANK == SIZE - 1 else 0
    raise ValueError(split)


POOL = np.array([0.0, -0.0, 1.0, -2.5, 3.25e-300, 7e300, np.inf, -np.inf, np.nan, 0.1, -17.0, 42.0])


def awkward(M, N, seed, sparse, dtype=np.float64, whole=False):
    """an M x N A of awkward values (or small whole numbers), dense, or
    sparse with explicit zeros among its entries; of a complex dtype, its
    imaginary parts drawn alike (set apart, so that no inf turns a real
    part into NaN)"""
    rng = np.random.default_rng(seed)

    def draw():
        return rng.integers(-4, 5, (M, N)).astype(np.float64) if whole else POOL[rng.integers(0, len(POOL), (M, N))]

    values = draw()
    if np.dtype(dtype).kind == "c":
        both = np.empty((M, N), dtype=np.complex128)
        both.real, both.imag = values, draw()
        values = both
    with np.errstate(over="ignore"):  # 7e300 is inf in float32, as intended
        values = values.astype(dtype)
    if not sparse:
        return values
    keep = rng.random((M, N)) < 0.45
    rows, cols = np.nonzero(keep)
    return sp.csc_matrix((values[rows, cols], (rows, cols)), shape=(M, N))


def parts(values):
    """values as real numbers: a complex one's two parts side by side"""
    values = np.asarray(values)
    return np.stack([values.real, values.imag], axis=-1) if values.dtype.kind == "c" else values


def same_values(got, want):
    """whether B's values are the reference's in PETSc's scalars: every
    part equal, NaN where it is NaN, each zero of its sign"""
    g, w = parts(got), parts(np.asarray(want).astype(SCALAR))
    return g.shape == w.shape and np.array_equal(g, w, equal_nan=True) and np.array_equal(np.signbit(g), np.signbit(w))


def is_complex(A):
    return np.dtype(A.dtype).kind == "c"


COMPLEX_ON_REAL = "bandtile: A is complex but PETSc's scalars are real"


def refused_as_complex_on_real(call):
    """where PETSc's scalars are real, the refusal of a complex A, every
    rank's"""
    error = same_error_everywhere(call)
    assert isinstance(error, bandtile.petsc.Error), repr(error)
    assert (error.ierr, error.message) == (56, COMPLEX_ON_REAL)


# name, A, n, k, split, workers
CASES = [
    ("full_K_is_p", lambda: awkward(3, 15, 1, False), 2, 5, "decide", None),
    ("full_K_is_p_uneven", lambda: awkward(3, 15, 2, False), 2, 5, "uneven", 1),
    ("full_float32_fortran", lambda: np.asfortranarray(awkward(3, 15, 3, False, np.float32)), 2, 2, "even_ranks_empty", 3),
    ("full_K_below_p", lambda: awkward(4, 28, 4, False), 2, 1, "all_on_last", None),
    ("full_L1", lambda: awkward(3, 9, 5, False), 0, 1, "uneven", None),
    ("sparse_csc", lambda: awkward(4, 12, 6, True), 3, 1, "decide", None),
    ("sparse_csr_int64", lambda: sp.csr_matrix(awkward(4, 12, 7, True)), 3, 1, "uneven", 2),
    ("sparse_K_below_p", lambda: awkward(3, 21, 8, True), 2, 2, "even_ranks_empty", None),
    ("sparse_L1_K0", lambda: awkward(4, 20, 9, True), 0, 0, "all_on_last", 2),
    # complex: B of PETSc's complex scalars, or refused where they are real
    ("complex_full_K_is_p", lambda: awkward(3, 15, 31, False, np.complex128), 2, 5, "uneven", None),
    ("complex64_full_fortran", lambda: np.asfortranarray(awkward(2, 10, 32, False, np.complex64)), 3, 1,
     "even_ranks_empty", 3),
    ("complex_full_M1", lambda: awkward(1, 5, 33, False, np.complex128), 3, 2, "all_on_last", None),
    ("complex_sparse_csc", lambda: awkward(4, 12, 34, True, np.complex128), 3, 1, "decide", 2),
    ("complex_sparse_csr_K_below_p", lambda: sp.csr_matrix(awkward(3, 21, 35, True, np.complex128)), 2, 2,
     "uneven", None),
    ("complex64_sparse_L1_K0", lambda: awkward(4, 20, 36, True, np.complex64), 0, 0, "all_on_last", 1),
]


def decided_range(size):
    """this rank's share of `size` under PETSC_DECIDE, as a Vec gets it"""
    decided = PETSc.Vec().createMPI((PETSc.DECIDE, size), comm=COMM)
    share = decided.getOwnershipRange()
    decided.destroy()
    return share


def wrong_in_rows(B, want, where, mine, D):
    """what is wrong in this rank's rows of an AIJ B"""
    first, last = B.getOwnershipRange()
    vector_range = decided_range(D)
    problems = []
    # as MatCreateAIJ makes it
    kind = PETSc.Mat.Type.SEQAIJ if SIZE == 1 else PETSc.Mat.Type.MPIAIJ
    if B.getType() != kind or B.getSize() != (D, D):
        problems.append(f"type {B.getType()} size {B.getSize()}")
    if B.getOwnershipRangeColumn() != (first, last):
        problems.append("local columns are not the local rows")
    if (first, last) != (vector_range if mine is None else (first, first + mine)):
        problems.append(f"rows {first}..{last}")
    for i in range(first, last):
        cols, vals = B.getRow(i)
        expected = np.flatnonzero(where[i])
        if not np.array_equal(cols, expected):
            problems.append(f"row {i}: columns {cols}, expected {expected}")
        elif not same_values(vals, want[i, expected]):
            problems.append(f"row {i}: values {vals}, expected {want[i, expected]}")
    return problems


@pytest.mark.parametrize("name, make, n, k, split, workers", CASES, ids=[c[0] for c in CASES])
def test_rows_match_reference(name, make, n, k, split, workers):
    A = make()
    if name == "sparse_csr_int64":
        A.indices = A.indices.astype(np.int64)
        A.indptr = A.indptr.astype(np.int64)
    values, stored = reference.stored_entries(A)
    want, where = reference.banded(values, stored, n, k)
    D = want.shape[0]
    mine = local_rows(split, D)
    if is_complex(A) and not COMPLEX:
        refused_as_complex_on_real(lambda: bandtile.petsc.bandtile(A, n, k, local_rows=mine, workers=workers))
        return
    B = bandtile.petsc.bandtile(A, n, k, local_rows=mine, workers=workers)
    try:
        # the Vec of PETSc's split is made on every rank, whatever went wrong before
        problems = problems_of(wrong_in_rows, B, want, where, mine, D)
    finally:
        B.destroy()
    assert everywhere(not problems), problems


def whole_numbers(indices, period, kind):
    """x at these indices, small whole numbers (every sum exact in any
    order), complex for the products that need PETSc's complex scalars"""
    x = (indices % period - period // 2).astype(np.float64)
    return x if kind == "real" else x + 1j * (indices % 3 - 1)


# real: a real A times a real x; complex: a complex A times a complex x;
# real_A_complex_x: B's zero imaginary parts times a complex x
PRODUCTS = ["real", "complex", "real_A_complex_x"]
needs_complex = pytest.mark.skipif(
    not COMPLEX, reason="a complex x needs PETSc's complex scalars (a complex A on real ones is refused: "
    "test_rows_match_reference)")


def product_kinds():
    return [kind if kind == "real" else pytest.param(kind, marks=needs_complex) for kind in PRODUCTS]


@pytest.mark.parametrize("kind", product_kinds())
@pytest.mark.parametrize("split", ["decide", "uneven", "even_ranks_empty", "all_on_last"])
def test_product_matches_reference(split, kind):
    A = awkward(3, 15, 11, False, np.complex128 if kind == "complex" else np.float64, whole=True)
    want, _ = reference.banded(A, np.ones(A.shape, dtype=bool), 2, 1)
    D = want.shape[0]
    B = bandtile.petsc.bandtile(A, 2, 1, local_rows=local_rows(split, D))
    x, y = B.createVecs()
    first, last = x.getOwnershipRange()
    whole = whole_numbers(np.arange(D), 5, kind)
    x.setArray(whole[first:last])
    B.mult(x, y)
    got = y.getArray().copy()
    for obj in (x, y, B):
        obj.destroy()
    # small whole numbers: every sum is exact in any order
    assert everywhere(np.array_equal(got, (want @ whole)[first:last]))


def local_block_rows(split, L, M):
    """this rank's rows for a split of B's L block rows: whole block rows"""
    blocks = local_rows(split, L)
    return None if blocks is None else blocks * M


def without_block(A, d):
    """a sparse A with its block A_d storing nothing"""
    M = A.shape[0]
    p = (A.shape[1] // M - 1) // 2
    A = A.tocoo()
    keep = A.col // M != p + d
    return sp.csc_matrix((A.data[keep], (A.row[keep], A.col[keep])), shape=A.shape)


# name, A, n, k, split
BLOCK_CASES = [
    ("full", lambda: awkward(3, 15, 21, False), 2, 5, "decide"),
    ("full_float32_uneven", lambda: awkward(2, 10, 22, False, np.float32), 3, 1, "uneven"),
    ("full_M1", lambda: awkward(1, 5, 23, False), 3, 2, "even_ranks_empty"),
    ("sparse_csr", lambda: sp.csr_matrix(awkward(4, 12, 24, True)), 3, 1, "all_on_last"),
    ("sparse_one_block_empty", lambda: without_block(awkward(3, 15, 25, True), 1), 3, 2, "uneven"),
    ("sparse_central_block_empty", lambda: without_block(awkward(2, 6, 26, True), 0), 2, 1, "decide"),
    # complex: B of PETSc's complex scalars, or refused where they are real
    ("complex_full", lambda: awkward(3, 15, 41, False, np.complex128), 2, 5, "uneven"),
    ("complex64_full_M1", lambda: awkward(1, 5, 42, False, np.complex64), 3, 2, "all_on_last"),
    ("complex_sparse_bsr", lambda: sp.bsr_matrix(awkward(4, 12, 43, True, np.complex128), blocksize=(2, 2)), 3, 1,
     "even_ranks_empty"),
    ("complex_sparse_one_block_empty", lambda: without_block(awkward(2, 10, 44, True, np.complex128), -1), 3, 2,
     "decide"),
]


def wrong_in_blocks(B, want, where, mine, D, M):
    """what is wrong in this rank's rows of a BAIJ B: the blocks A stores an
    entry in, each once (MatGetRow gives every column of a row's blocks),
    with A's values and zeros where A stores none; type, block size, sizes
    and ranges"""
    L = D // M
    blocks = where.reshape(L, M, L, M).any(axis=(1, 3))
    in_blocks = np.kron(blocks, np.ones((M, M), dtype=bool))
    first, last = B.getOwnershipRange()
    block_range = decided_range(L)
    problems = []
    kind = PETSc.Mat.Type.SEQBAIJ if SIZE == 1 else PETSc.Mat.Type.MPIBAIJ
    if B.getType() != kind or B.getBlockSize() != M or B.getSize() != (D, D):
        problems.append(f"type {B.getType()} block size {B.getBlockSize()} size {B.getSize()}")
    if B.getOwnershipRangeColumn() != (first, last):
        problems.append("local columns are not the local rows")
    if (first, last) != ((M * block_range[0], M * block_range[1]) if mine is None else (first, first + mine)) \
            or first % M:
        problems.append(f"rows {first}..{last}")
    for i in range(first, last):
        cols, vals = B.getRow(i)
        expected = np.flatnonzero(in_blocks[i])
        wanted = np.where(where[i, expected], want[i, expected], 0)
        if not np.array_equal(cols, expected):
            problems.append(f"row {i}: columns {cols}, expected {expected}")
        elif not same_values(vals, wanted):
            problems.append(f"row {i}: values {vals}, expected {wanted}")
    return problems


@pytest.mark.parametrize("name, make, n, k, split", BLOCK_CASES, ids=[c[0] for c in BLOCK_CASES])
def test_blocks_match_reference(name, make, n, k, split):
    A = make()
    M = A.shape[0]
    values, stored = reference.stored_entries(A)
    want, where = reference.banded(values, stored, n, k)
    D = want.shape[0]
    mine = local_block_rows(split, D // M, M)
    if is_complex(A) and not COMPLEX:
        refused_as_complex_on_real(lambda: bandtile.petsc.bandtile(A, n, k, local_rows=mine, mat_type="baij"))
        return
    B = bandtile.petsc.bandtile(A, n, k, local_rows=mine, mat_type="baij")
    try:
        problems = problems_of(wrong_in_blocks, B, want, where, mine, D, M)
    finally:
        B.destroy()
    assert everywhere(not problems), problems


@pytest.mark.parametrize("kind", product_kinds())
@pytest.mark.parametrize("split", ["decide", "uneven", "even_ranks_empty", "all_on_last"])
def test_block_product_matches_aij(split, kind):
    A = awkward(3, 15, 12, False, np.complex128 if kind == "complex" else np.float64, whole=True)
    blocked = bandtile.petsc.bandtile(A, 2, 1, local_rows=local_block_rows(split, 9, 3), mat_type="baij")
    # the AIJ on the same rows, which PETSc's own split gives otherwise
    entries = bandtile.petsc.bandtile(A, 2, 1, local_rows=blocked.getLocalSize()[0])
    x, y = blocked.createVecs()
    z = y.duplicate()
    first, last = x.getOwnershipRange()
    x.setArray(whole_numbers(np.arange(first, last), 7, kind))
    blocked.mult(x, y)
    entries.mult(x, z)
    # a product of zeros would compare equal whatever B is
    nonzero = y.norm() > 0
    same = np.array_equal(y.getArray(), z.getArray())
    for obj in (x, y, z, blocked, entries):
        obj.destroy()
    assert nonzero and everywhere(same)


@pytest.mark.parametrize("mat_type", ["sbaij", "AIJ", None, 1])
def test_unknown_mat_type_is_a_value_error(mat_type):
    error = same_error_everywhere(lambda: bandtile.petsc.bandtile(ONE, 1, 1, mat_type=mat_type))
    assert type(error) is ValueError
    assert str(error) == f"mat_type must be 'aij' or 'baij', not {mat_type!r}"


def same_error_everywhere(call):
    """the exception every rank got, checked to be the same type and text"""
    try:
        call()
    except Exception as e:  # noqa: BLE001
        seen = (type(e).__name__, str(e))
        error = e
    else:
        seen, error = ("no error", ""), None
    everyone = COMM.tompi4py().allgather(seen)
    assert everyone == [seen] * SIZE, everyone
    return error


def the_packages_error(call):
    """what bandtile.bandtile itself raises for the same A, n and k"""
    with pytest.raises(Exception) as caught:
        call()
    return type(caught.value), str(caught.value)


ONE = np.ones((1, 1))
# an A that stores nothing: B of any order without an entry
EMPTY = sp.csc_matrix((1, 3))

only_real = pytest.mark.skipif(COMPLEX, reason="PETSc's scalars are complex here: a complex A gives a complex B "
                               "(test_rows_match_reference, test_blocks_match_reference)")
only_32_bits = pytest.mark.skipif(INT_BITS != 32, reason="PetscInt is 64-bit here: B's order always fits it "
                                  "(the 64-bit limits below)")
only_64_bits = pytest.mark.skipif(INT_BITS != 64, reason="PetscInt is 32-bit here: B's order beyond it is refused "
                                  "(order_beyond_PetscInt)")
OUT_OF_MEMORY = (bandtile.petsc.Error, 55, "bandtile: out of memory while building B")

# name, call, expected: (type, PETSc code, message); a row for one flavour
# of PETSc only is skipped on the others, which have rows of their own
PETSC_ERRORS = [
    pytest.param("complex_A_on_real_scalars", lambda: bandtile.petsc.bandtile(np.ones((2, 6)) * 1j, 1, 1),
                 (bandtile.petsc.Error, 56, COMPLEX_ON_REAL), marks=only_real),
    pytest.param("order_beyond_PetscInt", lambda: bandtile.petsc.bandtile(ONE, 1 << 29, 0),
                 (bandtile.petsc.Error, 84,
                  f"bandtile: B's order {4 * (1 << 29) + 1} does not fit PetscInt (at most 2147483647)"),
                 marks=only_32_bits),
    ("local_rows_not_adding_up", lambda: bandtile.petsc.bandtile(ONE, 2, 0, local_rows=4),
     (bandtile.petsc.Error, 60, f"bandtile: the ranks' local rows add up to {4 * SIZE}, not to B's order 9")),
    pytest.param("baij_complex_A_on_real_scalars",
                 lambda: bandtile.petsc.bandtile(np.ones((2, 6)) * 1j, 1, 1, mat_type="baij"),
                 (bandtile.petsc.Error, 56, COMPLEX_ON_REAL), marks=only_real),
    # M = 2: rank 0 gives none, every other rank 3 (alone: 3)
    ("baij_local_rows_not_whole_block_rows",
     lambda: bandtile.petsc.bandtile(np.ones((2, 6)), 2, 1, local_rows=0 if SIZE > 1 and RANK == 0 else 3,
                                     mat_type="baij"),
     (bandtile.petsc.Error, 60, f"bandtile: rank {1 if SIZE > 1 else 0} asks for 3 local rows, not a multiple of "
      "the block size 2; a MATBAIJ B gives each rank whole block rows")),
    # a 64-bit PetscInt's own limits, met before anything is allocated by
    # B's order: the rows' sum is checked against an order past 32 bits
    # and at the largest the package takes; arrays for 2^50 rows cannot be
    # had (more than any address space), on every rank
    pytest.param("order_beyond_32_bits", lambda: bandtile.petsc.bandtile(ONE, 1 << 29, 0, local_rows=4),
                 (bandtile.petsc.Error, 60,
                  f"bandtile: the ranks' local rows add up to {4 * SIZE}, not to B's order 2147483649"),
                 marks=only_64_bits),
    pytest.param("largest_order", lambda: bandtile.petsc.bandtile(ONE, (1 << 61) - 1, 0, local_rows=4),
                 (bandtile.petsc.Error, 60,
                  f"bandtile: the ranks' local rows add up to {4 * SIZE}, not to B's order 9223372036854775805"),
                 marks=only_64_bits),
    pytest.param("order_beyond_memory", lambda: bandtile.petsc.bandtile(EMPTY, 1 << 48, 0), OUT_OF_MEMORY,
                 marks=only_64_bits),
    pytest.param("baij_order_beyond_memory", lambda: bandtile.petsc.bandtile(EMPTY, 1 << 48, 0, mat_type="baij"),
                 OUT_OF_MEMORY, marks=only_64_bits),
]


def case_id(case):
    return (case.values if hasattr(case, "values") else case)[0]


@pytest.mark.parametrize("name, call, expected", PETSC_ERRORS, ids=[case_id(c) for c in PETSC_ERRORS])
def test_petsc_errors(name, call, expected):
    error = same_error_everywhere(call)
    kind, code, message = expected
    assert isinstance(error, kind) and isinstance(error, PETSc.Error)
    assert error.ierr == code
    assert error.message == message
    assert str(error) == f"{message} (PETSc error code {code})"


def local_rows_error(rank, shown):
    return f"bandtile: rank {rank}'s local_rows is {shown}; it must be None or an integer from 0 to {INT_MAX}"


# name, this rank's local_rows, the rank whose value every rank names, as
# it names it: the lowest rank that passed one out of range
LOCAL_ROWS_OUT_OF_RANGE = [
    ("negative_on_rank_0", lambda: -1 if RANK == 0 else None, 0, "-1"),
    ("negative_on_every_rank", lambda: -1, 0, "-1"),
    ("each_rank_its_own", lambda: -1 - RANK, 0, "-1"),
    ("beyond_PetscInt_on_the_last_rank", lambda: INT_MAX + 1 if RANK == LAST else None, LAST,
     str(INT_MAX + 1) if INT_BITS == 32 else "greater than 9223372036854775807"),
    ("beyond_64_bits", lambda: 1 << 64, 0, "greater than 9223372036854775807"),
    ("below_64_bits", lambda: -(1 << 70), 0, "less than -9223372036854775808"),
]


@pytest.mark.parametrize("name, mine, rank, shown", LOCAL_ROWS_OUT_OF_RANGE,
                         ids=[c[0] for c in LOCAL_ROWS_OUT_OF_RANGE])
def test_local_rows_out_of_range(name, mine, rank, shown):
    error = same_error_everywhere(lambda: bandtile.petsc.bandtile(ONE, 2, 0, local_rows=mine()))
    assert type(error) is ValueError
    assert str(error) == local_rows_error(rank, shown)


def test_local_rows_up_to_PetscInt_are_taken():
    """PetscInt's largest count passes the range check: the ranks' sum is
    what refuses it"""
    error = same_error_everywhere(lambda: bandtile.petsc.bandtile(ONE, 2, 0, local_rows=INT_MAX if FIRST else 0))
    assert isinstance(error, bandtile.petsc.Error)
    assert (error.ierr, error.message) == (60, f"bandtile: the ranks' local rows add up to {INT_MAX}, not to B's "
                                               "order 9")


# a local_rows of another kind, and the kind its TypeError names
LOCAL_ROWS_KINDS = [
    ("float", 2.0, "float"),
    ("float64", np.float64(3.0), "float64"),
    ("str", "5", "str"),
    ("complex", 1j, "complex"),
    ("list", [4], "list"),
    ("bool", True, "bool"),
    ("numpy_bool", np.bool_(False), "bool"),
]


@pytest.mark.parametrize("name, value, kind", LOCAL_ROWS_KINDS, ids=[c[0] for c in LOCAL_ROWS_KINDS])
def test_local_rows_of_another_kind_is_a_type_error(name, value, kind):
    error = same_error_everywhere(lambda: bandtile.petsc.bandtile(ONE, 2, 0, local_rows=value))
    assert type(error) is TypeError
    assert str(error) == f"local_rows must be an integer or None, not {kind}"


# what bandtile.bandtile refuses, bandtile.petsc refuses alike
SAME_AS_PACKAGE = [
    ("A_not_square_blocks", (np.ones((2, 4)), 1, 1)),
    ("A_of_strings", (np.array([["a", "b", "c"]]), 1, 1)),
    ("A_three_dimensional", (np.ones((1, 1, 3)), 1, 1)),
    ("n_negative", (ONE, -1, 1)),
    ("n_float", (ONE, 1.0, 1)),
    ("k_negative", (ONE, 1, -2)),
    ("k_bool", (ONE, 1, True)),
    ("B_beyond_64_bits", (ONE, 1 << 62, 0)),
]


@pytest.mark.parametrize("name, args", SAME_AS_PACKAGE, ids=[c[0] for c in SAME_AS_PACKAGE])
def test_argument_errors_as_the_package(name, args):
    expected = the_packages_error(lambda: bandtile.bandtile(*args))
    error = same_error_everywhere(lambda: bandtile.petsc.bandtile(*args))
    assert (type(error), str(error)) == expected


needs_ranks = pytest.mark.skipif(SIZE < 2, reason="ranks that disagree need 2 ranks or more")


def malformed_on_rank_0():
    A = sp.csc_array((np.ones(3), np.zeros(3, np.int32), np.arange(4, dtype=np.int32)), shape=(1, 3))
    if FIRST:
        A.indices[1] = 7
    return A


# rank 0 passes one thing, the others another: name, call, the error every
# rank raises (type, PETSc code or None, message or None)
DIVERGENCES = [
    ("n_negative_on_rank_0", lambda: bandtile.petsc.bandtile(np.ones((1, 3)), -1 if FIRST else 1, 1),
     (ValueError, None, "n must be non-negative, got -1")),
    ("k_differs", lambda: bandtile.petsc.bandtile(np.ones((1, 3)), 1, 0 if FIRST else 1),
     (bandtile.petsc.Error, 62, "bandtile: ranks passed different k")),
    ("n_differs", lambda: bandtile.petsc.bandtile(np.ones((1, 3)), 2 if FIRST else 1, 1),
     (bandtile.petsc.Error, 62, "bandtile: ranks passed different n")),
    ("A_of_another_shape", lambda: bandtile.petsc.bandtile(np.ones((1, 3 if FIRST else 5)), 1, 1),
     (bandtile.petsc.Error, 62, "bandtile: ranks passed different A (of different shapes)")),
    # the classic: an A drawn at random on each rank without a shared seed
    ("A_values_differ", lambda: bandtile.petsc.bandtile(np.random.default_rng(RANK).random((2, 6)), 1, 1),
     (bandtile.petsc.Error, 62, "bandtile: ranks passed different A")),
    # complex on rank 0 only: refused there where the scalars are real,
    # a different A on every rank where they are complex
    ("A_complex_on_rank_0", lambda: bandtile.petsc.bandtile(np.ones((1, 3)) * (1j if FIRST else 1), 1, 1),
     (bandtile.petsc.Error, 62, "bandtile: ranks passed different A (complex on some ranks, real on others)")
     if COMPLEX else (bandtile.petsc.Error, 56, COMPLEX_ON_REAL)),
    ("A_malformed_on_rank_0", lambda: bandtile.petsc.bandtile(malformed_on_rank_0(), 1, 1),
     (ValueError, None, None)),
    ("A_of_an_unsupported_dtype_on_rank_0",
     lambda: bandtile.petsc.bandtile(np.array([["a", "b", "c"]]) if FIRST else np.ones((1, 3)), 1, 1),
     (TypeError, None, None)),
    ("local_rows_float_on_rank_0", lambda: bandtile.petsc.bandtile(ONE, 1, 1, local_rows=5.0 if FIRST else None),
     (TypeError, None, "local_rows must be an integer or None, not float")),
    ("mat_type_differs", lambda: bandtile.petsc.bandtile(np.ones((1, 3)), 1, 1, mat_type="baij" if FIRST else "aij"),
     (bandtile.petsc.Error, 62, "bandtile: ranks passed different matrix types")),
    ("mat_type_unknown_on_rank_0",
     lambda: bandtile.petsc.bandtile(np.ones((1, 3)), 1, 1, mat_type="sbaij" if FIRST else "baij"),
     (ValueError, None, None)),
    ("local_rows_on_some_ranks_only", lambda: bandtile.petsc.bandtile(ONE, 1, 1, local_rows=5 if FIRST else None),
     (bandtile.petsc.Error, 62, "bandtile: local rows given on some ranks only (give them on every rank or on none)")),
]


@needs_ranks
@pytest.mark.parametrize("name, call, expected", DIVERGENCES, ids=[c[0] for c in DIVERGENCES])
def test_ranks_that_disagree_all_raise_one_error(name, call, expected):
    error = same_error_everywhere(call)
    kind, code, message = expected
    assert type(error) is kind, repr(error)
    if code is not None:
        assert error.ierr == code
        assert error.message == message
    elif message is not None:
        assert str(error) == message


class IndexRaises:
    """an integer argument whose __index__ raises `error`, as any caller's
    object may"""

    def __init__(self, error):
        self.error = error

    def __index__(self):
        raise self.error


class Unprintable(Exception):
    """an error whose str() raises"""

    def __str__(self):
        raise RuntimeError("no text")


def refusing_call(where, error):
    """a call that refuses, on this rank, with `error` raised by the
    __index__ of n (read by the extension) or of local_rows (read by
    bandtile.petsc itself); None: a call this rank takes"""
    bad = IndexRaises(error) if error is not None else None
    if where == "n":
        return lambda: bandtile.petsc.bandtile(ONE, bad if bad is not None else 1, 1)
    return lambda: bandtile.petsc.bandtile(ONE, 1, 1, local_rows=bad)


def raised_by(call):
    """the exception call raises on this rank; None where it makes B (then
    destroyed)"""
    try:
        B = call()
    except Exception as e:  # noqa: BLE001
        return e
    B.destroy()
    return None


WHERE = ["n", "local_rows"]

# texts a refusal carries to the other ranks whole: in any encoding
# Python can raise, of any length
TEXTS = [
    ("plain", "no n here"),
    ("lone_surrogate", "n \udc80 is no integer"),
    ("e_acute_across_1024_bytes", "x" + "é" * 1000),
    ("long", "".join(f"{i:04d}," for i in range(605)) + "!"),
    ("empty", ""),
]


@pytest.mark.parametrize("where", WHERE)
@pytest.mark.parametrize("name, text", TEXTS, ids=[c[0] for c in TEXTS])
def test_a_refusal_reaches_every_rank_whole(name, text, where):
    """the last rank refuses: every rank raises its type and message"""
    error = same_error_everywhere(refusing_call(where, ValueError(text) if RANK == LAST else None))
    assert type(error) is ValueError
    assert str(error) == text


# an error bandtile.petsc does not raise alike: the refusing rank's own
# exception there, an Error naming it on the others
OTHER_KINDS = [
    ("ZeroDivisionError", lambda: ZeroDivisionError("no n here"), "ZeroDivisionError: no n here"),
    ("lone_surrogate", lambda: ZeroDivisionError("n \udc80"), "ZeroDivisionError: n \udc80"),
    ("str_raises", lambda: Unprintable(), "Unprintable: <exception str() failed>"),
]


@pytest.mark.parametrize("where", WHERE)
@pytest.mark.parametrize("name, make, named", OTHER_KINDS, ids=[c[0] for c in OTHER_KINDS])
def test_any_error_of_one_rank_is_raised_on_every_rank(name, make, named, where):
    """rank 0's own exception there; an Error naming it on the others"""
    mine = make() if FIRST else None
    error = raised_by(refusing_call(where, mine))
    if FIRST:
        ok = error is mine
    else:
        ok = (isinstance(error, bandtile.petsc.Error) and error.ierr == 62
              and error.message == f"bandtile: rank 0 refused its arguments: {named}")
    assert everywhere(ok), repr(error)


# which ranks refuse, each with an error of its own (ValueError on even
# ranks, OverflowError on odd ones), and the lowest of them
REFUSERS = [
    ("every_rank", lambda rank: True, 0),
    pytest.param("all_but_rank_0", lambda rank: rank > 0, 1, marks=needs_ranks),
]


@pytest.mark.parametrize("where", WHERE)
@pytest.mark.parametrize("name, refuses, lowest", REFUSERS, ids=[case_id(c) for c in REFUSERS])
def test_every_rank_raises_the_lowest_refusing_ranks_error(name, refuses, lowest, where):
    kinds = (ValueError, OverflowError)
    mine = kinds[RANK % 2](f"rank {RANK}'s own") if refuses(RANK) else None
    error = same_error_everywhere(refusing_call(where, mine))
    assert type(error) is kinds[lowest % 2]
    assert str(error) == f"rank {lowest}'s own"
    if RANK == lowest:
        assert error is mine


@needs_ranks
@pytest.mark.parametrize("where", ["agreement", "refusal"])
def test_ranks_wait_for_each_other_without_the_gil(where):
    """rank 0 comes to the call only once a thread of rank 1's has run while
    rank 1 waits in it (for rank 0's arguments, or to tell its refusal):
    with the GIL held there, that thread never runs and rank 0 gives up"""
    folder = COMM.tompi4py().bcast(tempfile.mkdtemp() if FIRST else None)
    mark = Path(folder) / "ran"
    call = refusing_call("n", ValueError("rank 1 refuses") if where == "refusal" and RANK == 1 else None)
    if RANK == 1:
        thread = threading.Thread(target=lambda: (time.sleep(0.2), mark.touch()))
        thread.start()
    elif FIRST:
        deadline = time.monotonic() + 60
        while not mark.exists() and time.monotonic() < deadline:
            time.sleep(0.01)
    ran = mark.exists()
    error = raised_by(call)
    if RANK == 1:
        thread.join()
    got = None if error is None else f"{type(error).__name__}: {error}"
    ok = (ran or not FIRST) and got == ("ValueError: rank 1 refuses" if where == "refusal" else None)
    agreed = everywhere(ok)
    if FIRST:
        mark.unlink(missing_ok=True)
        os.rmdir(folder)
    assert agreed, (ran, got)


@pytest.mark.parametrize("name", ["null", "intercommunicator"])
def test_communicators_no_collective_can_be_made_on_are_refused(name):
    if name == "null":
        comm, message = MPI.COMM_NULL, "bandtile: the communicator is MPI_COMM_NULL; give the ranks' own communicator"
    else:
        if SIZE < 2:
            pytest.skip("an intercommunicator needs 2 ranks or more")
        world = MPI.COMM_WORLD
        half = world.Split(RANK % 2, RANK)
        comm = half.Create_intercomm(0, world, 1 - RANK % 2, 0)
        message = "bandtile: the communicator is an intercommunicator; give an intracommunicator"
    with pytest.raises(bandtile.petsc.Error) as caught:
        bandtile.petsc.bandtile(ONE, 1, 1, comm=comm)
    assert caught.value.ierr == 62
    assert caught.value.message == message


@pytest.mark.skipif(SIZE != 1, reason="PETSc's own factorizations are sequential")
@pytest.mark.parametrize("pc", ["ilu", "icc", "lu", "cholesky"])
def test_one_rank_b_is_factored_by_petsc_itself(pc):
    """B on one rank as a sequential AIJ matrix: ILU-preconditioned GMRES and
    PETSc's own LU (no external package) solve B x = b as NumPy does"""
    rng = np.random.default_rng(3)
    M, p = 3, 1
    A = rng.uniform(-0.1, 0.1, (M, (2 * p + 1) * M))
    centre = A[:, p * M:(p + 1) * M]
    # symmetric and diagonally dominant, so that ICC and Cholesky apply too
    centre[:] = (centre + centre.T) / 2 + 4 * np.eye(M)
    A[:, (p + 1) * M:] = A[:, :p * M].T
    want, _ = reference.banded(A, np.ones(A.shape, dtype=bool), 2, 1)
    B = bandtile.petsc.bandtile(A, 2, 1)
    ksp = PETSc.KSP().create(COMM)
    x, b = B.createVecs()
    try:
        assert B.getType() == PETSc.Mat.Type.SEQAIJ
        rhs = np.arange(want.shape[0], dtype=np.float64) % 7 - 3
        b.setArray(rhs)
        ksp.setOperators(B)
        ksp.setType("preonly" if pc in ("lu", "cholesky") else "gmres")
        ksp.getPC().setType(pc)
        ksp.getPC().setFactorSolverType("petsc")
        ksp.setTolerances(rtol=1e-13, atol=0)
        ksp.solve(b, x)
        assert ksp.getConvergedReason() > 0
        assert np.allclose(x.getArray(), np.linalg.solve(want, rhs), rtol=1e-10, atol=1e-12)
    finally:
        for obj in (ksp, x, b, B):
            obj.destroy()


def flavour_of(folder):
    """(scalars, PetscInt bits) of the PETSc in folder, read from its
    petscconf.h (apart from the package's own record and petsc4py's word)"""
    text = (Path(folder) / "include" / "petscconf.h").read_text(errors="replace")
    return ("complex" if "#define PETSC_USE_COMPLEX 1" in text else "real",
            64 if "#define PETSC_USE_64BIT_INDICES 1" in text else 32)


def other_flavour():
    """a PETSc installed beside the one this package was built for (as
    Debian installs them, each with its petsc4py), of another flavour; None
    where there is none"""
    built = flavour_of(_petsc_build.prefix)
    beside = Path(_petsc_build.prefix).parent.parent
    for conf in sorted(beside.glob("*/*/include/petscconf.h")):
        folder = conf.parent.parent.resolve()
        if flavour_of(folder) != built and (folder / "lib" / "python3" / "dist-packages" / "petsc4py").is_dir():
            return folder
    return None


def child_env(**changes):
    """this environment for a child Python of its own: without the MPI job's
    variables, so that the child starts MPI alone"""
    env = {key: value for key, value in os.environ.items()
           if not key.startswith(("OMPI_", "PMIX_", "PRTE_")) or key.startswith("OMPI_ALLOW_RUN_AS_ROOT")}
    env.update(changes)
    return env


IMPORT = """
try:
    import bandtile.petsc
except ImportError as e:
    print("ImportError:", e)
else:
    print("imported")
"""


def flavour_text(flavour):
    return f"{flavour[0]} scalars and {flavour[1]}-bit PetscInt"


def test_the_build_records_the_petsc_it_was_built_with():
    assert flavour_of(_petsc_build.prefix) == (_petsc_build.scalar, _petsc_build.int_bits)
    assert (_petsc_build.scalar, _petsc_build.int_bits) == ("complex" if COMPLEX else "real", INT_BITS)


@pytest.mark.parametrize("petsc", ["built", "other"])
def test_importing_beside_a_petsc_of_another_flavour_is_an_import_error(petsc):
    """a child Python whose PETSC_DIR is the build's imports bandtile.petsc;
    one whose PETSC_DIR names a PETSc of another flavour gets an
    ImportError naming both, before the extension is loaded beside it
    (which would abort the child)"""
    folder = Path(_petsc_build.prefix) if petsc == "built" else other_flavour()
    if folder is None:
        pytest.skip(f"no PETSc but {flavour_text(flavour_of(_petsc_build.prefix))} is installed")
    done = subprocess.run([sys.executable, "-c", IMPORT], capture_output=True, text=True, timeout=120,
                          env=child_env(PETSC_DIR=str(folder)), cwd=tempfile.gettempdir())
    assert done.returncode == 0, done.stderr
    if petsc == "built":
        assert done.stdout == "imported\n"
    else:
        built = _petsc_build.prefix
        assert done.stdout == (
            f"ImportError: bandtile.petsc was built for PETSc with {flavour_text(flavour_of(built))} "
            f"(PETSC_DIR={built}), but petsc4py has loaded PETSc with {flavour_text(flavour_of(folder))} "
            f"(PETSC_DIR={folder}); set PETSC_DIR={built} before Python starts, or install bandtile built "
            f"with PETSC_DIR={folder}\n")


# B's order on one rank whose row starts take 2^64 + 16 bytes: counted in
# 64 bits, an allocation that wraps to 16 bytes; in a child, where a write
# past that fails its own test only
WRAPPING = """
import resource
resource.setrlimit(resource.RLIMIT_AS, (4 << 30, resource.getrlimit(resource.RLIMIT_AS)[1]))
import scipy.sparse as sp
import bandtile.petsc
try:
    bandtile.petsc.bandtile(sp.csc_matrix((1, 3)), 1 << 59, 0)
except bandtile.petsc.Error as e:
    print(e.ierr, e.message)
"""


def test_row_starts_beyond_any_memory_are_refused():
    done = subprocess.run([sys.executable, "-c", WRAPPING], capture_output=True, text=True, timeout=120,
                          env=child_env(), cwd=tempfile.gettempdir())
    assert done.returncode == 0, done.stderr[-2000:]
    if INT_BITS == 32:
        assert done.stdout == f"84 bandtile: B's order {4 * (1 << 59) + 1} does not fit PetscInt (at most {INT_MAX})\n"
    else:
        assert done.stdout == "55 bandtile: out of memory while building B\n"


# bandtile.petsc.operator: B applied from A alone, a MATSHELL

# name, A (small whole numbers, so that every product is exact in any
# order), n, k, split
OPERATOR_CASES = [
    ("full", lambda: awkward(3, 15, 51, False, whole=True), 2, 5, "decide"),
    ("full_float32_uneven", lambda: awkward(2, 10, 52, False, np.float32, whole=True), 3, 1, "uneven"),
    ("full_M1", lambda: awkward(1, 5, 53, False, whole=True), 3, 2, "even_ranks_empty"),
    ("sparse_csr", lambda: sp.csr_matrix(awkward(4, 12, 54, True, whole=True)), 3, 1, "all_on_last"),
    ("sparse_K_below_p", lambda: awkward(3, 21, 55, True, whole=True), 2, 2, "uneven"),
    ("complex_full", lambda: awkward(3, 15, 56, False, np.complex128, whole=True), 2, 2, "uneven"),
    ("complex_sparse", lambda: awkward(2, 10, 57, True, np.complex128, whole=True), 3, 1, "decide"),
]

# name, what the operation writes into out, from B, x and y
OPERATIONS = [
    ("mult", lambda B, x, y, out: B.mult(x, out)),
    ("multAdd", lambda B, x, y, out: B.multAdd(x, y, out)),
    ("multAdd_in_place", lambda B, x, y, out: B.multAdd(x, out, out)),
    ("multTranspose", lambda B, x, y, out: B.multTranspose(x, out)),
    ("multTransposeAdd", lambda B, x, y, out: B.multTransposeAdd(x, y, out)),
    ("multHermitian", lambda B, x, y, out: B.multHermitian(x, out)),
    ("multHermitianAdd", lambda B, x, y, out: B.multHermitianAdd(x, y, out)),
    ("getDiagonal", lambda B, x, y, out: B.getDiagonal(out)),
]


def results_of(B, x, y):
    """every operation's result on this rank's rows, each from y's values"""
    out = y.duplicate()
    got = {}
    for name, operation in OPERATIONS:
        y.copy(out)
        operation(B, x, y, out)
        got[name] = out.getArray().copy()
    out.destroy()
    return got


def with_diagonal(A):
    """A with A_0's first diagonal entry stored and not 0, so that no B has
    a diagonal of zeros alone (which would match whatever the shell gave)"""
    M = A.shape[0]
    column = (A.shape[1] // M - 1) // 2 * M
    if sp.issparse(A):
        held = A.tolil()
        held[0, column] = 3
        return held.asformat(A.format)
    A = A.copy()
    A[0, column] = 3
    return A


@pytest.mark.parametrize("name, make, n, k, split", OPERATOR_CASES, ids=[c[0] for c in OPERATOR_CASES])
def test_operator_matches_the_stored_b(name, make, n, k, split):
    A = with_diagonal(make())
    M = A.shape[0]
    D = (4 * n + 1) * M
    mine = local_rows(split, D)
    if is_complex(A) and not COMPLEX:
        refused_as_complex_on_real(lambda: bandtile.petsc.operator(A, n, k, local_rows=mine))
        return
    shell = bandtile.petsc.operator(A, n, k, local_rows=mine)
    stored = bandtile.petsc.bandtile(A, n, k, local_rows=mine)
    x, y = stored.createVecs()
    first, last = x.getOwnershipRange()
    kind = "complex" if COMPLEX else "real"
    x.setArray(whole_numbers(np.arange(first, last), 5, kind))
    y.setArray(whole_numbers(np.arange(first, last) + 2, 7, kind))
    try:
        shape_ok = (shell.getType() == PETSc.Mat.Type.SHELL and shell.getSize() == (D, D)
                    and shell.getOwnershipRange() == (first, last))
        got, want = results_of(shell, x, y), results_of(stored, x, y)
    finally:
        for obj in (x, y, shell, stored):
            obj.destroy()
    wrong = [op for op in want if not np.array_equal(got[op], want[op])]
    # a product of zeros would match whatever B is
    zeros = [op for op in want if not COMM.tompi4py().allreduce(bool(np.any(want[op])), op=MPI.LOR)]
    assert everywhere(shape_ok and not wrong) and not zeros, (wrong, zeros)


def solver_a(M, p, symmetric, seed, dtype=np.float64):
    """an A whose B has a dominant diagonal: Hermitian positive definite
    (A_{-d} = A_d^H, A_0 Hermitian) where `symmetric`"""
    rng = np.random.default_rng(seed)
    A = rng.uniform(-1, 1, (M, (2 * p + 1) * M))
    if np.dtype(dtype).kind == "c":
        A = A + 1j * rng.uniform(-1, 1, A.shape)
    block = lambda d: slice((p + d) * M, (p + d + 1) * M)  # noqa: E731
    if symmetric:
        A[:, block(0)] = (A[:, block(0)] + A[:, block(0)].conj().T) / 2
        for d in range(1, p + 1):
            A[:, block(-d)] = A[:, block(d)].conj().T
    A[:, block(0)] += 4 * (2 * p + 1) * M * np.eye(M)
    return A


# name, KSP, PC, a symmetric B, split
SOLVERS = [
    ("gmres_nonsymmetric", "gmres", "none", False, "decide"),
    ("gmres_nonsymmetric_jacobi", "gmres", "jacobi", False, "uneven"),
    ("cg_jacobi", "cg", "jacobi", True, "decide"),
    ("cg_jacobi_even_ranks_empty", "cg", "jacobi", True, "even_ranks_empty"),
    ("cg_none", "cg", "none", True, "uneven"),
]


def solved(B, ksp_type, pc_type, b):
    """x of B x = b by the solver, to a relative residual of 1e-12, and
    whether it converged"""
    ksp = PETSc.KSP().create(COMM)
    x = b.duplicate()
    try:
        ksp.setOperators(B)
        ksp.setType(ksp_type)
        ksp.getPC().setType(pc_type)
        ksp.setTolerances(rtol=1e-12, atol=0, max_it=1000)
        ksp.solve(b, x)
        return x.getArray().copy(), ksp.getConvergedReason() > 0
    finally:
        ksp.destroy()
        x.destroy()


@pytest.mark.parametrize("complex_a", [False, pytest.param(True, marks=needs_complex)], ids=["real_A", "complex_A"])
@pytest.mark.parametrize("name, ksp_type, pc_type, symmetric, split", SOLVERS, ids=[c[0] for c in SOLVERS])
def test_operator_in_ksp_solves_as_the_stored_b(name, ksp_type, pc_type, symmetric, split, complex_a):
    A = solver_a(4, 2, symmetric, 17, np.complex128 if complex_a else np.float64)
    n, k = 6, 2
    mine = local_rows(split, (4 * n + 1) * 4)
    shell = bandtile.petsc.operator(A, n, k, local_rows=mine)
    stored = bandtile.petsc.bandtile(A, n, k, local_rows=mine)
    b, _ = stored.createVecs()
    first, last = b.getOwnershipRange()
    b.setArray(whole_numbers(np.arange(first, last), 7, "complex" if COMPLEX else "real"))
    try:
        got, got_converged = solved(shell, ksp_type, pc_type, b)
        want, want_converged = solved(stored, ksp_type, pc_type, b)
    finally:
        for obj in (b, _, shell, stored):
            obj.destroy()
    world = COMM.tompi4py()
    error = np.sqrt(world.allreduce(float(np.sum(np.abs(got - want) ** 2))))
    norm = np.sqrt(world.allreduce(float(np.sum(np.abs(want) ** 2))))
    assert everywhere(got_converged and want_converged)
    assert norm > 0 and error <= 1e-9 * norm, (error, norm)


def a_shell_and_a_stored_b(*args, **kwargs):
    """the errors operator and bandtile raise for the same arguments, every
    rank's alike"""
    return (same_error_everywhere(lambda: bandtile.petsc.operator(*args, **kwargs)),
            same_error_everywhere(lambda: bandtile.petsc.bandtile(*args, **kwargs)))


# name, arguments (made on each rank), the error every rank raises (type,
# PETSc code or None, message): bandtile.petsc.bandtile's own
OPERATOR_ERRORS = [
    pytest.param("complex_A_on_real_scalars", lambda: ((np.ones((2, 6)) * 1j, 1, 1), {}),
                 (bandtile.petsc.Error, 56, COMPLEX_ON_REAL), marks=only_real),
    pytest.param("order_beyond_PetscInt", lambda: ((ONE, 1 << 29, 0), {}),
                 (bandtile.petsc.Error, 84,
                  f"bandtile: B's order {4 * (1 << 29) + 1} does not fit PetscInt (at most 2147483647)"),
                 marks=only_32_bits),
    ("local_rows_not_adding_up", lambda: ((ONE, 2, 0), {"local_rows": 4}),
     (bandtile.petsc.Error, 60, f"bandtile: the ranks' local rows add up to {4 * SIZE}, not to B's order 9")),
    ("local_rows_negative", lambda: ((ONE, 2, 0), {"local_rows": -1}), (ValueError, None, local_rows_error(0, "-1"))),
    ("local_rows_float", lambda: ((ONE, 2, 0), {"local_rows": 2.0}),
     (TypeError, None, "local_rows must be an integer or None, not float")),
    ("A_not_square_blocks", lambda: ((np.ones((2, 4)), 1, 1), {}), (ValueError, None, None)),
    ("n_negative", lambda: ((ONE, -1, 1), {}), (ValueError, None, "n must be non-negative, got -1")),
    ("B_beyond_64_bits", lambda: ((ONE, 1 << 62, 0), {}), (ValueError, None, None)),
    # ranks that disagree
    pytest.param("n_differs", lambda: ((np.ones((1, 3)), 2 if FIRST else 1, 1), {}),
                 (bandtile.petsc.Error, 62, "bandtile: ranks passed different n"), marks=needs_ranks),
    pytest.param("A_values_differ", lambda: ((np.random.default_rng(RANK).random((2, 6)), 1, 1), {}),
                 (bandtile.petsc.Error, 62, "bandtile: ranks passed different A"), marks=needs_ranks),
    pytest.param("A_of_another_shape", lambda: ((np.ones((1, 3 if FIRST else 5)), 1, 1), {}),
                 (bandtile.petsc.Error, 62, "bandtile: ranks passed different A (of different shapes)"),
                 marks=needs_ranks),
    pytest.param("local_rows_on_some_ranks_only", lambda: ((ONE, 1, 1), {"local_rows": 5 if FIRST else None}),
                 (bandtile.petsc.Error, 62,
                  "bandtile: local rows given on some ranks only (give them on every rank or on none)"),
                 marks=needs_ranks),
]


@pytest.mark.parametrize("name, arguments, expected", OPERATOR_ERRORS, ids=[case_id(c) for c in OPERATOR_ERRORS])
def test_operator_refuses_as_bandtile(name, arguments, expected):
    args, kwargs = arguments()
    shell_error, stored_error = a_shell_and_a_stored_b(*args, **kwargs)
    kind, code, message = expected
    assert type(shell_error) is kind
    assert (type(shell_error), str(shell_error)) == (type(stored_error), str(stored_error))
    if code is not None:
        assert shell_error.ierr == code
    if message is not None:
        assert getattr(shell_error, "message", str(shell_error)) == message


@pytest.mark.skipif(INT_BITS != 32, reason="a 64-bit PetscInt counts any B's entries")
def test_operator_of_entries_beyond_PetscInt():
    """1e10 entries (M = 50, p = 2, n = 200000), which the stored B
    refuses: the shell stores none of them (no vector of its order made)"""
    A = np.zeros((50, 250))
    shell = bandtile.petsc.operator(A, 200000, 2)
    size = shell.getSize()
    shell.destroy()
    assert size == (800001 * 50,) * 2
    error = same_error_everywhere(lambda: bandtile.petsc.bandtile(A, 200000, 2))
    assert isinstance(error, bandtile.petsc.Error) and error.ierr == 84
