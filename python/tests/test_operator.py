"""bandtile.operator: op(B) X formed from A alone, against the reference's
stored B (reference.py) on a table of A forms, n, k, ops and X; out=; the
diagonal and the stored forms; inside SciPy's solvers against the same
solver on the stored B; every error with its message."""

import gc
import os
import sys
import threading
import time

import numpy as np
import pytest
import scipy.sparse as sp
import scipy.sparse.linalg as sla

import bandtile
import reference
from conftest import assert_defined
from test_errors import CASES as CALL_ERRORS, TOO_LARGE


def dense_B(A, n, k):
    """the reference's B, dense, in B's dtype"""
    values, stored = reference.stored_entries(A)
    dtype = bandtile.bandtile(A, 0, 0).dtype
    return reference.banded(values.astype(dtype), stored, n, k)


# op(B) from B, by the operator each op is reached through
OPS = {
    "B": (lambda op: op, lambda B: B),
    "B.T": (lambda op: op.T, lambda B: B.T),
    "B.H": (lambda op: op.H, lambda B: B.conj().T),
    "conj(B)": (lambda op: op.H.T, lambda B: B.conj()),
}


def a_forms():
    """name: A; every NumPy and SciPy form the call takes, real and complex,
    both precisions, sparse ones unsorted and with duplicates"""
    rng = np.random.default_rng(34)
    real = rng.standard_normal((2, 10))
    cplx = rng.standard_normal((3, 9)) + 1j * rng.standard_normal((3, 9))
    sparse = sp.random(3, 15, density=0.4, format="csc", random_state=5)
    # duplicates and a column out of order, as COO keeps them
    dup = sp.coo_matrix((np.array([1.5, -2.0, 0.25, 3.0, -0.5, 4.0]),
                         (np.array([1, 0, 1, 1, 0, 1]), np.array([4, 1, 4, 0, 5, 2]))), shape=(2, 6))
    # a column's rows out of order, and one row twice
    unsorted = sp.csc_matrix((np.array([2.0, 1.0, -1.0, 5.0, 3.0]), np.array([1, 0, 1, 0, 0]),
                              np.array([0, 2, 2, 3, 5, 5, 5])), shape=(2, 6))
    return {
        "dense float64": real,
        "dense complex128": cplx,
        "dense float32": real.astype(np.float32),
        "dense complex64": cplx.astype(np.complex64),
        "dense F-ordered, negative strides": np.asfortranarray(real)[::-1, ::-1],
        "dense float16": real.astype(np.float16),
        "dense int": np.arange(-4, 11).reshape(1, 15),
        "M = 1": np.array([[1.0, -2.0, 4.0, 0.5, 3.0]]),
        "csc matrix": sparse,
        "csr array complex": sp.csr_array(sparse * (1 + 2j)),
        "coo duplicates, unsorted": dup,
        "csc unsorted": unsorted,
        "bsr float32": sp.bsr_matrix(sparse.astype(np.float32).toarray()[:, :15], blocksize=(3, 3)),
        "csc storing nothing": sp.csc_array((2, 6)),
    }


FORMS = a_forms()
# (n, k): one block row, k beyond p, k below p, k = 0
SIZES = [(0, 1), (1, 5), (2, 1), (3, 0)]


def x_kinds(D, rng):
    """name: X, 1-D and 2-D, of every layout and of dtypes B @ X promotes"""
    X = rng.standard_normal((D, 3))
    long = rng.standard_normal(2 * D + 2)  # room for the overlapping columns too
    unaligned = np.frombuffer(bytearray(8 * D + 1), dtype=np.float64, count=D, offset=1)
    return {
        "1-D": X[:, 0].copy(),
        "(D, 1)": X[:, :1].copy(),
        "2-D F-ordered": np.asfortranarray(X),
        "2-D C-ordered": np.ascontiguousarray(X),
        "1-D strided": long[:2 * D:2],
        "1-D reversed": long[::-1][:D],
        "unaligned": unaligned,
        "columns overlapping": np.lib.stride_tricks.as_strided(long, shape=(D, 3), strides=(8, 8)),
        "broadcast": np.broadcast_to(long[:D, None], (D, 2)),
        "byte-swapped": X.astype(X.dtype.newbyteorder()),
        "2-D columns apart": np.asfortranarray(rng.standard_normal((D + 3, 4)))[:D, 1:],
        "complex": X + 1j * rng.standard_normal((D, 3)),
        "float32": X[:, 1].astype(np.float32),
        "int": np.arange(D) - 3,
        "bool": np.arange(D) % 3 == 0,
        "no columns": np.zeros((D, 0)),
    }


def same_bits(a, b):
    """a and b hold the same values bit for bit, in the same dtype and shape"""
    a, b = np.ascontiguousarray(a), np.ascontiguousarray(b)
    return a.dtype == b.dtype and a.shape == b.shape and np.array_equal(a.view(np.uint8), b.view(np.uint8))


def assert_product(Y, opB, X, dtype, terms, label=""):
    """Y is op(B) X of B @ X's dtype and shape, within the rounding of a sum
    of `terms` terms an entry"""
    assert Y.shape == X.shape and Y.dtype == dtype, label
    exact = opB.astype(np.complex128) @ X.astype(np.complex128)
    bound = 4 * terms * np.finfo(dtype).eps * (np.abs(opB) @ np.abs(X.astype(np.complex128)))
    assert np.all(np.abs(Y - exact) <= bound), label


@pytest.mark.parametrize("form", list(FORMS))
@pytest.mark.parametrize("n, k", SIZES)
@pytest.mark.parametrize("op", list(OPS))
def test_product_against_the_stored_B(form, n, k, op, rng):
    A = FORMS[form]
    B, _ = dense_B(A, n, k)
    of_operator, of_B = OPS[op]
    O = of_operator(bandtile.operator(A, n, k))
    opB = of_B(B)
    M = A.shape[0]
    terms = M * (2 * min(k, (A.shape[1] // M - 1) // 2) + 1)
    assert O.shape == B.shape and O.dtype == B.dtype
    for name, X in x_kinds(B.shape[0], rng).items():
        dtype = np.result_type(B.dtype, X.dtype)
        for how, Y in (("@", O @ X), ("dot", O.dot(X)), ("matvec/matmat", O.matvec(X) if X.ndim == 1 or
                                                             X.shape[1] == 1 else O.matmat(X))):
            assert_product(Y, opB, X, dtype, terms, f"{name}, {how}")
        # the adjoint's product, from op(B)'s own methods
        R = O.rmatvec(X) if X.ndim == 1 else O.rmatmat(X)
        assert_product(R, opB.conj().T, X, dtype, terms, f"{name}, rmatvec/rmatmat")


DTYPES = [np.bool_, np.int8, np.int64, np.float16, np.float32, np.float64, np.complex64, np.complex128]


@pytest.mark.parametrize("a_dtype", [np.float16, np.float32, np.float64, np.complex64, np.complex128, np.int32])
def test_dtype_is_what_the_stored_B_gives(a_dtype):
    A = (np.arange(1, 10).reshape(3, 3) % 4).astype(a_dtype)
    O, B = bandtile.operator(A, 1, 1), bandtile.bandtile(A, 1, 1, format="csr")
    x = np.arange(O.shape[0]) % 2
    for dtype in DTYPES:
        X = x.astype(dtype)
        stored = B @ X
        assert (O @ X).dtype == stored.dtype == np.result_type(B.dtype, dtype), dtype
        # exact: small integers, sums of few of them
        assert np.array_equal(O @ X, stored), dtype


def float32_duplicates(rng):
    """a float32 COO A whose duplicates' float32 sum is not their exact one"""
    rows, cols = rng.integers(0, 3, 60), rng.integers(0, 15, 60)
    return sp.coo_matrix((rng.standard_normal(60).astype(np.float32), (rows, cols)), shape=(3, 15))


@pytest.mark.parametrize("make", [lambda rng: rng.standard_normal((3, 9)).astype(np.float32),
                                  lambda rng: rng.standard_normal((3, 9)).astype(np.complex64) * (1 - 2j),
                                  float32_duplicates],
                         ids=["dense float32", "dense complex64", "coo float32 with duplicates"])
def test_a_float32_A_meets_a_float64_X_in_float64(make, rng):
    A = make(rng)
    B, _ = dense_B(A, 2, 1)
    x = rng.standard_normal(B.shape[0])
    # B's float32 values (duplicates summed in float32), applied in float64
    assert_product(bandtile.operator(A, 2, 1) @ x, B, x, np.result_type(B.dtype, np.float64), 9)


@pytest.mark.parametrize("form", ["dense float64", "csc matrix", "dense complex64"])
def test_A_may_change_or_go_after(form, rng):
    A = FORMS[form].copy()
    n, k = 2, 1
    B, _ = dense_B(A, n, k)
    O = bandtile.operator(A, n, k)
    x = rng.standard_normal(B.shape[0]).astype(O.dtype)
    before = O @ x
    # a product in another precision (a complex64 A's in complex128) is made
    # at its first use: here, after A changed
    (A.data if sp.issparse(A) else A)[...] = 7
    del A
    gc.collect()
    assert same_bits(O @ x, before)
    assert_product(O @ x.astype(np.complex128), B, x, np.complex128, 9)
    assert np.array_equal(O.tocsc().toarray(), B)


# out=: every method, in place (column-major) and through a copy (another layout)
OUT_METHODS = {
    "matvec": (lambda O, X, **kw: O.matvec(X, **kw), lambda O: O, 1),
    "rmatvec": (lambda O, X, **kw: O.rmatvec(X, **kw), lambda O: O.H, 1),
    "matmat": (lambda O, X, **kw: O.matmat(X, **kw), lambda O: O, 3),
    "rmatmat": (lambda O, X, **kw: O.rmatmat(X, **kw), lambda O: O.H, 3),
    "dot": (lambda O, X, **kw: O.dot(X, **kw), lambda O: O, 3),
}


@pytest.mark.parametrize("method", list(OUT_METHODS))
@pytest.mark.parametrize("order", ["F", "C"])
def test_out_receives_the_product(method, order, rng):
    A = FORMS["dense complex128"]
    call, same, cols = OUT_METHODS[method]
    O = bandtile.operator(A, 2, 1)
    D = O.shape[0]
    X = rng.standard_normal((D, cols)) if cols > 1 else rng.standard_normal(D)
    out = np.full(X.shape, np.nan + 0j, dtype=np.complex128, order=order)
    got = call(O, X, out=out)
    assert got is out
    # Y's bits whatever it was written through; NaN in out is not read
    expected = same(O) @ X
    assert same_bits(out, expected)


def test_out_in_place_of_a_conjugate_and_a_strided_out(rng):
    A = FORMS["dense complex128"]
    O = bandtile.operator(A, 1, 1).H.T
    B, _ = dense_B(A, 1, 1)
    x = rng.standard_normal(O.shape[0]) + 1j * rng.standard_normal(O.shape[0])
    room = np.zeros(2 * O.shape[0], dtype=np.complex128)
    O.matvec(x, out=room[::2])
    assert_product(room[::2], B.conj(), x, np.complex128, 9)
    assert np.all(room[1::2] == 0)


def test_an_unaligned_out_receives_the_product(rng):
    O = bandtile.operator(FORMS["dense float64"], 2, 1)
    x = rng.standard_normal(O.shape[0])
    out = np.frombuffer(bytearray(8 * len(x) + 3), dtype=np.float64, count=len(x), offset=3)
    assert O.matvec(x, out=out) is out and not out.flags.aligned
    assert same_bits(out, O @ x)


def test_no_columns_and_an_out_of_none():
    O = bandtile.operator(np.ones((2, 6)), 1, 1)
    X = np.zeros((O.shape[0], 0))
    out = np.zeros((O.shape[0], 0))
    assert O.matmat(X, out=out) is out
    assert (O @ X).shape == (O.shape[0], 0)


def base_dense(rng):
    return bandtile.operator(rng.standard_normal((2, 6)), 1, 1)


def out_errors():
    """(name, X, out, error, message); D = 10, a float64 product"""
    D = 10
    x = np.ones(D)
    shared = np.ones(2 * D)
    frozen = np.zeros(D)
    frozen.flags.writeable = False
    return [
        ("out of another shape", x, np.zeros((D, 1)), ValueError, "out has shape (10, 1), not the product's (10,)"),
        ("out of another dtype", x, np.zeros(D, dtype=np.float32), ValueError,
         "out has dtype float32, not the product's float64"),
        ("out complex for a real product", x, np.zeros(D, dtype=np.complex128), ValueError,
         "out has dtype complex128, not the product's float64"),
        ("out read-only", x, frozen, ValueError, "out is read-only"),
        ("out is X", x, x, ValueError, "out must not share memory with X"),
        ("out overlaps X", shared[:D], shared[1:D + 1], ValueError, "out must not share memory with X"),
        ("out a list", x, [0.0] * D, TypeError, "out must be a NumPy array, not list"),
    ]


@pytest.mark.parametrize("name, x, out, error, message", out_errors(), ids=[c[0] for c in out_errors()])
def test_out_errors_write_nothing(name, x, out, error, message, rng):
    O = base_dense(rng)
    before = np.array(out, copy=True)
    kept = np.array(x, copy=True)
    with pytest.raises(Exception) as raised:
        O.matvec(x, out=out)
    assert raised.type is error and str(raised.value) == message
    assert np.array_equal(np.asarray(out), before) and np.array_equal(x, kept)


def x_errors():
    """(name, call on O of order 10, error, message)"""
    D = 10
    shape = "(10, 10)"
    return [
        ("matvec, rows short", lambda O: O.matvec(np.ones(D - 1)), ValueError, f"dimension mismatch: {shape}, (9,)"),
        ("matvec, two columns", lambda O: O.matvec(np.ones((D, 2))), ValueError,
         f"dimension mismatch: {shape}, (10, 2)"),
        ("rmatvec, rows long", lambda O: O.rmatvec(np.ones(D + 1)), ValueError, f"dimension mismatch: {shape}, (11,)"),
        ("@, rows short", lambda O: O @ np.ones((D - 2, 3)), ValueError, f"dimension mismatch: {shape}, (8, 3)"),
        ("@, a vector short", lambda O: O @ np.ones(3), ValueError, f"dimension mismatch: {shape}, (3,)"),
        ("matmat, 1-D", lambda O: O.matmat(np.ones(D)), ValueError, "expected 2-d ndarray or matrix, not 1-d"),
        ("rmatmat, rows short", lambda O: O.rmatmat(np.ones((1, 2))), ValueError,
         f"dimension mismatch: {shape}, (1, 2)"),
        ("@, 3-D", lambda O: O @ np.ones((D, 1, 1)), ValueError,
         "expected 1-d or 2-d array or matrix, got shape (10, 1, 1)"),
        ("objects", lambda O: O @ np.ones(D, dtype=object), TypeError, "X must hold numbers, not dtype object"),
        ("strings", lambda O: O @ np.array(["1"] * D), TypeError, "X must hold numbers, not dtype <U1"),
        ("datetimes", lambda O: O.matvec(np.zeros(D, dtype="datetime64[s]")), TypeError,
         "X must hold numbers, not dtype datetime64[s]"),
        ("long double", lambda O: O @ np.ones(D, dtype=np.longdouble), TypeError,
         "X's dtype float128 gives a product of dtype float128, which bandtile does not compute: "
         "it computes in float32, float64, complex64 and complex128"),
        ("sparse", lambda O: O @ sp.csr_matrix(np.ones((D, 1))), TypeError,
         "X must be a dense array, not a sparse csr_matrix: use X.toarray()"),
        ("out for an operator product", lambda O: O.dot(O, out=np.zeros(D)), TypeError,
         "out is given only for a product with an array"),
    ]


@pytest.mark.parametrize("name, call, error, message", x_errors(), ids=[c[0] for c in x_errors()])
def test_x_errors(name, call, error, message, rng):
    with pytest.raises(Exception) as raised:
        call(base_dense(rng))
    assert raised.type is error and str(raised.value) == message


# the call's own errors for A, n, k and workers (format is bandtile's alone)
OPERATOR_ERRORS = [case for case in CALL_ERRORS if "format" not in case[1]]


@pytest.mark.parametrize("args, kwargs, error, message", OPERATOR_ERRORS)
def test_the_call_errors_of_A_n_k_and_workers(args, kwargs, error, message):
    with pytest.raises(Exception) as raised:
        bandtile.operator(*args, **kwargs)
    assert raised.type is error and str(raised.value) == message


class Drifting:
    """an n or k whose __index__ gives 1, then 2, 3, ... at each call"""

    def __init__(self):
        self.calls = 0

    def __index__(self):
        self.calls += 1
        return self.calls


def test_n_and_k_are_read_once():
    A = FORMS["dense float32"]
    n, k = Drifting(), Drifting()
    O = bandtile.operator(A, n, k)
    B, _ = dense_B(A, 1, 1)
    # the stored forms and the float64 product come from the n and k first read
    assert O.shape == B.shape and np.array_equal(O.tocsr().toarray(), B)
    x = np.ones(B.shape[0])
    assert_product(O @ x, B, x, np.float64, 6)
    assert n.calls == k.calls == 1


def test_an_operator_too_large_to_store_is_made():
    # B's order 4e15 + 1: never stored, its diagonal alone would be 32 PB
    O = bandtile.operator(np.ones((1, 3)), 10**15, 1)
    assert O.shape == (4 * 10**15 + 1,) * 2


def unsorted_2x2(rows, cols):
    """a 2 x 2 CSC A storing ones at (rows, cols) as given, duplicates and
    columns out of order kept"""
    indptr = np.searchsorted(np.asarray(cols), [0, 1, 2], side="left")
    return sp.csc_matrix((np.ones(len(rows)), np.asarray(rows), indptr), shape=(2, 2))


# a B of 4n+1 = 2^61 + 1 blocks, each block's distinct positions as often:
# three fit 64 bits, four do not, whatever A stores twice
ENTRY_BOUND = [
    ("three positions stored six times", [1, 0, 1, 0, 1, 1], [0, 0, 0, 0, 1, 1]),
    ("one position stored four times", [0, 0, 0, 0], [1, 1, 1, 1]),
    ("four positions, one stored twice, out of order", [1, 0, 1, 0, 1], [0, 0, 1, 1, 1]),
    ("four positions sorted", [0, 1, 0, 1], [0, 0, 1, 1]),
]


@pytest.mark.parametrize("name, rows, cols", ENTRY_BOUND, ids=[c[0] for c in ENTRY_BOUND])
def test_a_B_is_refused_only_when_its_summed_entries_pass_64_bits(name, rows, cols):
    A, n = unsorted_2x2(rows, cols), 2**59
    _, stored = reference.stored_entries(A)
    entries = (4 * n + 1) * int(stored.sum())
    if entries < 2**63:
        O = bandtile.operator(A, n, 0)
        assert O.shape == ((4 * n + 1) * 2,) * 2
        return
    with pytest.raises(Exception) as raised:
        bandtile.operator(A, n, 0)
    assert raised.type is ValueError and str(raised.value) == TOO_LARGE.format(n, "(2, 2)")


@pytest.mark.parametrize("form", ["dense float64", "dense complex128", "csc matrix", "coo duplicates, unsorted",
                                  "csc storing nothing"])
@pytest.mark.parametrize("op", list(OPS))
def test_diagonal(form, op):
    A = FORMS[form]
    B, _ = dense_B(A, 2, 1)
    of_operator, of_B = OPS[op]
    d = of_operator(bandtile.operator(A, 2, 1)).diagonal()
    assert d.dtype == B.dtype and np.array_equal(d, np.diag(of_B(B)))


@pytest.mark.parametrize("form", ["dense float32", "csr array complex", "coo duplicates, unsorted", "csc matrix"])
@pytest.mark.parametrize("op", list(OPS))
@pytest.mark.parametrize("format", ["csc", "csr", "bsr"])
def test_stored_forms(form, op, format):
    A, n, k = FORMS[form], 2, 1
    B, S = dense_B(A, n, k)
    of_operator, of_B = OPS[op]
    C = getattr(of_operator(bandtile.operator(A, n, k)), "to" + format)()
    assert C.format == format and C.dtype == B.dtype
    # a matrix for a sparse-matrix A, else an array, as bandtile gives B
    kind = "matrix" if sp.issparse(A) and type(A).__name__.endswith("_matrix") else "array"
    assert type(C).__name__ == f"{format}_{kind}"
    assert np.array_equal(C.toarray(), of_B(B))
    if format != "bsr":
        # every stored position of op(B), zeros included
        stored = np.zeros(B.shape, dtype=bool)
        stored[C.tocoo().row, C.tocoo().col] = True
        assert np.array_equal(stored, of_B(S))
    if op == "B" and format != "bsr":
        assert_defined(C, A, n, k)


def test_nan_and_inf_propagate_as_the_stored_B_gives(rng):
    A = rng.standard_normal((2, 10))
    A[1, 3] = np.inf
    O, B = bandtile.operator(A, 2, 2), bandtile.bandtile(A, 2, 2, format="csr")
    x = rng.standard_normal(O.shape[0])
    x[4], x[11] = np.nan, -np.inf
    for Y, Z in ((O @ x, B @ x), (O.T @ x, B.T @ x)):
        assert np.array_equal(np.isnan(Y), np.isnan(Z)) and np.array_equal(np.isinf(Y), np.isinf(Z))
        assert np.allclose(Y[np.isfinite(Z)], Z[np.isfinite(Z)], rtol=1e-13, atol=1e-13)


def test_any_worker_count_gives_the_same_bits(rng):
    A = rng.standard_normal((4, 12)) + 1j * rng.standard_normal((4, 12))
    X = rng.standard_normal((4 * 4001, 3))
    one = bandtile.operator(A, 1000, 1, workers=1)
    for op in OPS.values():
        expected = op[0](one) @ X
        for workers in (2, 3, 7, -1, None):
            got = op[0](bandtile.operator(A, 1000, 1, workers=workers)) @ X
            assert same_bits(got, expected), workers


def observe(call):
    """runs call() while another Python thread ticks: its ticks during the
    call, the longest it went without one, the call's duration, and the
    most threads the process had during it beyond those before"""
    done = threading.Event()
    ticks, counts = [], []

    def watch():
        while not done.is_set():
            ticks.append(time.perf_counter())
            counts.append(len(os.listdir("/proc/self/task")))

    interval = sys.getswitchinterval()
    sys.setswitchinterval(0.0005)
    watcher = threading.Thread(target=watch)
    try:
        watcher.start()
        while len(ticks) < 10:
            time.sleep(0.001)
        before = len(os.listdir("/proc/self/task"))
        start = time.perf_counter()
        call()
        end = time.perf_counter()
    finally:
        done.set()
        watcher.join()
        sys.setswitchinterval(interval)
    during = [t for t in ticks if start <= t <= end]
    extra = max((c for t, c in zip(ticks, counts) if start <= t <= end), default=before) - before
    return len(during), np.diff([start] + during + [end]).max(), end - start, extra


# a product of 1.6e8 multiply-adds: X and Y of 4e6 values (32 MB each)
LONG = (np.linspace(-1.0, 1.0, 8 * 40).reshape(8, 40), 125_000, 2)


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="needs Linux's /proc")
def test_another_thread_runs_during_the_product():
    O = bandtile.operator(*LONG, workers=1)
    x, y = np.ones(O.shape[0]), np.empty(O.shape[0])
    during, longest, duration, _ = observe(lambda: O.matvec(x, out=y))
    assert duration > 0.01
    assert during > 20
    assert longest < 0.5 * duration


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="needs Linux's /proc")
@pytest.mark.parametrize("variable, workers, most", [("1", None, 1), ("3", None, 3), ("1", 3, 3), ("3", 1, 1)])
def test_threads_follow_workers_and_the_variable(monkeypatch, variable, workers, most):
    monkeypatch.setenv("BANDTILE_NUM_THREADS", variable)
    O = bandtile.operator(*LONG, workers=workers)
    x, y = np.ones(O.shape[0]), np.empty(O.shape[0])
    during, _, _, extra = observe(lambda: O.matvec(x, out=y))
    assert during > 0 and extra <= most


def test_products_from_several_python_threads_at_once(rng):
    A = rng.standard_normal((3, 9))
    O = bandtile.operator(A, 3000, 1, workers=2)
    xs = [rng.standard_normal(O.shape[0]) for _ in range(6)]
    expected = [O @ x for x in xs]
    got = [None] * len(xs)

    def work(i):
        for _ in range(20):
            got[i] = O @ xs[i]

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(xs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(same_bits(g, e) for g, e in zip(got, expected))


@pytest.mark.filterwarnings("ignore:the matrix subclass:PendingDeprecationWarning")
def test_composes_as_a_linear_operator(rng):
    A = FORMS["dense complex128"]
    B, _ = dense_B(A, 1, 1)
    O = bandtile.operator(A, 1, 1)
    x = rng.standard_normal(O.shape[0])
    assert isinstance(O, sla.LinearOperator) and isinstance(O.H.H, bandtile.BandOperator)
    for composed, expected in (((2 * O) @ x, 2 * B @ x), ((O + O.H) @ x, (B + B.conj().T) @ x),
                               ((O * O.T) @ x, B @ (B.T @ x)), (sla.aslinearoperator(O) @ x, B @ x),
                               (O(x), B @ x), (O.H.H.T.T @ x, B @ x)):
        assert np.allclose(composed, expected, rtol=1e-13, atol=1e-12)
    # as SciPy's own operators: matvec keeps a matrix, @ gives an array
    m = np.asmatrix(x).T
    assert isinstance(O.matvec(m), np.matrix) and type(O @ m) is np.ndarray


# solvers: an SPD B (A_0 diagonally dominant SPD, A_-1 = A_1ᵀ) and a nonsymmetric one


def spd_A(rng, M=3):
    A1 = rng.standard_normal((M, M))
    Q = rng.standard_normal((M, M))
    A0 = Q @ Q.T + (2 * np.abs(A1).sum() + 1) * np.eye(M)
    return np.hstack([A1.T, A0, A1])


def nonsymmetric_A(rng, M=3, dtype=np.float64):
    A = rng.standard_normal((M, 5 * M)).astype(dtype)
    if np.dtype(dtype).kind == "c":
        A += 1j * rng.standard_normal(A.shape)
    A[:, 2 * M:3 * M] += 5 * M * np.eye(M)
    return A


def solved_alike(solver, A, n, rng, **options):
    O, B = bandtile.operator(A, n, 2), bandtile.bandtile(A, n, 2, format="csr")
    b = rng.standard_normal(O.shape[0]).astype(np.result_type(O.dtype, np.float64))
    x, info = solver(O, b, **options)
    y, info_B = solver(B, b, **options)
    assert info == 0 and info_B == 0
    assert np.linalg.norm(B @ x - b) <= 1e-9 * np.linalg.norm(b)
    assert np.allclose(x, y, rtol=1e-8, atol=1e-10)


@pytest.mark.parametrize("solver", [sla.cg, sla.minres, sla.gmres, sla.bicgstab])
def test_linear_solvers_on_an_spd_B(solver, rng):
    # minres has no atol, and stops on its own estimate of the residual
    options = {"tol": 1e-12, "atol": 0} if solver is not sla.minres else {"tol": 1e-14}
    solved_alike(solver, spd_A(rng), 20, rng, **options)


@pytest.mark.parametrize("solver", [sla.gmres, sla.bicgstab])
@pytest.mark.parametrize("dtype", [np.float64, np.complex128, np.float32])
def test_linear_solvers_on_a_nonsymmetric_B(solver, dtype, rng):
    tol = 1e-5 if dtype == np.float32 else 1e-12
    A = nonsymmetric_A(rng, dtype=dtype)
    O, B = bandtile.operator(A, 20, 2), bandtile.bandtile(A, 20, 2, format="csr")
    b = rng.standard_normal(O.shape[0]).astype(O.dtype)
    x, info = solver(O, b, tol=tol, atol=0)
    y, info_B = solver(B, b, tol=tol, atol=0)
    assert info == 0 and info_B == 0 and x.dtype == y.dtype
    assert np.linalg.norm(B @ x - b) <= 10 * tol * np.linalg.norm(b)
    assert np.allclose(x, y, rtol=100 * tol, atol=100 * tol)


def test_eigsh_on_an_spd_B(rng):
    A = spd_A(rng)
    O, B = bandtile.operator(A, 20, 1), bandtile.bandtile(A, 20, 1, format="csr")
    v0 = rng.standard_normal(O.shape[0])
    got = np.sort(sla.eigsh(O, k=4, which="LM", v0=v0, tol=1e-12, return_eigenvectors=False))
    expected = np.sort(sla.eigsh(B, k=4, which="LM", v0=v0, tol=1e-12, return_eigenvectors=False))
    assert np.allclose(got, expected, rtol=1e-10)
    assert np.allclose(got, np.linalg.eigvalsh(B.toarray())[-4:], rtol=1e-10)


def test_eigs_on_a_nonsymmetric_B(rng):
    A = nonsymmetric_A(rng)
    O, B = bandtile.operator(A, 5, 2), bandtile.bandtile(A, 5, 2, format="csr")
    v0 = rng.standard_normal(O.shape[0])
    got = sla.eigs(O, k=3, which="LM", v0=v0, ncv=40, tol=1e-10, return_eigenvectors=False)
    expected = sla.eigs(B, k=3, which="LM", v0=v0, ncv=40, tol=1e-10, return_eigenvectors=False)
    assert np.allclose(np.sort_complex(got), np.sort_complex(expected), rtol=1e-9)


def test_lobpcg_on_an_spd_B(rng):
    A = spd_A(rng)
    O, B = bandtile.operator(A, 20, 1), bandtile.bandtile(A, 20, 1, format="csr")
    X0 = rng.standard_normal((O.shape[0], 3))
    got, _ = sla.lobpcg(O, X0.copy(), tol=1e-9, maxiter=500, largest=True)
    expected, _ = sla.lobpcg(B, X0.copy(), tol=1e-9, maxiter=500, largest=True)
    assert np.allclose(np.sort(got), np.sort(expected), rtol=1e-8)
    assert np.allclose(np.sort(got), np.linalg.eigvalsh(B.toarray())[-3:], rtol=1e-8)
