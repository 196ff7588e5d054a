"""bandtile's Python front end: the arguments as the compiled call reads
them, and B's arrays wrapped in SciPy's containers."""

import itertools

import numpy as np
import scipy.sparse as sp

from . import _bandtile

# sparse arrays (not matrices): SciPy 1.11 names their base, 1.8-1.10 keep it private
_SPARSE_ARRAY = getattr(sp, "sparray", None) or sp._arrays._sparray

_KEPT = tuple(np.dtype(t) for t in (np.float32, np.float64, np.complex64, np.complex128))

_CONTAINERS = {
    (False, "csc"): sp.csc_array,
    (False, "csr"): sp.csr_array,
    (False, "bsr"): sp.bsr_array,
    (True, "csc"): sp.csc_matrix,
    (True, "csr"): sp.csr_matrix,
    (True, "bsr"): sp.bsr_matrix,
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
    format : {"csc", "csr", "bsr"}, optional
        B's format, written directly (no conversion). Default "csc".
        "bsr": blocks of M x M (``blocksize=(M, M)``), block (r, c) with
        |c - r| <= K stored when A_{c-r} stores an entry (a dense A stores
        every element), and holding A_{c-r} whole, zeros where A stores
        none.
    workers : int, optional
        Threads for the fill: None (default) uses every core the process
        may run on (its affinity mask, as taskset sets it) for a large B
        and one for a small one (the environment variable
        BANDTILE_NUM_THREADS, 1 to 1024, overrides this default); -1 uses
        every core of the machine; a positive count uses that many. B is the same bit for
        bit for any count. The GIL is released while B is written.

    Returns
    -------
    B : csc_array, csr_array or bsr_array
        csc_matrix, csr_matrix or bsr_matrix when A is a scipy.sparse
        matrix (not an array). Its dtype is A's for float32, float64,
        complex64 and complex128; float16 gives float32, bool and integers
        float64. Index arrays are int32 when B's order and entry count (of
        BSR: its block count and values) fit, else int64; indices are sorted
        and the format canonical.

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
    format = _read_format(format)
    threads = _read_workers(workers)
    as_matrix = sp.issparse(A) and not isinstance(A, _SPARSE_ARRAY)
    if format == "bsr":
        data, indices, indptr, order = _bandtile.fill_blocks(_readable(A), n, k, threads)
    else:
        data, indices, indptr, order = _bandtile.fill(_readable(A), n, k, format == "csr", threads)
    return _wrap(_CONTAINERS[as_matrix, format], data, indices, indptr, order)


def _read_format(format):
    if isinstance(format, str) and format in ("csc", "csr", "bsr"):
        return format
    raise ValueError(f"format must be 'csc', 'csr' or 'bsr', not {format!r}")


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
    """A sparse A as compressed columns of B's dtype: its entries as A
    stores them, each column's in their stored order (out of order or twice
    too), which the compiled call sorts and sums in B's dtype, whatever A's
    flags say. Every index array is checked before anything reads by it:
    SciPy's own conversions trust them."""
    target = _result_dtype(A.dtype)
    M, N = A.shape
    if A.format == "csc":
        # read in place; the compiled call checks these arrays where it reads them
        data, indices, indptr = A.data, A.indices, A.indptr
    else:
        data, indices, indptr = _TO_COLUMNS.get(A.format, _other_to_columns)(A, M, N, target)
    data = np.asarray(data).astype(target, copy=False)
    indptr, indices = _index_pair(A, indptr, indices)
    return (M, N, np.ascontiguousarray(data), indices, indptr)


def _malformed(A):
    return ValueError(f"A is malformed: its indptr, indices or data do not fit its shape {A.shape}")


def _index_pair(A, indptr, indices):
    """indptr and indices contiguous, both int32 or both int64, as the
    compiled checks read them; integers of other types widened"""
    indptr, indices = np.asarray(indptr), np.asarray(indices)
    if indptr.dtype.kind not in "iu" or indices.dtype.kind not in "iu":
        raise _malformed(A)
    if indptr.dtype != indices.dtype or indptr.dtype not in (np.int32, np.int64):
        indptr, indices = indptr.astype(np.int64), indices.astype(np.int64)
    return np.ascontiguousarray(indptr), np.ascontiguousarray(indices)


def _checked_compressed(A, indptr, indices, values, rows, cols):
    """copies of indptr and indices as compressed columns (of A's transpose,
    for CSR; of its block grid, for BSR) that the core's one check found
    well formed, with `values` value slots; and the stored count. Copied
    first, so that what SciPy reads is what was checked, whatever another
    thread does to A's own arrays meanwhile."""
    indptr, indices = (np.array(a, copy=True) for a in _index_pair(A, indptr, indices))
    if not _bandtile.well_formed(indptr, indices, rows, cols, values):
        raise _malformed(A)
    return indptr, indices, int(indptr[-1])


def _csr_to_columns(A, M, N, target):
    if np.ndim(A.data) != 1:
        raise _malformed(A)
    indptr, indices, stored = _checked_compressed(A, A.indptr, A.indices, len(A.data), N, M)
    # SciPy's transposition, on checked arrays of B's dtype; duplicates stay
    # in their stored order
    C = sp.csr_matrix((A.data[:stored].astype(target), indices[:stored], indptr), shape=(M, N)).tocsc()
    return C.data, C.indices, C.indptr


def _bsr_to_columns(A, M, N, target):
    data = A.data
    if np.ndim(data) != 3 or 0 in data.shape[1:] or M % data.shape[1] or N % data.shape[2]:
        raise _malformed(A)
    R, C = data.shape[1:]
    indptr, indices, stored = _checked_compressed(A, A.indptr, A.indices, len(data), N // C, M // R)
    block_rows = np.repeat(np.arange(M // R), np.diff(indptr))
    rows = block_rows[:, None, None] * R + np.arange(R)[None, :, None]
    cols = indices[:stored].astype(np.int64)[:, None, None] * C + np.arange(C)[None, None, :]
    rows, cols = np.broadcast_arrays(rows, cols)
    return _columns(data[:stored].astype(target).reshape(-1), rows.reshape(-1), cols.reshape(-1), N)


def _coo_to_columns(A, M, N, target):
    row, col, data = np.asarray(A.row), np.asarray(A.col), np.asarray(A.data)
    if row.ndim != 1 or col.ndim != 1 or data.ndim != 1 or not len(row) == len(col) == len(data):
        raise _malformed(A)
    if row.dtype.kind not in "iu" or col.dtype.kind not in "iu":
        raise _malformed(A)
    # checked as copied: an index past 2**63 wraps to a negative one, refused too
    row, col = row.astype(np.int64), col.astype(np.int64)
    if not _indices_within(row, M) or not _indices_within(col, N):
        raise _malformed(A)
    return _columns(data.astype(target), row, col, N)


def _dia_to_columns(A, M, N, target):
    """every diagonal entry of a DIA A that lies in its shape, zeros too
    (SciPy's own conversions drop them); repeated offsets are summed"""
    data, offsets = np.asarray(A.data), np.asarray(A.offsets)
    if data.ndim != 2 or offsets.ndim != 1 or offsets.dtype.kind not in "iu" or len(offsets) != len(data):
        raise _malformed(A)
    # a diagonal wholly outside the shape has no entry; clipped, no offset overflows
    span = np.iinfo(offsets.dtype)
    offsets = np.clip(offsets, max(-M, span.min), min(N, span.max)).astype(np.int64)
    width = min(data.shape[1], N)
    cols = np.arange(width)
    rows = cols[None, :] - offsets[:, None]
    inside = (rows >= 0) & (rows < M)
    values = data[:, :width][inside]
    return _columns(values.astype(target), rows[inside], np.broadcast_to(cols, rows.shape)[inside], N)


def _lil_to_columns(A, M, N, target):
    """a LIL A's row lists, each of as many values as column indices"""
    rows, data = A.rows, A.data
    try:
        if np.shape(rows) != (M,) or np.shape(data) != (M,):
            raise _malformed(A)
        counts = np.fromiter(map(len, rows), dtype=np.int64, count=M)
        if not np.array_equal(counts, np.fromiter(map(len, data), dtype=np.int64, count=M)):
            raise _malformed(A)
        cols = np.array(list(itertools.chain.from_iterable(rows)))
        values = np.array(list(itertools.chain.from_iterable(data)), dtype=target)
    except (TypeError, ValueError) as e:
        raise _malformed(A) from e
    if len(cols) == 0:
        cols = cols.astype(np.int64)
    if not _indices_within(cols, N):
        raise _malformed(A)
    return _columns(values, np.repeat(np.arange(M), counts), cols, N)


def _dok_to_columns(A, M, N, target):
    """a DOK A's keys, each a (row, column) pair in its shape"""
    entries = list(A.items())
    try:
        # no keys have no width to reshape by: a DOK storing nothing holds no pairs
        keys = (np.array([key for key, _ in entries]).reshape(len(entries), -1) if entries
                else np.zeros((0, 2), dtype=np.int64))
        values = np.array([value for _, value in entries], dtype=target)
    except (TypeError, ValueError) as e:
        raise _malformed(A) from e
    if keys.shape[1] != 2 or not _indices_within(keys[:, 0], M) or not _indices_within(keys[:, 1], N):
        raise _malformed(A)
    return _columns(values, keys[:, 0], keys[:, 1], N)


def _other_to_columns(A, M, N, target):
    """a format this package does not know (a subclass's own): its own
    conversion to COO, whose arrays are checked as every COO A's are, so
    that SciPy's conversions never read them unchecked"""
    C = A.tocoo()
    if not sp.issparse(C) or C.format != "coo" or C.shape != A.shape:
        raise _malformed(A)
    return _coo_to_columns(C, M, N, target)


_TO_COLUMNS = {
    "csr": _csr_to_columns,
    "bsr": _bsr_to_columns,
    "coo": _coo_to_columns,
    "dia": _dia_to_columns,
    "lil": _lil_to_columns,
    "dok": _dok_to_columns,
}


def _indices_within(indices, size):
    """whether an index array holds integers from 0 to size - 1 only"""
    if indices.dtype.kind not in "iu":
        return False
    return len(indices) == 0 or (indices.min() >= 0 and indices.max() < size)


def _columns(values, rows, cols, N):
    """entries (checked in range) as compressed columns of N columns, each
    column's in their stored order"""
    cols = cols.astype(np.int64, copy=False)
    order = np.argsort(cols, kind="stable")
    indptr = np.zeros(N + 1, dtype=np.int64)
    np.cumsum(np.bincount(cols, minlength=N), out=indptr[1:])
    return values[order], rows.astype(np.int64, copy=False)[order], indptr


def _wrap(container, data, indices, indptr, order):
    """B in SciPy's container, its arrays neither copied nor scanned: the
    tuple constructor scans int64 index arrays for a smaller type, so an
    empty container of B's shape is given them, and the flags set"""
    if data.ndim == 3:
        B = container((order, order), blocksize=data.shape[1:], dtype=data.dtype)
    else:
        B = container((order, order), dtype=data.dtype)
    B.data, B.indices, B.indptr = data, indices, indptr
    B.has_canonical_format = True
    return B
