"""Checks every test of B makes: its structure as SciPy keeps a canonical
compressed matrix, and its entries against the reference."""

import numpy as np
import pytest

import reference

# the error of a sparse A whose index arrays do not fit its shape
MALFORMED = "A is malformed: its indptr, indices or data do not fit its shape {}"


def positions(B):
    """rows and columns of B's stored entries, read from its own arrays"""
    majors = np.repeat(np.arange(len(B.indptr) - 1), np.diff(B.indptr))
    return (B.indices, majors) if B.format == "csc" else (majors, B.indices)


def assert_canonical(B):
    """indptr from 0 to the entry count, never falling; indices in range,
    strictly rising in each column (row); no slack; the flags set"""
    indptr, indices, data = B.indptr, B.indices, B.data
    assert indptr.dtype == indices.dtype and indices.dtype in (np.int32, np.int64)
    assert indptr.ndim == indices.ndim == data.ndim == 1
    assert len(indptr) == B.shape[1 if B.format == "csc" else 0] + 1
    assert indptr[0] == 0 and indptr[-1] == len(indices) == len(data)
    assert np.all(np.diff(indptr) >= 0)
    minor = B.shape[0 if B.format == "csc" else 1]
    assert len(indices) == 0 or (indices.min() >= 0 and indices.max() < minor)
    majors = np.repeat(np.arange(len(indptr) - 1), np.diff(indptr))
    assert np.all(np.diff(indices)[majors[1:] == majors[:-1]] > 0)
    assert B.has_sorted_indices and B.has_canonical_format


def assert_defined(B, A, n, k):
    """B is canonical and holds exactly what the definition stores, value
    for value (bit for bit), zeros included"""
    assert_canonical(B)
    values, stored = reference.stored_entries(A)
    expected, expected_stored = reference.banded(values.astype(B.dtype), stored, n, k)
    assert B.shape == expected.shape
    rows, cols = positions(B)
    got_stored = np.zeros(B.shape, dtype=bool)
    got_stored[rows, cols] = True
    assert np.array_equal(got_stored, expected_stored)
    got = np.zeros(B.shape, dtype=B.dtype)
    got[rows, cols] = B.data
    assert np.array_equal(got.view(np.uint8), expected.view(np.uint8))


@pytest.fixture
def rng():
    return np.random.default_rng(20261222)
