"""B in block form (format="bsr"): every block (r, c) with |c - r| <= min(p, k)
stored exactly once when A_{c-r} stores an entry, holding A_{c-r} whole
(zeros where A stores none); the container, block size, dtypes and index
types; and the same errors as the other formats."""

import json
import subprocess
import sys

import numpy as np
import pytest
import scipy.sparse as sp

import reference
from bandtile import bandtile


def expected_blocks(A, n, k, dtype):
    """the definition's B, by blocks: {(r, c): M x M values} of the blocks
    that store an entry"""
    values, stored = reference.stored_entries(A)
    B, S = reference.banded(values.astype(dtype), stored, n, k)
    M = A.shape[0]
    L = B.shape[0] // M
    blocks = {}
    for r in range(L):
        for c in range(L):
            cut = (slice(r * M, (r + 1) * M), slice(c * M, (c + 1) * M))
            if S[cut].any():
                blocks[r, c] = B[cut]
    return blocks


def assert_blocks(B, A, n, k):
    M = A.shape[0]
    assert B.format == "bsr"
    assert B.blocksize == (M, M)
    assert B.has_sorted_indices and B.has_canonical_format
    assert B.data.shape == (len(B.indices), M, M)
    L = B.shape[0] // M
    assert len(B.indptr) == L + 1 and B.indptr[0] == 0 and B.indptr[-1] == len(B.indices)
    assert np.all(np.diff(B.indptr) >= 0)
    got = {}
    for r in range(L):
        cols = B.indices[B.indptr[r]:B.indptr[r + 1]]
        assert np.all(np.diff(cols) > 0), f"block row {r}: block columns not increasing"
        for q, c in zip(range(B.indptr[r], B.indptr[r + 1]), cols):
            got[r, int(c)] = B.data[q]
    want = expected_blocks(A, n, k, B.dtype)
    assert sorted(got) == sorted(want)
    for key, block in want.items():
        assert np.array_equal(got[key].view(np.uint8), block.view(np.uint8)), f"block {key}"


def sparse_with_an_empty_block(rng, M, p, dtype, fmt):
    N = (2 * p + 1) * M
    a = rng.standard_normal((M, N))
    if np.dtype(dtype).kind == "c":
        a = a + 1j * rng.standard_normal((M, N))
    a[rng.random((M, N)) < 0.6] = 0
    a[:, M:2 * M] = 0  # A_{-p+1} stores nothing
    A = getattr(sp, fmt + "_matrix")(a.astype(dtype))
    if fmt in ("csc", "csr", "coo"):
        A.data[::3] = 0  # stored zeros stay stored
    return A


CASES = [
    # name, M, p, n, k, dtype, source
    ("dense_real", 3, 1, 2, 1, np.float64, "dense"),
    ("dense_complex_k_beyond_p", 2, 2, 1, 9, np.complex128, "dense"),
    ("dense_float32", 4, 1, 1, 1, np.float32, "dense"),
    ("scalar_blocks", 1, 3, 2, 2, np.float64, "csc"),
    ("csc_k_below_p", 3, 3, 2, 1, np.float64, "csc"),
    ("csr_complex64", 2, 2, 1, 2, np.complex64, "csr"),
    ("coo", 3, 1, 0, 1, np.float64, "coo"),
]


@pytest.mark.parametrize("name, M, p, n, k, dtype, source", CASES, ids=[c[0] for c in CASES])
def test_blocks_as_defined(rng, name, M, p, n, k, dtype, source):
    if source == "dense":
        A = rng.standard_normal((M, (2 * p + 1) * M)).astype(dtype)
        A[0, 0] = 0  # a zero of a dense A is an entry: its block is stored whole
    else:
        A = sparse_with_an_empty_block(rng, M, p, dtype, source)
    B = bandtile(A, n, k, format="bsr")
    assert B.dtype == np.dtype(dtype)
    assert B.indices.dtype == np.int32 and B.indptr.dtype == np.int32
    assert_blocks(B, A, n, k)
    # the same matrix as the entry formats give, where A stores every block position
    assert np.array_equal(B.toarray(), bandtile(A, n, k, format="csr").toarray())


@pytest.mark.parametrize("kind, container", [("matrix", sp.bsr_matrix), ("array", sp.bsr_array)])
def test_container_follows_A(kind, container):
    a = np.arange(1.0, 13.0).reshape(2, 6)
    A = sp.csc_matrix(a) if kind == "matrix" else sp.csc_array(a)
    B = bandtile(A, 1, 1, format="bsr")
    assert type(B) is container
    assert_blocks(B, A, 1, 1)


def test_unsorted_A_with_duplicates_is_summed():
    # column 1 holds row 1 then row 0, and row 0 twice: summed, as SciPy's canonical form
    data = np.array([1.0, 2.0, 3.0, 4.0, -0.0, 5.0])
    indices = np.array([0, 1, 0, 0, 1, 1], dtype=np.int32)
    indptr = np.array([0, 1, 4, 4, 5, 5, 6], dtype=np.int32)
    A = sp.csc_matrix((data, indices, indptr), shape=(2, 6))
    A.has_canonical_format = False
    B = bandtile(A, 1, 1, format="bsr")
    assert_blocks(B, A, 1, 1)
    # the stored -0.0 of A_0 keeps its sign
    assert np.signbit(B.data[0][1, 1])


def test_empty_A_gives_no_blocks():
    A = sp.csc_matrix((3, 9))
    B = bandtile(A, 2, 1, format="bsr")
    assert B.shape == (27, 27) and B.data.shape == (0, 3, 3)
    assert np.array_equal(B.indptr, np.zeros(10))


@pytest.mark.parametrize("workers", [1, 3])
def test_threads_give_the_same_bits(rng, workers):
    A = rng.standard_normal((4, 20))
    one = bandtile(A, 40, 2, format="bsr", workers=1)
    many = bandtile(A, 40, 2, format="bsr", workers=workers)
    for x, y in ((one.data, many.data), (one.indices, many.indices), (one.indptr, many.indptr)):
        assert np.array_equal(x.view(np.uint8), y.view(np.uint8))


ZERO_STRIDE = np.broadcast_to(1.0, (2**20, 3 * 2**20))

ERRORS = [
    ((np.ones((2, 4)), 1, 1), ValueError, "does not split into square blocks"),
    ((np.ones((2, 6)), -1, 1), ValueError, "n must be non-negative, got -1"),
    ((np.ones((2, 6)), 1, 1.0), TypeError, "k must be an integer, not float"),
    ((np.ones((2, 6)), 1 << 62, 0), ValueError, "B's order or entries do not fit 64-bit integers"),
    # A of 2^20 x 3 * 2^20 in one value: blocks of 2^40 values each, B's size
    # refused before any is read; 699050 is the largest n whose count of them
    # fits 64 bits (NumPy cannot size the arrays), 699051 the least that does not
    ((ZERO_STRIDE, 699050, 1), ValueError, "B's order or entries do not fit 64-bit integers"),
    ((ZERO_STRIDE, 699051, 1), ValueError, "B's order or entries do not fit 64-bit integers"),
    ((ZERO_STRIDE, 2**30, 1), ValueError, "B's order or entries do not fit 64-bit integers"),
]


@pytest.mark.parametrize("args, error, text", ERRORS)
def test_errors_as_the_other_formats(args, error, text):
    with pytest.raises(error, match=None) as raised:
        bandtile(*args, format="bsr")
    assert text in str(raised.value)
    with pytest.raises(error) as other:
        bandtile(*args, format="csr")
    assert str(other.value) == str(raised.value)


PEAK_CHILD = """
import gc, json, sys
import numpy as np, scipy.sparse as sp
from bandtile import bandtile

def status(key):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(key):
                return int(line.split()[1]) * 1024

source, M, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = np.random.default_rng(7)
shape = (M, 3 * M)
if source == "zero_stride":
    A = np.broadcast_to(np.float64(1.5), shape)
elif source in ("csc", "csc_unsorted"):
    A = sp.random(M, 3 * M, density=0.002, format="csc", random_state=7)
    if source == "csc_unsorted":
        for j in range(A.shape[1]):
            cut = slice(A.indptr[j], A.indptr[j + 1])
            A.indices[cut], A.data[cut] = A.indices[cut][::-1].copy(), A.data[cut][::-1].copy()
        A.has_sorted_indices = False
else:
    A = rng.standard_normal(shape, dtype=np.float64)
    if source == "fortran":
        A = np.asfortranarray(A)
    elif source == "complex":
        A = A + 1j * A[:, ::-1]
bandtile(np.ones((2, 6)), 1, 1, format="bsr", workers=2)
gc.collect()
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")  # the peak resident set starts again from now
before = status("VmRSS:")
B = bandtile(A, n, 1, format="bsr", workers=2)
used = status("VmHWM:") - before
print(json.dumps({"peak": used, "bytes": B.data.nbytes + B.indices.nbytes + B.indptr.nbytes}))
"""


# (source, M, n): B of about 64 MB of values for p = k = 1; at n = 0 it is
# one block, at n = 3 37 of them
PEAKS = [
    ("c_order", 2896, 0), ("c_order", 800, 1), ("c_order", 470, 3),
    ("fortran", 2896, 0), ("fortran", 470, 3),
    ("zero_stride", 2896, 0), ("zero_stride", 470, 3),
    ("complex", 2048, 0), ("complex", 330, 3),
    ("csc", 2896, 0), ("csc", 800, 1), ("csc", 470, 3),
    ("csc_unsorted", 2896, 0), ("csc_unsorted", 470, 3),
]


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="needs Linux's /proc")
@pytest.mark.parametrize("source, M, n", PEAKS, ids=[f"{s}-n{n}" for s, _, n in PEAKS])
def test_peak_is_B_itself(source, M, n):
    # a fresh process: its peak resident set above the one just before the
    # call is what the call held at once
    run = subprocess.run([sys.executable, "-c", PEAK_CHILD, source, str(M), str(n)], capture_output=True,
                         text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    result = json.loads(run.stdout)
    assert result["peak"] <= 1.05 * result["bytes"], result
