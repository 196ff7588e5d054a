"""B's index dtype: int32 exactly when B's order and entry count fit it,
decided from the layout's counts before anything is allocated."""

import numpy as np
import pytest
import scipy.sparse as sp

from bandtile import _bandtile, bandtile
from bandtile._api import _readable, _wrap
from conftest import assert_defined
import reference

INT32_MAX = 2**31 - 1


@pytest.mark.parametrize(
    "order, entries, index",
    [
        (1, 0, np.int32),
        (INT32_MAX, INT32_MAX, np.int32),
        (INT32_MAX + 1, 0, np.int64),
        (INT32_MAX, INT32_MAX + 1, np.int64),
        (2**40, 2**50, np.int64),
    ],
)
def test_index_dtype_at_the_int32_boundary(order, entries, index):
    assert _bandtile.index_dtype(order, entries) == np.dtype(index)


def sparse_blocks(M, counts):
    """an M x (2p+1)M A whose block A_d stores counts[d + p] entries (zeros
    among them), on its first positions column by column"""
    values = []
    for c in counts:
        block = np.zeros((M, M), dtype=bool)
        block.T.flat[:c] = True
        values.append(block)
    stored = np.hstack(values)
    A = sp.csc_matrix(stored.astype(float))
    A.data[::2] = 0.0
    return A, stored


# B's order and entry count just below and above 2^31 - 1, too large to
# build here: (M, blocks' counts, n, k)
BOUNDARY = [
    (3, (8, 7, 0), 35791394, 1),   # entries 2^31 - 1, order 429,496,731
    (3, (7, 8, 0), 35791394, 1),   # entries 2^31
    (3, (7, 8, 0), 35791394, 0),   # k = 0: A_0 alone
    (1, (0, 1, 0), 536870911, 1),  # order 2^31 - 3
    (1, (0, 1, 0), 536870912, 1),  # order 2^31 + 1
]


@pytest.mark.parametrize("M, counts, n, k", BOUNDARY)
@pytest.mark.parametrize("rows", [False, True])
def test_counts_of_a_B_too_large_to_build(M, counts, n, k, rows):
    A, stored = sparse_blocks(M, counts)
    order, entries = _bandtile.layout(_readable(A), n, k, rows)
    assert order == (4 * n + 1) * M
    assert entries == reference.entry_count(stored, n, k)


@pytest.mark.parametrize("M, counts, n, k", [(2, (3, 4, 1), 3, 1), (3, (0, 9, 5), 2, 1), (2, (4, 0, 4), 1, 0)])
@pytest.mark.parametrize("format", ["csc", "csr"])
def test_a_call_stores_what_the_counts_say(M, counts, n, k, format):
    A, stored = sparse_blocks(M, counts)
    B = bandtile(A, n, k, format=format)
    order, entries = _bandtile.layout(_readable(A), n, k, format == "csr")
    assert B.shape == (order, order) and B.nnz == entries
    assert B.indices.dtype == _bandtile.index_dtype(order, entries)
    assert_defined(B, A, n, k)


@pytest.mark.parametrize("container", [sp.csc_array, sp.csr_array, sp.csc_matrix, sp.csr_matrix])
@pytest.mark.parametrize("index", [np.int32, np.int64])
def test_B_takes_its_arrays_without_copy(container, index):
    """SciPy's own constructor would scan int64 indices and copy them down
    to int32 when they fit; B keeps the arrays it was given"""
    data = np.array([1.0, 0.0, 2.0])
    indices = np.array([0, 1, 1], dtype=index)
    indptr = np.array([0, 2, 3], dtype=index)
    B = _wrap(container, data, indices, indptr, 2)
    assert type(B) is container and B.shape == (2, 2)
    assert B.data is data and B.indices is indices and B.indptr is indptr
    assert B.has_canonical_format and B.has_sorted_indices
    assert B.nnz == 3
