"""bandtile.petsc on however many ranks pytest runs on (mpirun -n R python -m
pytest ...; one rank without mpirun): every rank's rows of B against the
reference, stored zeros included; B*x; the errors, the same on every rank.
Each test makes the same collective calls on every rank before it checks
anything, and every rank's verdict decides on all. Skipped where petsc4py
is missing."""

import numpy as np
import pytest
import scipy.sparse as sp

PETSc = pytest.importorskip("petsc4py.PETSc")
MPI = pytest.importorskip("mpi4py.MPI")

import bandtile  # noqa: E402
import bandtile.petsc  # noqa: E402
import reference  # noqa: E402

COMM = PETSc.COMM_WORLD
RANK, SIZE = COMM.getRank(), COMM.getSize()


def everywhere(ok):
    """whether every rank's check held"""
    return COMM.tompi4py().allreduce(bool(ok), op=MPI.LAND)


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
    sparse with explicit zeros among its entries"""
    rng = np.random.default_rng(seed)
    values = rng.integers(-4, 5, (M, N)).astype(dtype) if whole else POOL[rng.integers(0, len(POOL), (M, N))]
    with np.errstate(over="ignore"):  # 7e300 is inf in float32, as intended
        values = values.astype(dtype)
    if not sparse:
        return values
    keep = rng.random((M, N)) < 0.45
    rows, cols = np.nonzero(keep)
    return sp.csc_matrix((values[rows, cols], (rows, cols)), shape=(M, N))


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
]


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
    B = bandtile.petsc.bandtile(A, n, k, local_rows=mine, workers=workers)
    try:
        first, last = B.getOwnershipRange()
        decided = PETSc.Vec().createMPI((PETSc.DECIDE, D), comm=COMM)
        vector_range = decided.getOwnershipRange()
        decided.destroy()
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
            elif not np.array_equal(vals, want[i, expected].astype(np.float64), equal_nan=True):
                problems.append(f"row {i}: values {vals}, expected {want[i, expected]}")
    finally:
        B.destroy()
    assert everywhere(not problems), problems


@pytest.mark.parametrize("split", ["decide", "uneven", "even_ranks_empty", "all_on_last"])
def test_product_matches_reference(split):
    A = awkward(3, 15, 11, False, whole=True)
    want, _ = reference.banded(A, np.ones(A.shape, dtype=bool), 2, 1)
    D = want.shape[0]
    B = bandtile.petsc.bandtile(A, 2, 1, local_rows=local_rows(split, D))
    x, y = B.createVecs()
    first, last = x.getOwnershipRange()
    whole = (np.arange(D) % 5 - 2).astype(np.float64)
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
]


@pytest.mark.parametrize("name, make, n, k, split", BLOCK_CASES, ids=[c[0] for c in BLOCK_CASES])
def test_blocks_match_reference(name, make, n, k, split):
    """B as a BAIJ of block size M: the blocks A stores an entry in, each
    once (MatGetRow gives every column of a row's blocks), with A's values
    and zeros where A stores none; type, block size, sizes and ranges"""
    A = make()
    M = A.shape[0]
    values, stored = reference.stored_entries(A)
    want, where = reference.banded(values, stored, n, k)
    D = want.shape[0]
    L = D // M
    blocks = where.reshape(L, M, L, M).any(axis=(1, 3))
    in_blocks = np.kron(blocks, np.ones((M, M), dtype=bool))
    mine = local_block_rows(split, L, M)
    B = bandtile.petsc.bandtile(A, n, k, local_rows=mine, mat_type="baij")
    try:
        first, last = B.getOwnershipRange()
        decided = PETSc.Vec().createMPI((PETSc.DECIDE, L), comm=COMM)
        block_range = decided.getOwnershipRange()
        decided.destroy()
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
            wanted = np.where(where[i, expected], want[i, expected], 0).astype(np.float64)
            if not np.array_equal(cols, expected):
                problems.append(f"row {i}: columns {cols}, expected {expected}")
            elif not (np.array_equal(vals, wanted, equal_nan=True)
                      and np.array_equal(np.signbit(vals), np.signbit(wanted))):
                problems.append(f"row {i}: values {vals}, expected {wanted}")
    finally:
        B.destroy()
    assert everywhere(not problems), problems


@pytest.mark.parametrize("split", ["decide", "uneven", "even_ranks_empty", "all_on_last"])
def test_block_product_matches_aij(split):
    A = awkward(3, 15, 12, False, whole=True)
    blocked = bandtile.petsc.bandtile(A, 2, 1, local_rows=local_block_rows(split, 9, 3), mat_type="baij")
    # the AIJ on the same rows, which PETSc's own split gives otherwise
    entries = bandtile.petsc.bandtile(A, 2, 1, local_rows=blocked.getLocalSize()[0])
    x, y = blocked.createVecs()
    z = y.duplicate()
    first, last = x.getOwnershipRange()
    x.setArray((np.arange(first, last) % 7 - 3).astype(np.float64))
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

# name, call, expected: (type, message) or a function of B's order for it
PETSC_ERRORS = [
    ("complex_A_on_real_scalars", lambda: bandtile.petsc.bandtile(np.ones((2, 6)) * 1j, 1, 1),
     (bandtile.petsc.Error, 56, "bandtile: A is complex but PETSc's scalars are real")),
    ("order_beyond_PetscInt", lambda: bandtile.petsc.bandtile(ONE, 1 << 29, 0),
     (bandtile.petsc.Error, 84,
      f"bandtile: B's order {4 * (1 << 29) + 1} does not fit PetscInt (at most 2147483647)")),
    ("local_rows_not_adding_up", lambda: bandtile.petsc.bandtile(ONE, 2, 0, local_rows=4),
     (bandtile.petsc.Error, 60, f"bandtile: the ranks' local rows add up to {4 * SIZE}, not to B's order 9")),
    ("baij_complex_A_on_real_scalars", lambda: bandtile.petsc.bandtile(np.ones((2, 6)) * 1j, 1, 1, mat_type="baij"),
     (bandtile.petsc.Error, 56, "bandtile: A is complex but PETSc's scalars are real")),
    # M = 2: rank 0 gives none, every other rank 3 (alone: 3)
    ("baij_local_rows_not_whole_block_rows",
     lambda: bandtile.petsc.bandtile(np.ones((2, 6)), 2, 1, local_rows=0 if SIZE > 1 and RANK == 0 else 3,
                                     mat_type="baij"),
     (bandtile.petsc.Error, 60, f"bandtile: rank {1 if SIZE > 1 else 0} asks for 3 local rows, not a multiple of "
      "the block size 2; a MATBAIJ B gives each rank whole block rows")),
]


@pytest.mark.parametrize("name, call, expected", PETSC_ERRORS, ids=[c[0] for c in PETSC_ERRORS])
def test_petsc_errors(name, call, expected):
    error = same_error_everywhere(call)
    kind, code, message = expected
    assert isinstance(error, kind) and isinstance(error, PETSc.Error)
    assert error.ierr == code
    assert error.message == message
    assert str(error) == f"{message} (PETSc error code {code})"


def test_local_rows_out_of_range_on_one_rank():
    error = same_error_everywhere(
        lambda: bandtile.petsc.bandtile(ONE, 2, 0, local_rows=-1 if RANK == 0 else None))
    assert isinstance(error, ValueError)
    assert str(error) == ("bandtile: rank 0's local_rows is -1; it must be None or an integer from 0 "
                          "to 2147483647")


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
FIRST = RANK == 0


class RaisesInIndex:
    """an n whose __index__ fails, as any caller's object may"""

    def __index__(self):
        raise ZeroDivisionError("no n here")


def malformed_on_rank_0():
    A = sp.csc_array((np.ones(3), np.zeros(3, np.int32), np.arange(4, dtype=np.int32)), shape=(1, 3))
    if FIRST:
        A.indices[1] = 7
    return A


# rank 0 passes one thing, the others another: name, call, the error every
# rank raises (type, PETSc code or None, message)
DIVERGENCES = [
    ("n_negative_on_rank_0", lambda: bandtile.petsc.bandtile(np.ones((1, 3)), -1 if FIRST else 1, 1),
     (ValueError, None, None)),
    ("k_differs", lambda: bandtile.petsc.bandtile(np.ones((1, 3)), 1, 0 if FIRST else 1),
     (bandtile.petsc.Error, 62, "bandtile: ranks passed different k")),
    ("n_differs", lambda: bandtile.petsc.bandtile(np.ones((1, 3)), 2 if FIRST else 1, 1),
     (bandtile.petsc.Error, 62, "bandtile: ranks passed different n")),
    ("A_of_another_shape", lambda: bandtile.petsc.bandtile(np.ones((1, 3 if FIRST else 5)), 1, 1),
     (bandtile.petsc.Error, 62, "bandtile: ranks passed different A (of different shapes)")),
    # the classic: an A drawn at random on each rank without a shared seed
    ("A_values_differ", lambda: bandtile.petsc.bandtile(np.random.default_rng(RANK).random((2, 6)), 1, 1),
     (bandtile.petsc.Error, 62, "bandtile: ranks passed different A")),
    ("A_complex_on_rank_0", lambda: bandtile.petsc.bandtile(np.ones((1, 3)) * (1j if FIRST else 1), 1, 1),
     (bandtile.petsc.Error, 56, "bandtile: A is complex but PETSc's scalars are real")),
    ("A_malformed_on_rank_0", lambda: bandtile.petsc.bandtile(malformed_on_rank_0(), 1, 1),
     (ValueError, None, None)),
    ("A_of_an_unsupported_dtype_on_rank_0",
     lambda: bandtile.petsc.bandtile(np.array([["a", "b", "c"]]) if FIRST else np.ones((1, 3)), 1, 1),
     (TypeError, None, None)),
    ("local_rows_float_on_rank_0", lambda: bandtile.petsc.bandtile(ONE, 1, 1, local_rows=5.0 if FIRST else None),
     (TypeError, None, None)),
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


@needs_ranks
def test_any_error_of_one_rank_is_raised_on_every_rank():
    """rank 0's own exception there; an Error naming it on the others"""
    try:
        bandtile.petsc.bandtile(ONE, RaisesInIndex() if FIRST else 1, 1)
    except Exception as e:  # noqa: BLE001
        error = e
    else:
        error = None
    if FIRST:
        ok = isinstance(error, ZeroDivisionError) and str(error) == "no n here"
    else:
        ok = (isinstance(error, bandtile.petsc.Error) and error.ierr == 62
              and error.message == "bandtile: rank 0 refused its arguments: ZeroDivisionError: no n here")
    assert everywhere(ok), repr(error)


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
