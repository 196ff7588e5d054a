"""B from dense A: every dtype, memory layout and output kind against the
reference."""

import numpy as np
import pytest
import scipy.sparse as sp

from bandtile import bandtile
from conftest import assert_defined

# (M, p, n, k): blocks, band, and the edges: k = 0, k beyond p, n = 0, and
# 4n < p (B shows fewer blocks than A has)
SHAPES = [
    (1, 0, 0, 0),
    (1, 1, 1, 1),
    (2, 1, 2, 0),
    (2, 2, 1, 1),
    (3, 2, 2, 7),
    (1, 3, 0, 3),
    (2, 5, 1, 10),
]

DTYPES = [
    # A's dtype, B's
    (np.float32, np.float32),
    (np.float64, np.float64),
    (np.complex64, np.complex64),
    (np.complex128, np.complex128),
    (">f8", np.float64),
    (">c8", np.complex64),
    (np.float16, np.float32),
    (np.bool_, np.float64),
    (np.int8, np.float64),
    (np.int64, np.float64),
    (np.uint16, np.float64),
    (np.uint64, np.float64),
]


def blocks(rng, M, p, dtype):
    """an M x (2p+1)M A with distinct values, some of them zero, -0.0 and
    NaN where the dtype has them"""
    dtype = np.dtype(dtype)
    N = (2 * p + 1) * M
    if dtype.kind == "b":
        return rng.integers(0, 2, size=(M, N)).astype(bool)
    if dtype.kind in "iu":
        return rng.integers(0, 100, size=(M, N)).astype(dtype)
    a = rng.standard_normal((M, N))
    if dtype.kind == "c":
        a = a + 1j * rng.standard_normal((M, N))
    a.flat[:: 3] = 0
    a.flat[1:: 7] = -0.0
    a.flat[2:: 11] = np.nan
    return a.astype(dtype)


@pytest.mark.parametrize("M, p, n, k", SHAPES)
@pytest.mark.parametrize("dtype, result", DTYPES)
def test_dense_A_of_every_dtype(rng, M, p, n, k, dtype, result):
    A = blocks(rng, M, p, dtype)
    B = bandtile(A, n, k)
    assert isinstance(B, sp.csc_array) and B.dtype == np.dtype(result)
    assert B.indices.dtype == np.int32
    assert_defined(B, A, n, k)


def layouts(rng):
    """the same kind of A laid out in memory every way NumPy can"""
    M, p = 3, 1
    big = blocks(rng, 2 * M, 2 * p + 1, np.complex128)
    c = blocks(rng, M, p, np.float64)
    readonly = c.copy()
    readonly.setflags(write=False)
    packed = np.zeros(c.shape, dtype=[("tag", "u1"), ("value", "<f8")])
    packed["value"] = c
    unaligned = np.frombuffer(b"\0" + c.tobytes(), dtype=np.float64, offset=1).reshape(c.shape)
    return {
        "C order": c,
        "Fortran order": np.asfortranarray(c),
        "transposed view": np.ascontiguousarray(c.T).T,
        "negative strides": big[:M, ::-1][:, : (2 * p + 1) * M],
        "every other row and column": big[::2, ::2][:M, : (2 * p + 1) * M],
        "broadcast, zero strides": np.broadcast_to(c[:1], c.shape),
        "read-only": readonly,
        "strides not whole elements": packed["value"],
        "unaligned": unaligned,
        "matrix": np.asmatrix(c),
        "nested lists": c.tolist(),
    }


LAYOUTS = ["C order", "Fortran order", "transposed view", "negative strides", "every other row and column",
           "broadcast, zero strides", "read-only", "strides not whole elements", "unaligned", "matrix",
           "nested lists"]


@pytest.mark.filterwarnings("ignore:the matrix subclass:PendingDeprecationWarning")
@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("format", ["csc", "csr"])
def test_dense_A_in_any_memory_layout(rng, layout, format):
    A = layouts(rng)[layout]
    B = bandtile(A, 2, 1, format=format)
    assert B.format == format and isinstance(B, (sp.csc_array, sp.csr_array))
    assert_defined(B, np.asarray(A), 2, 1)


def test_A_is_left_as_it_was(rng):
    A = blocks(rng, 2, 2, np.float32)
    before = A.copy()
    bandtile(A, 1, 2, format="csr")
    assert np.array_equal(A.view(np.uint8), before.view(np.uint8))


@pytest.mark.parametrize(
    "n, k",
    [
        (np.int64(2), np.int8(1)),
        (np.uint64(2), np.uint8(1)),
        (np.array(2), np.array(1)),
        (2, 10**100),  # any k beyond p means p
    ],
)
def test_n_and_k_as_any_integer(rng, n, k):
    A = blocks(rng, 2, 1, np.float64)
    assert_defined(bandtile(A, n, k), A, int(n), int(k))


@pytest.mark.parametrize("format", ["csc", "csr"])
def test_k_beyond_p_gives_the_B_of_k_equal_p(rng, format):
    A = blocks(rng, 3, 2, np.complex64)
    wide, exact = bandtile(A, 2, 10**6, format=format), bandtile(A, 2, 2, format=format)
    for name in ("data", "indices", "indptr"):
        assert np.array_equal(getattr(wide, name).view(np.uint8), getattr(exact, name).view(np.uint8))
