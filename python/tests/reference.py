"""B = bandtile(A, n, k) from its definition, densely, for small cases: the
one reference of the Python tests, written apart from the package.

Block (r, c) of B, r, c = 0 .. 4n, is A_{c-r} when |c - r| <= min(p, k),
where A = [A_{-p} .. A_{p}] holds 2p+1 blocks of M x M. Which positions B
stores is kept apart from its values, so stored zeros are checked too.
"""

import numpy as np
import scipy.sparse as sp


def stored_entries(A):
    """A's values and which of its positions it stores, both dense: every
    element of a dense A; the entries of a sparse A's canonical form
    (duplicates summed, zeros kept), DIA's diagonals inside the shape
    included"""
    if not sp.issparse(A):
        a = np.asarray(A)
        return a.copy(), np.ones(a.shape, dtype=bool)
    M, N = A.shape
    values = np.zeros((M, N), dtype=A.dtype)
    stored = np.zeros((M, N), dtype=bool)
    if A.format == "dia":
        for offset, diagonal in zip(A.offsets, A.data):
            for col in range(min(N, len(diagonal))):
                row = col - offset
                if 0 <= row < M:
                    values[row, col] += diagonal[col]
                    stored[row, col] = True
        return values, stored
    coo = A.tocoo()
    for row, col, value in zip(coo.row, coo.col, coo.data):
        # a position's first entry as it is (a stored -0.0 keeps its sign), later ones added
        values[row, col] = values[row, col] + value if stored[row, col] else value
        stored[row, col] = True
    return values, stored


def banded(values, stored, n, k):
    """B's values and stored positions, dense, from A's"""
    M, N = values.shape
    p = (N // M - 1) // 2
    K = min(p, k)
    L = 4 * n + 1
    B = np.zeros((L * M, L * M), dtype=values.dtype)
    S = np.zeros((L * M, L * M), dtype=bool)
    for r in range(L):
        for c in range(L):
            d = c - r
            if abs(d) <= K:
                block = slice((d + p) * M, (d + p + 1) * M)
                B[r * M:(r + 1) * M, c * M:(c + 1) * M] = values[:, block]
                S[r * M:(r + 1) * M, c * M:(c + 1) * M] = stored[:, block]
    return B, S


def entry_count(A_stored, n, k):
    """B's number of entries, from A's stored positions alone, for any n:
    a block diagonal d holds 4n+1-|d| copies of A_d"""
    M, N = A_stored.shape
    p = (N // M - 1) // 2
    K = min(p, k, 4 * n)
    L = 4 * n + 1
    return sum((L - abs(d)) * int(A_stored[:, (d + p) * M:(d + p + 1) * M].sum()) for d in range(-K, K + 1))
