"""B from sparse A: every SciPy format, as matrix and as array, stored
zeros, non-canonical forms, both output formats and return kinds."""

import numpy as np
import pytest
import scipy.sparse as sp

from bandtile import bandtile
from conftest import assert_defined

FORMATS = ["csc", "csr", "coo", "bsr", "lil", "dok", "dia"]
MATRIX = {f: getattr(sp, f + "_matrix") for f in FORMATS}
ARRAY = {f: getattr(sp, f + "_array") for f in FORMATS}


def pattern(rng, M, p, dtype):
    """a dense M x (2p+1)M with about a third of its positions nonzero and
    one block empty"""
    N = (2 * p + 1) * M
    a = rng.standard_normal((M, N)) + (1j * rng.standard_normal((M, N)) if np.dtype(dtype).kind == "c" else 0)
    a[rng.random((M, N)) < 0.65] = 0
    a[:, :M] = 0
    return a.astype(dtype)


def with_stored_zeros(A):
    """A in its own format with explicit zeros stored, where the format can
    keep them: a few of its nonzeros set to 0 in place"""
    if A.format in ("lil", "dok"):
        return A
    if A.format == "dia":
        A.data[:, ::3] = 0
    else:
        A.data[::4] = 0
    return A


@pytest.mark.parametrize("fmt", FORMATS)
@pytest.mark.parametrize("kind", ["matrix", "array"])
@pytest.mark.parametrize("out", ["csc", "csr"])
@pytest.mark.parametrize("dtype", [np.float64, np.complex64])
def test_every_format_and_kind(rng, fmt, kind, out, dtype):
    M, p, n, k = 3, 2, 2, 1
    make = MATRIX[fmt] if kind == "matrix" else ARRAY[fmt]
    extra = {"blocksize": (3, 3)} if fmt == "bsr" else {}
    A = with_stored_zeros(make(pattern(rng, M, p, dtype), **extra))
    B = bandtile(A, n, k, format=out)
    expected = {("matrix", "csc"): sp.csc_matrix, ("matrix", "csr"): sp.csr_matrix,
                ("array", "csc"): sp.csc_array, ("array", "csr"): sp.csr_array}[kind, out]
    assert type(B) is expected and B.dtype == np.dtype(dtype)
    assert B.indices.dtype == np.int32
    assert_defined(B, A, n, k)


@pytest.mark.parametrize(
    "dtype, result",
    [(np.float16, np.float32), (np.bool_, np.float64), (np.int32, np.float64), (np.uint8, np.float64),
     (np.float32, np.float32), (np.complex128, np.complex128)],
)
@pytest.mark.parametrize("out", ["csc", "csr"])
def test_sparse_dtypes(rng, dtype, result, out):
    A = sp.csr_matrix((rng.random((2, 10)) < 0.5) * rng.integers(1, 9, size=(2, 10)), dtype=dtype)
    B = bandtile(A, 1, 2, format=out)
    assert B.dtype == np.dtype(result)
    assert_defined(B, A, 1, 2)


def canonical_cases():
    """forms whose entries are not SciPy's canonical compressed ones"""
    data = np.array([1.0, 2.0, -1.0, 4.0, 5.0, 0.0, 7.0])
    # column 1 of a 2 x 6 A: rows 1, 0, 1 (unsorted, row 1 twice, summing to 1.0)
    # column 2: row 0 twice, summing to zero, which stays stored
    indices = np.array([1, 0, 1, 0, 0, 1, 1])
    indptr = np.array([0, 0, 3, 5, 6, 6, 7])
    unsorted_csc = sp.csc_matrix((data, indices, indptr), shape=(2, 6))
    data2 = np.array([4.0, -4.0, 2.0])
    csr_twice = sp.csr_array((data2, np.array([3, 3, 1]), np.array([0, 2, 3])), shape=(2, 6))
    coo_twice = sp.coo_matrix((np.array([1.0, 2.0, 3.0, 0.0]), (np.array([0, 0, 1, 1]), np.array([2, 2, 5, 4]))),
                              shape=(2, 6))
    # diagonals with zeros, padding beyond the shape, and one longer than A is wide
    dia_padded = sp.dia_matrix((np.array([[1.0, 0, 3, 4, 5, 6, 9], [0.5, 0, 0, 1, 1, 1, 9]]), np.array([1, -1])),
                               shape=(2, 6))
    return {"unsorted csc with duplicates": unsorted_csc, "csr with duplicates": csr_twice,
            "coo with duplicates": coo_twice, "dia with zeros and padding": dia_padded}


@pytest.mark.parametrize("case", list(canonical_cases()))
@pytest.mark.parametrize("out", ["csc", "csr"])
def test_non_canonical_A_means_its_canonical_form(case, out):
    A = canonical_cases()[case]
    kept = {name: getattr(A, name).copy() for name in ("data", "indices", "indptr", "row", "col", "offsets")
            if hasattr(A, name)}
    B = bandtile(A, 1, 1, format=out)
    assert_defined(B, A, 1, 1)
    for name, before in kept.items():
        assert np.array_equal(getattr(A, name), before)


def test_csc_with_int64_indices_read_in_place(rng):
    A = sp.csc_matrix(pattern(rng, 3, 1, np.float32))
    A.indices, A.indptr = A.indices.astype(np.int64), A.indptr.astype(np.int64)
    B = bandtile(A, 2, 1)
    assert B.indices.dtype == np.int32
    assert_defined(B, A, 2, 1)


@pytest.mark.parametrize("fmt", FORMATS)
@pytest.mark.parametrize("kind", ["matrix", "array"])
@pytest.mark.parametrize("out", ["csc", "csr"])
def test_sparse_A_storing_nothing(fmt, kind, out):
    A = (MATRIX if kind == "matrix" else ARRAY)[fmt]((4, 12))
    B = bandtile(A, 3, 1, format=out)
    assert B.nnz == 0 and B.shape == (52, 52)
    assert_defined(B, A, 3, 1)
    blocks = bandtile(A, 3, 1, format="bsr")
    assert blocks.shape == (52, 52) and blocks.data.shape == (0, 4, 4)
    assert np.array_equal(blocks.indptr, np.zeros(14))


@pytest.mark.parametrize("fmt", FORMATS)
@pytest.mark.parametrize("kind", ["matrix", "array"])
@pytest.mark.parametrize("shape", [(0, 0), (0, 3)])
def test_sparse_A_of_no_rows_is_refused_for_its_shape_as_a_dense_one(fmt, kind, shape):
    A = (MATRIX if kind == "matrix" else ARRAY)[fmt](shape)
    with pytest.raises(ValueError) as dense:
        bandtile(np.zeros(shape), 1, 1)
    with pytest.raises(ValueError) as sparse:
        bandtile(A, 1, 1)
    assert str(sparse.value) == str(dense.value) == (
        f"A of shape {shape} does not split into square blocks A_-p .. A_p: it has no rows, so no block size")



def float16_cases(dtype):
    """A of this dtype whose duplicates, summed in float16, would overflow:
    B's dtype, float32, sums them"""
    big = np.array([60000.0, 60000.0, 1.0], dtype=dtype)
    coo = sp.coo_matrix((big, (np.array([0, 0, 1]), np.array([1, 1, 0]))), shape=(2, 6))
    # column 1 holds rows 1, 0, 1: unsorted, row 1 twice
    unsorted_csc = sp.csc_matrix((big, np.array([1, 0, 1]), np.array([0, 0, 3, 3, 3, 3, 3])), shape=(2, 6))
    unsorted_csr = sp.csr_matrix((big, np.array([4, 2, 4]), np.array([0, 3, 3])), shape=(2, 6))
    empty_lil = sp.lil_matrix((2, 6), dtype=dtype)
    return {"coo with duplicates": coo, "unsorted csc": unsorted_csc, "unsorted csr": unsorted_csr,
            "empty lil": empty_lil}


@pytest.mark.parametrize("case", list(float16_cases(np.float16)))
@pytest.mark.parametrize("out", ["csc", "csr"])
def test_float16_summed_as_float32(case, out):
    B = bandtile(float16_cases(np.float16)[case], 1, 1, format=out)
    assert B.dtype == np.float32 and np.all(np.isfinite(B.data))
    # the same entries made in float32 (SciPy's astype would sum them in float16)
    assert_defined(B, float16_cases(np.float32)[case], 1, 1)


def stale_flag_cases():
    """float32 A with one position stored three times, 1 + 2**-24 + 2**-24:
    1 in float32 summed in stored order, 1 + 2**-23 in double"""
    values = np.array([1.0, 2.0**-24, 2.0**-24, 3.0], dtype=np.float32)
    rows, cols = np.array([0, 0, 0, 1]), np.array([2, 2, 2, 3])
    coo = sp.coo_matrix((values, (rows, cols)), shape=(2, 6))
    return {"coo": coo, "csc": sp.csc_matrix((values, rows, np.array([0, 0, 0, 3, 4, 4, 4])), shape=(2, 6)),
            "csr": sp.csr_matrix((values, cols, np.array([0, 3, 4])), shape=(2, 6))}


@pytest.mark.parametrize("fmt", list(stale_flag_cases()))
@pytest.mark.parametrize("out", ["csc", "csr"])
def test_a_stale_canonical_flag_changes_nothing(fmt, out):
    A = stale_flag_cases()[fmt]
    flagged = A.copy()
    flagged.has_canonical_format = True
    B = bandtile(flagged, 1, 1, format=out)
    assert_defined(B, A, 1, 1)
    assert_defined(bandtile(A, 1, 1, format=out), A, 1, 1)
