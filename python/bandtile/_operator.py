"""B = bandtile(A, n, k) as a SciPy LinearOperator: its products formed from
A's central blocks alone, B never stored."""

import numpy as np
import scipy.sparse as sp
from scipy.sparse.linalg import LinearOperator

from . import _bandtile
from ._api import _SPARSE_ARRAY, _readable, _read_workers, bandtile

# op(B) as the compiled product names it; conj(B) (the adjoint's transpose)
# is formed from B's own product as conj(B conj(X))
_PLAIN, _TRANSPOSE, _ADJOINT, _CONJUGATE = 0, 1, 2, 3
_TRANSPOSED = {_PLAIN: _TRANSPOSE, _TRANSPOSE: _PLAIN, _ADJOINT: _CONJUGATE, _CONJUGATE: _ADJOINT}
_ADJOINED = {_PLAIN: _ADJOINT, _ADJOINT: _PLAIN, _TRANSPOSE: _CONJUGATE, _CONJUGATE: _TRANSPOSE}

# the dtypes the product computes in, by precision
_REAL = {4: np.dtype(np.float32), 8: np.dtype(np.float64)}
_COMPLEX = {4: np.dtype(np.complex64), 8: np.dtype(np.complex128)}
_COMPUTED = (*_REAL.values(), *_COMPLEX.values())


def operator(A, n, k, *, workers=None):
    """B = bandtile(A, n, k) as a LinearOperator that never stores B.

    Its products Y = B X (and Bᵀ X, Bᴴ X) are formed from A's 2K+1 central
    blocks, copied when the operator is made (A may change or go after),
    reading X and writing Y once: for Krylov solvers, eigensolvers and time
    stepping on a B too large to store, or faster than a stored B's product.

    Parameters
    ----------
    A, n, k
        As bandtile.bandtile takes them, with the same checks and errors.
    workers : int, optional
        Threads for each product: None (default) uses one for a small
        product and more as it grows, by the square root of its
        multiply-adds, up to every core the process may run on
        (BANDTILE_NUM_THREADS overrides this default); -1
        every core of the machine; a positive count that many. Y is the
        same bit for bit for any count. The GIL is released during the
        product.

    Returns
    -------
    BandOperator
        A scipy.sparse.linalg.LinearOperator of shape (D, D), D = (4n+1)M,
        and B's dtype (bandtile(A, n, k).dtype). A product's dtype is what
        ``B @ X`` gives: NumPy's result_type of B's dtype and X's (a complex
        X with a real A gives a complex Y; a float32 A with a float64 X is
        applied in float64).
    """
    threads = _read_workers(workers)
    readable = _readable(A)
    product = _bandtile.Product(readable, n, k)
    kept = _kept_copy(readable, sp.issparse(A) and not isinstance(A, _SPARSE_ARRAY))
    return BandOperator(_Band(product, kept, threads), _PLAIN)


def _kept_copy(readable, as_matrix):
    """A's copy, as checked, for the stored B (tocsc and the others) and a
    product in another precision: a dense A's array, a sparse A's canonical
    compressed columns in their stored order, in the container its own kind
    (matrix or array) gives B"""
    if isinstance(readable, tuple):
        M, N, data, indices, indptr = readable
        stored = int(indptr[-1])
        container = sp.csc_matrix if as_matrix else sp.csc_array
        kept = container((M, N), dtype=data.dtype)
        kept.data, kept.indices, kept.indptr = data[:stored].copy(), indices[:stored].copy(), indptr.copy()
        return kept
    return np.array(readable, copy=True, order="K")


class _Band:
    """What B's operators share: the compiled products (A's precision, and
    float64 made when a float32 A first meets a float64 X), A's copy for
    the stored B, n, k and the thread request"""

    def __init__(self, product, kept, threads):
        self.precision = 4 if product.single else 8
        self.products = {self.precision: product}
        # n and k as the checks read them: their __index__ is not run again
        self.kept, self.n, self.k, self.threads = kept, product.n, product.k, threads
        self.order = product.order
        self.plans = {}
        self.dtype = (_COMPLEX if product.is_complex else _REAL)[self.precision]

    def plan(self, x_dtype):
        """for an X of this dtype: the product's dtype (B @ X's), the
        precision it runs in, and the dtype X is converted to (None: X as
        it is); kept for the next X of the dtype"""
        if x_dtype.kind not in "biufc":
            raise TypeError(f"X must hold numbers, not dtype {x_dtype}")
        dtype = np.result_type(self.dtype, x_dtype)
        if dtype not in _COMPUTED:
            raise TypeError(f"X's dtype {x_dtype} gives a product of dtype {dtype}, which bandtile does not compute: "
                            "it computes in float32, float64, complex64 and complex128")
        precision = dtype.itemsize // (2 if dtype.kind == "c" else 1)
        wanted = (_COMPLEX if x_dtype.kind == "c" else _REAL)[precision]
        made = (dtype, precision, None if x_dtype == wanted else wanted)
        self.plans[x_dtype] = made
        return made

    def product(self, precision):
        made = self.products.get(precision)
        if made is None:
            made = _bandtile.Product(_readable(self.widened()), self.n, self.k)
            self.products[precision] = made
        return made

    def widened(self):
        """A's copy in float64 (complex128) holding B's float32 values
        exactly: a sparse A's central blocks made canonical first by
        bandtile, duplicates summed in A's own precision as B holds them"""
        A = self.kept
        if sp.issparse(A):
            M, K = A.shape[0], self.products[self.precision].half_width
            p = (A.shape[1] // M - 1) // 2
            A = sp.hstack([bandtile(A[:, (p + d) * M:(p + d + 1) * M], 0, 0) for d in range(-K, K + 1)],
                          format="csc")
        return A.astype(_COMPLEX[8] if self.dtype.kind == "c" else _REAL[8])


class BandOperator(LinearOperator):
    """op(B) for B = bandtile(A, n, k), applied from A alone (see
    bandtile.operator): B itself, or its transpose, adjoint or conjugate as
    .T and .H give them, all sharing one copy of A's blocks.

    Beyond LinearOperator's methods, ``matvec``, ``matmat``, ``rmatvec``,
    ``rmatmat`` and ``dot`` take ``out=``: an ndarray of the result's exact
    shape and dtype, not sharing memory with X, which receives the product
    and is returned. A column-major out (a 1-D contiguous one, or
    Fortran-ordered) is written in place with nothing allocated; another
    layout gets a copy of the result. ``diagonal()`` gives op(B)'s diagonal;
    ``tocsc()``, ``tocsr()`` and ``tobsr()`` op(B) stored, through
    bandtile.bandtile.
    """

    def __init__(self, band, op):
        self._band, self._op = band, op
        super().__init__(band.dtype, (band.order, band.order))

    # LinearOperator's hooks: X already checked by the public methods

    def _matvec(self, x):
        return self._apply(self._op, x, None)

    def _matmat(self, X):
        return self._apply(self._op, X, None)

    def _rmatvec(self, x):
        return self._apply(_ADJOINED[self._op], x, None)

    def _rmatmat(self, X):
        return self._apply(_ADJOINED[self._op], X, None)

    def _transpose(self):
        return BandOperator(self._band, _TRANSPOSED[self._op])

    def _adjoint(self):
        return BandOperator(self._band, _ADJOINED[self._op])

    # the public products, with out=

    def matvec(self, x, out=None):
        """op(B) x for x of shape (D,) or (D, 1), into out if given"""
        x = np.asanyarray(x)
        if x.shape != (self.shape[1],) and x.shape != (self.shape[1], 1):
            raise ValueError(f"dimension mismatch: {self.shape}, {x.shape}")
        return self._apply(self._op, x, out)

    def rmatvec(self, x, out=None):
        """op(B)ᴴ x for x of shape (D,) or (D, 1), into out if given"""
        x = np.asanyarray(x)
        if x.shape != (self.shape[0],) and x.shape != (self.shape[0], 1):
            raise ValueError(f"dimension mismatch: {self.shape}, {x.shape}")
        return self._apply(_ADJOINED[self._op], x, out)

    def matmat(self, X, out=None):
        """op(B) X for a 2-D X of D rows, into out if given"""
        return self._apply(self._op, self._two_d(X), out)

    def rmatmat(self, X, out=None):
        """op(B)ᴴ X for a 2-D X of D rows, into out if given"""
        return self._apply(_ADJOINED[self._op], self._two_d(X), out)

    def dot(self, x, out=None):
        """op(B) x for a 1-D or 2-D x (into out if given); a LinearOperator
        or a scalar gives SciPy's product or scaled operator"""
        if type(x) is not np.ndarray:
            if isinstance(x, LinearOperator) or np.isscalar(x):
                if out is not None:
                    raise TypeError("out is given only for a product with an array")
                return super().dot(x)
            x = self._dense(x)
        if x.ndim == 1 or x.ndim == 2 and x.shape[1] == 1:
            return self.matvec(x, out=out)
        if x.ndim == 2:
            return self.matmat(x, out=out)
        raise ValueError(f"expected 1-d or 2-d array or matrix, got shape {x.shape}")

    def __matmul__(self, x):
        # SciPy's, without the hops through __mul__
        if np.isscalar(x):
            raise ValueError("Scalar operands are not allowed, use '*' instead")
        return self.dot(x)

    def diagonal(self):
        """op(B)'s diagonal, of B's dtype"""
        d = np.empty(self.shape[0], dtype=self.dtype)
        # conj(B)'s diagonal is Bᴴ's
        op = {_PLAIN: _PLAIN, _TRANSPOSE: _PLAIN, _ADJOINT: _ADJOINT, _CONJUGATE: _ADJOINT}[self._op]
        self._band.product(self._band.precision).diagonal(op, d)
        return d

    def tocsc(self):
        """op(B) stored as compressed columns, as bandtile gives B"""
        return self._stored("csc")

    def tocsr(self):
        """op(B) stored as compressed rows, as bandtile gives B"""
        return self._stored("csr")

    def tobsr(self):
        """op(B) stored in M x M blocks, as bandtile gives B"""
        return self._stored("bsr")

    # the work

    def _stored(self, format):
        band = self._band
        transposed = self._op in (_TRANSPOSE, _ADJOINT)
        # Bᵀ's compressed columns are B's compressed rows, read as they lie
        written = {"csc": "csr", "csr": "csc"}.get(format, format) if transposed else format
        workers = None if band.threads == 0 else band.threads
        B = bandtile(band.kept, band.n, band.k, format=written, workers=workers)
        if self._op in (_ADJOINT, _CONJUGATE) and B.dtype.kind == "c":
            B = B.conj()
        return B.T if transposed else B

    def _two_d(self, X):
        X = np.asanyarray(X)
        if X.ndim != 2:
            raise ValueError(f"expected 2-d ndarray or matrix, not {X.ndim}-d")
        if X.shape[0] != self.shape[1]:
            raise ValueError(f"dimension mismatch: {self.shape}, {X.shape}")
        return X

    @staticmethod
    def _dense(x):
        if sp.issparse(x):
            raise TypeError(f"X must be a dense array, not a sparse {type(x).__name__}: use X.toarray()")
        return np.asarray(x)

    def _apply(self, op, X, out):
        """op(B) X for an X already of B's order rows, 1-D or 2-D"""
        band = self._band
        plan = band.plans.get(X.dtype) or band.plan(X.dtype)
        dtype, precision, wanted = plan
        if out is not None:
            self._check_out(out, X, dtype)
        x = X if wanted is None else X.astype(wanted)
        if not _column_major(x):
            x = np.array(x, order="F")  # a copy: aligned, columns apart by whole columns
        conjugate = op == _CONJUGATE and band.dtype.kind == "c"
        if conjugate and x.dtype.kind == "c":
            # conj(B) X = conj(B conj(X)); a real B is its own conjugate
            x = np.conj(x)
        y = out if out is not None and _column_major(out) else np.empty(X.shape, dtype=dtype, order="F")
        band.product(precision).apply(_PLAIN if op == _CONJUGATE else op, x, y, band.threads)
        if conjugate:
            np.conjugate(y, out=y)
        if out is not None:
            if y is not out:
                out[...] = y
            return out
        return np.asmatrix(y) if isinstance(X, np.matrix) else y

    def _check_out(self, out, X, dtype):
        if not isinstance(out, np.ndarray):
            raise TypeError(f"out must be a NumPy array, not {type(out).__name__}")
        if out.shape != X.shape:
            raise ValueError(f"out has shape {out.shape}, not the product's {X.shape}")
        if out.dtype != dtype:
            raise ValueError(f"out has dtype {out.dtype}, not the product's {dtype}")
        if not out.flags.writeable:
            raise ValueError("out is read-only")
        if np.may_share_memory(out, X):
            raise ValueError("out must not share memory with X")


def _column_major(a):
    """whether the compiled product reads or writes a where it lies: aligned,
    rows a whole number of values apart, columns whole columns apart"""
    flags = a.flags
    if not flags.aligned:
        return False
    if flags.f_contiguous:
        return True
    size = a.itemsize
    rows = a.shape[0]
    step = a.strides[0] if rows > 1 else size
    if step <= 0 or step % size:
        return False
    if a.ndim == 1 or a.shape[1] <= 1:
        return True
    stride = a.strides[1]
    return stride > 0 and stride % step == 0 and stride // step >= rows
