"""A is read where it lies: a dense A of a kept dtype with strides in whole
elements, and a canonical CSC A, are not copied; an A that must be
converted is. Measured by what NumPy reports to tracemalloc during a call
whose B is tiny."""

import tracemalloc

import numpy as np
import pytest
import scipy.sparse as sp

from bandtile import bandtile

ROW = np.ones((1, 3_000_001))  # 24 MB; with n = k = 0, B is its central 1 x 1 block


def int64_csc():
    A = sp.csc_array(ROW)
    A.indices, A.indptr = A.indices.astype(np.int64), A.indptr.astype(np.int64)
    return A


def read_only():
    A = ROW.copy()
    A.setflags(write=False)
    return A


IN_PLACE = {
    "C order": lambda: ROW,
    "Fortran order": lambda: np.asfortranarray(ROW),
    "negative strides": lambda: ROW[:, ::-1],
    "every other column": lambda: np.ones((1, 6_000_002))[:, ::2],
    "broadcast": lambda: np.broadcast_to(np.ones((1, 1)), ROW.shape),
    "read-only": read_only,
    "complex64": lambda: ROW.astype(np.complex64),
    "csc_matrix": lambda: sp.csc_matrix(ROW),
    "csc_array with int64 indices": int64_csc,
}

CONVERTED = {
    "int64": lambda: ROW.astype(np.int64),
    "big-endian": lambda: ROW.astype(">f8"),
    "csr_matrix": lambda: sp.csr_matrix(ROW),
}


def peak_during_call(A):
    tracemalloc.start()
    try:
        tracemalloc.reset_peak()
        before, _ = tracemalloc.get_traced_memory()
        B = bandtile(A, 0, 0)
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert B.shape == (1, 1) and B.nnz == 1
    return peak - before


@pytest.mark.parametrize("case", list(IN_PLACE))
def test_A_is_read_where_it_lies(case):
    A = IN_PLACE[case]()
    assert peak_during_call(A) < 2**20


@pytest.mark.parametrize("case", list(CONVERTED))
def test_an_A_to_convert_is_copied(case):
    A = CONVERTED[case]()
    assert peak_during_call(A) >= ROW.nbytes // 2
