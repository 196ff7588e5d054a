"""Every error: its type and its exact message, and which one wins when
several arguments are wrong (A, then its shape, then n, then k; the keyword
options before all of them)."""

import re

import numpy as np
import pytest
import scipy.sparse as sp

from bandtile import bandtile
from conftest import assert_defined

GOOD = np.ones((1, 3))


def malformed():
    """a CSC A whose last column start passes its stored entries"""
    A = sp.csc_matrix(np.ones((1, 3)))
    A.indptr = np.array([0, 1, 2, 9], dtype=A.indptr.dtype)
    return A


DTYPE_TEXT = ("is not supported: bandtile takes float32, float64, complex64 and complex128 "
              "(float16 becomes float32, bool and integers float64)")
SPLIT = "A of shape {} does not split into square blocks A_-p .. A_p: "
TOO_LARGE = "n={} is too large for A of shape {}: B's order or entries do not fit 64-bit integers"

CASES = [
    # A
    ((np.array([[object()]]), 1, 1), {}, TypeError, "A's dtype object " + DTYPE_TEXT),
    ((np.array([["a", "b", "c"]]), 1, 1), {}, TypeError, "A's dtype <U1 " + DTYPE_TEXT),
    ((np.zeros((1, 3), dtype="datetime64[s]"), 1, 1), {}, TypeError, "A's dtype datetime64[s] " + DTYPE_TEXT),
    ((np.zeros((1, 3), dtype=np.longdouble), 1, 1), {}, TypeError, "A's dtype float128 " + DTYPE_TEXT),
    ((np.zeros((1, 3), dtype=np.clongdouble), 1, 1), {}, TypeError, "A's dtype complex256 " + DTYPE_TEXT),
    ((sp.csr_matrix(np.zeros((1, 3), dtype=np.longdouble)), 1, 1), {}, TypeError, "A's dtype float128 " + DTYPE_TEXT),
    ((None, 1, 1), {}, TypeError, "A must be a 2-D array or a scipy.sparse matrix, not NoneType"),
    ((np.ones(3), 1, 1), {}, ValueError, "A must be 2-D, not 1-D (shape (3,))"),
    ((np.ones((1, 1, 3)), 1, 1), {}, ValueError, "A must be 2-D, not 3-D (shape (1, 1, 3))"),
    ((np.ones((2, 4)), 1, 1), {}, ValueError,
     SPLIT.format("(2, 4)") + "its 4 columns are an even multiple of its 2 rows, so there is no central block A_0"),
    ((np.ones((2, 3)), 1, 1), {}, ValueError, SPLIT.format("(2, 3)") + "its 3 columns are not a multiple of its 2 rows"),
    ((np.ones((0, 3)), 1, 1), {}, ValueError, SPLIT.format("(0, 3)") + "it has no rows, so no block size"),
    ((sp.csc_array((3, 3 * 4)), 1, 1), {}, ValueError,
     SPLIT.format("(3, 12)") + "its 12 columns are an even multiple of its 3 rows, so there is no central block A_0"),
    ((malformed(), 1, 1), {}, ValueError,
     "A is malformed: its indptr, indices or data do not fit its shape (1, 3)"),
    # n
    ((GOOD, 1.0, 1), {}, TypeError, "n must be an integer, not float"),
    ((GOOD, np.float64(1), 1), {}, TypeError, "n must be an integer, not float64"),
    ((GOOD, True, 1), {}, TypeError, "n must be an integer, not bool"),
    ((GOOD, np.True_, 1), {}, TypeError, "n must be an integer, not bool_"),
    ((GOOD, np.array(True), 1), {}, TypeError, "n must be an integer, not ndarray"),
    ((GOOD, "1", 1), {}, TypeError, "n must be an integer, not str"),
    ((GOOD, None, 1), {}, TypeError, "n must be an integer, not NoneType"),
    ((GOOD, -1, 1), {}, ValueError, "n must be non-negative, got -1"),
    ((GOOD, np.int8(-3), 1), {}, ValueError, "n must be non-negative, got -3"),
    ((GOOD, -(10**30), 1), {}, ValueError, f"n must be non-negative, got {-(10**30)}"),
    ((GOOD, 2**61, 1), {}, ValueError, TOO_LARGE.format(2**61, "(1, 3)")),
    ((GOOD, 10**30, 1), {}, ValueError, TOO_LARGE.format(10**30, "(1, 3)")),
    # 4n+1 block rows fit 64 bits, B's order (4n+1)M does not
    ((np.ones((4, 4)), 2**59, 0), {}, ValueError, TOO_LARGE.format(2**59, "(4, 4)")),
    # B's order fits 64 bits, its entries do not
    ((np.ones((2, 2)), 2**59, 0), {}, ValueError, TOO_LARGE.format(2**59, "(2, 2)")),
    # k
    ((GOOD, 1, 2.5), {}, TypeError, "k must be an integer, not float"),
    ((GOOD, 1, False), {}, TypeError, "k must be an integer, not bool"),
    ((GOOD, 1, -2), {}, ValueError, "k must be non-negative, got -2"),
    ((GOOD, 1, -(10**40)), {}, ValueError, f"k must be non-negative, got {-(10**40)}"),
    # keyword options
    ((GOOD, 1, 1), {"format": "coo"}, ValueError, "format must be 'csc', 'csr' or 'bsr', not 'coo'"),
    ((GOOD, 1, 1), {"format": "CSC"}, ValueError, "format must be 'csc', 'csr' or 'bsr', not 'CSC'"),
    ((GOOD, 1, 1), {"format": None}, ValueError, "format must be 'csc', 'csr' or 'bsr', not None"),
    ((GOOD, 1, 1), {"workers": 0}, ValueError, "workers must be a positive integer or -1 (every core), got 0"),
    ((GOOD, 1, 1), {"workers": -2}, ValueError, "workers must be a positive integer or -1 (every core), got -2"),
    ((GOOD, 1, 1), {"workers": 2.0}, TypeError, "workers must be an integer or None, not float"),
    ((GOOD, 1, 1), {"workers": True}, TypeError, "workers must be an integer or None, not bool"),
    # several wrong: the first check decides
    ((np.array([[object()]]), -1, -1), {}, TypeError, "A's dtype object " + DTYPE_TEXT),
    ((np.ones((2, 4)), 1.5, -1), {}, ValueError,
     SPLIT.format("(2, 4)") + "its 4 columns are an even multiple of its 2 rows, so there is no central block A_0"),
    ((GOOD, 1.5, 1.5), {}, TypeError, "n must be an integer, not float"),
    ((GOOD, -1, 1.5), {}, ValueError, "n must be non-negative, got -1"),
    ((GOOD, 2**62, -1), {}, ValueError, "k must be non-negative, got -1"),
    ((GOOD, 2**62, 1.5), {}, TypeError, "k must be an integer, not float"),
    ((np.ones(3), 1, 1), {"format": "coo"}, ValueError, "format must be 'csc', 'csr' or 'bsr', not 'coo'"),
    ((None, 1, 1), {"workers": 0}, ValueError, "workers must be a positive integer or -1 (every core), got 0"),
]


@pytest.mark.parametrize("args, kwargs, error, message", CASES)
def test_error_type_and_message(args, kwargs, error, message):
    with pytest.raises(Exception) as raised:
        bandtile(*args, **kwargs)
    assert raised.type is error
    assert str(raised.value) == message


def test_malformed_row_indices_are_refused_before_reading():
    A = sp.csc_matrix(np.ones((1, 3)))
    A.indices = np.array([0, 5, 0], dtype=A.indices.dtype)
    with pytest.raises(ValueError, match=re.escape("A is malformed: its indptr, indices or data do not fit its shape (1, 3)")):
        bandtile(A, 1, 1)


def test_an_error_leaves_the_next_call_exact():
    with pytest.raises(ValueError):
        bandtile(GOOD, -1, 0)
    assert_defined(bandtile(GOOD, 2, 1), GOOD, 2, 1)
