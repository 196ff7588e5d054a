"""bandtile's Python front end: the arguments as the compiled call reads
them, and B's arrays wrapped in SciPy's containers."""

import numpy as np
import scipy.sparse as sp

from . import _bandtile

# sparse arrays (not matrices): SciPy 1.11 names their base, 1.8-1.10 keep it private
_SPARSE_ARRAY = getattr(sp, "sparray", None) or sp._arrays._sparray

_KEPT = tuple(np.dtype(t) for t in (np.float32, np.float64, np.complex64, np.complex128))

_CONTAINERS = {
    (False, False): sp.csc_array,
    (False, True): sp.csr_array,
    (True, False): sp.csc_matrix,
    (True, True): sp.csr_matrix,
}


def bandtile(A, n, k, *, format="csc", workers=None):
    """Block-banded block-Toeplitz matrix B from the square blocks of A.

    A is M x (2p+1)M: the blocks A_{-p}, ..., A_{-1}, A_0, A_1, ..., A_p
    side by side, each M x M. B is the sparse matrix with 4n+1 block rows
    and 4n+1 block columns (M(4n+1) x M(4n+1)) whose block (r, c) is
    A_{c-r} when |c - r| <= K = min(p, k), and zero elsewhere.

    Parameters
    ----------
    A : ndarray or scipy.sparse matrix or array
        Two-dimensional, of any memory order or strides (read in place,
        read-only arrays too), or sparse in any format. Every stored entry
        of A stays stored in B, zeros included; every element of a dense A
        is an entry. A sparse A with duplicate or unsorted entries means its
        canonical form (duplicates summed).
    n : int
        B has 4n+1 block rows and columns; n >= 0.
    k : int
        Band half-width in blocks, k >= 0; a k beyond p means p.
    format : {"csc", "csr"}, optional
        B's format, written directly (no conversion). Default "csc".
    workers : int, optional
        Threads for the fill: None (default) uses every core for a large B
        and one for a small one (the environment variable
        BANDTILE_NUM_THREADS, 1 to 1024, overrides this default); -1 uses
        every core; a positive count uses that many. B is the same bit for
        bit for any count. The GIL is released while B is written.

    Returns
    -------
    B : csc_array or csr_array
        csc_matrix or csr_matrix when A is a scipy.sparse matrix (not an
        array). Its dtype is A's for float32, float64, complex64 and
        complex128; float16 gives float32, bool and integers float64. Index
        arrays are int32 when B's order and entry count fit, else int64;
        indices are sorted and the format canonical.

    Raises
    ------
    TypeError
        A of another dtype (object, str, datetime, ...), n, k or workers not
        an integer (bool and float are not).
    ValueError
        A not 2-D or not split into square blocks, n or k negative, a B
        whose order or entries exceed 64-bit integers, an unknown format or
        workers value.
    MemoryError
        B does not fit the memory left (nothing is kept of it).

    Examples
    --------
    >>> import numpy as np
    >>> from bandtile import bandtile
    >>> A = np.array([[1.0, 2.0, 3.0]])   # M = 1, p = 1: A_-1 = 1, A_0 = 2, A_1 = 3
    >>> B = bandtile(A, 1, 1)             # 5 x 5: 2 on the diagonal, 1 below, 3 above
    >>> B.toarray()
    array([[2., 3., 0., 0., 0.],
           [1., 2., 3., 0., 0.],
           [0., 1., 2., 3., 0.],
           [0., 0., 1., 2., 3.],
           [0., 0., 0., 1., 2.]])
    >>> B.format, B.indices.dtype
    ('csc', dtype('int32'))
    """
    rows = _read_format(format)
    threads = _read_workers(workers)
    as_matrix = sp.issparse(A) and not isinstance(A, _SPARSE_ARRAY)
    data, indices, indptr, order = _bandtile.fill(_readable(A), n, k, rows, threads)
    return _wrap(_CONTAINERS[as_matrix, rows], data, indices, indptr, order)


def _read_format(format):
    if isinstance(format, str) and format in ("csc", "csr"):
        return format == "csr"
    raise ValueError(f"format must be 'csc' or 'csr', not {format!r}")


def _read_workers(workers):
    """workers as the compiled call takes it: 0 for the default rule"""
    if workers is None:
        return 0
    if isinstance(workers, (bool, np.bool_)) or not isinstance(workers, (int, np.integer)):
        raise TypeError(f"workers must be an integer or None, not {type(workers).__name__}")
    if workers == -1 or workers >= 1:
        # the fill takes at most 1024 threads; a C int holds any count asked
        return int(min(workers, 1 << 20))
    raise ValueError(f"workers must be a positive integer or -1 (every core), got {workers}")


def _result_dtype(dtype):
    """B's dtype for an A of this dtype, or TypeError"""
    if dtype.kind in "fc" and dtype.newbyteorder("=") in _KEPT:
        return dtype.newbyteorder("=")
    if dtype.kind == "f" and dtype.itemsize == 2:
        return np.dtype(np.float32)
    if dtype.kind in "biu":
        return np.dtype(np.float64)
    raise TypeError(
        f"A's dtype {dtype} is not supported: bandtile takes float32, float64, complex64 "
        "and complex128 (float16 becomes float32, bool and integers float64)"
    )


def _readable(A):
    """A as the compiled call reads it: a 2-D array of B's dtype, read in
    place when its strides allow, or the canonical compressed columns of a
    sparse A as (M, N, data, indices, indptr)."""
    if sp.issparse(A):
        return _readable_sparse(A)
    a = np.asarray(A)
    if a.dtype == object and not isinstance(A, np.ndarray):
        raise TypeError(f"A must be a 2-D array or a scipy.sparse matrix, not {type(A).__name__}")
    target = _result_dtype(a.dtype)
    if a.ndim != 2:
        raise ValueError(f"A must be 2-D, not {a.ndim}-D (shape {a.shape})")
    if a.dtype != target:
        return a.astype(target)
    if not a.flags.aligned or any(s % a.itemsize for s in a.strides):
        return a.copy(order="K")
    return a


def _readable_sparse(A):
    target = _result_dtype(A.dtype)
    if A.format in ("csc", "csr"):
        _check_compressed(A)
    C = A
    if A.dtype.kind == "f" and A.dtype.itemsize == 2:
        # SciPy sums float16 entries only in float32 (its conversions do so)
        C = C.astype(target)
    if C.format == "dia":
        C = _dia_to_csc(C)
    elif C.format != "csc":
        C = C.tocsc()
    if not C.has_canonical_format:
        # summed in a copy: the caller's A stays as it was
        C = C.copy() if C is A else C
        C.sum_duplicates()
    data, indices, indptr = C.data, C.indices, C.indptr
    if data.dtype != target:
        data = data.astype(target)
    if indices.dtype != indptr.dtype or indices.dtype not in (np.int32, np.int64):
        indices, indptr = indices.astype(np.int64), indptr.astype(np.int64)
    M, N = C.shape
    return (M, N, np.ascontiguousarray(data), np.ascontiguousarray(indices), np.ascontiguousarray(indptr))


def _check_compressed(A):
    """the lengths SciPy's own scans rely on, before any of them runs"""
    major = A.shape[1] if A.format == "csc" else A.shape[0]
    indptr, indices, data = A.indptr, A.indices, A.data
    if (
        indptr.ndim != 1
        or indices.ndim != 1
        or data.ndim != 1
        or len(indptr) != major + 1
        or not 0 <= indptr[-1] <= min(len(indices), len(data))
    ):
        raise ValueError(f"A is malformed: its indptr, indices or data do not fit its shape {A.shape}")


def _dia_to_csc(A):
    """every diagonal entry of a DIA A that lies in its shape, zeros too
    (SciPy's own conversions drop them), repeated offsets summed"""
    M, N = A.shape
    width = min(A.data.shape[1], N)
    cols = np.arange(width)
    rows = cols[None, :] - A.offsets[:, None]
    inside = (rows >= 0) & (rows < M)
    values = A.data[:, :width][inside]
    coo = sp.coo_matrix((values, (rows[inside], np.broadcast_to(cols, rows.shape)[inside])), shape=(M, N))
    return coo.tocsc()


def _wrap(container, data, indices, indptr, order):
    """B in SciPy's container, its arrays neither copied nor scanned: the
    tuple constructor scans int64 index arrays for a smaller type, so an
    empty container of B's shape is given them, and the flags set"""
    B = container((order, order), dtype=data.dtype)
    B.data, B.indices, B.indptr = data, indices, indptr
    B.has_canonical_format = True
    return B
