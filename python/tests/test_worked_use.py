"""What the pages show a Python block printing: every ```python block of the
README and of docs/ that a ```text block follows (with prose but no code
between them) prints exactly that text, run as written in a child process
with the installed package. The worked use of docs/python.md (a
block-tridiagonal system built by bandtile beside the Kronecker sum it
replaces) is one; its B is also held to the reference's. And B's size as
the README gives it: its entries, and its arrays' bytes, from A's blocks
alone."""

import importlib.util
import pathlib
import re
import subprocess
import sys

import numpy as np
import pytest
import scipy.sparse as sp

import reference
from bandtile import bandtile
from conftest import assert_defined

ROOT = pathlib.Path(__file__).resolve().parents[2]
PAGES = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]
# a fenced block's lines: none of them a fence
LINES = r"((?:(?!```)[^\n]*\n)*)"
PRINTS = re.compile(rf"^```python\n{LINES}```\n[^`]*^```text\n{LINES}```$", re.M)
# the python page's worked use: its section's first block and what it prints
WORKED = re.compile(r"^## A worked use(?:.|\n)*?" + PRINTS.pattern, re.M)

SHOWN = [
    pytest.param(match.group(1), match.group(2), id=f"{page.relative_to(ROOT)}:{number}")
    for page in PAGES
    for number, match in enumerate(PRINTS.finditer(page.read_text()), start=1)
]
# the pattern must keep finding the worked use, at least
assert any(param.id.startswith("docs/python.md") for param in SHOWN)

# bandtile.petsc is built where petsc4py is found
PETSC_MISSING = importlib.util.find_spec("petsc4py") is None or importlib.util.find_spec("bandtile._petsc") is None


def worked_use():
    found = WORKED.search((ROOT / "docs" / "python.md").read_text())
    assert found, "docs/python.md has no worked use with its output"
    return found.group(1)


@pytest.mark.parametrize("code, printed", SHOWN)
def test_block_prints_what_the_page_shows(code, printed, tmp_path):
    if "bandtile.petsc" in code and PETSC_MISSING:
        pytest.skip("needs bandtile.petsc")
    # from a folder of its own, so that the tree's python/bandtile is not imported
    done = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout == printed


def test_worked_use_builds_the_defined_b():
    names = {}
    exec(compile(worked_use(), "docs/python.md", "exec"), names)
    assert_defined(names["B"], names["A"], names["n"], 1)


def block_stores(A):
    """whether each of A's blocks A_{-p} .. A_{p} stores an entry"""
    _, stored = reference.stored_entries(A)
    M = A.shape[0]
    return [stored[:, j:j + M].any() for j in range(0, A.shape[1], M)]


def blocks_count(A, n, k):
    """B's stored blocks: a block diagonal d holds 4n+1-|d| copies of A_d
    where A_d stores an entry"""
    stores = block_stores(A)
    p = (len(stores) - 1) // 2
    K, L = min(p, k, 4 * n), 4 * n + 1
    return sum(L - abs(d) for d in range(-K, K + 1) if stores[d + p])


def dense(M, p, dtype, rng):
    a = rng.standard_normal((M, (2 * p + 1) * M))
    return (a + 1j * rng.standard_normal(a.shape)).astype(dtype) if np.dtype(dtype).kind == "c" else a.astype(dtype)


def sparse_with_an_empty_block(M, p, dtype, rng):
    a = dense(M, p, dtype, rng)
    a[rng.random(a.shape) < 0.5] = 0
    a[:, :M] = 0  # A_{-p} stores nothing
    return sp.csc_array(a)


SIZES = [
    # name, A's maker, M, p, n, k, dtype
    ("dense_float64", dense, 3, 1, 2, 1, np.float64),
    ("dense_complex128_k_beyond_4n", dense, 2, 3, 0, 5, np.complex128),
    ("dense_float32_k_below_p", dense, 2, 2, 1, 1, np.float32),
    ("sparse_complex64_empty_block", sparse_with_an_empty_block, 3, 1, 3, 1, np.complex64),
]


@pytest.mark.parametrize("fmt", ["csc", "csr", "bsr"])
@pytest.mark.parametrize("name, make, M, p, n, k, dtype", SIZES, ids=[s[0] for s in SIZES])
def test_size_of_b(name, make, M, p, n, k, dtype, fmt, rng):
    A = make(M, p, dtype, rng)
    B = bandtile(A, n, k, format=fmt)
    L = 4 * n + 1
    D = L * M
    value = np.dtype(dtype).itemsize
    index = B.indices.itemsize
    assert index == 4  # B's order and entries fit 32 bits
    held = B.data.nbytes + B.indices.nbytes + B.indptr.nbytes
    if fmt == "bsr":
        blocks = blocks_count(A, n, k)
        assert len(B.indices) == blocks
        assert held == value * M * M * blocks + index * blocks + index * (L + 1)
    else:
        entries = reference.entry_count(reference.stored_entries(A)[1], n, k)
        assert B.nnz == entries
        assert held == value * entries + index * entries + index * (D + 1)
