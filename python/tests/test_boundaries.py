"""What crosses into bandtile from the caller: malformed storage in every
sparse format, refused before any conversion reads it (each call in a child
process, so that a crash fails its own test); n and k read by __index__
whatever else they carry; an __index__ that changes A."""

from pathlib import Path

import numpy as np
import pytest
import scipy.sparse as sp

import child
from bandtile import bandtile
from conftest import MALFORMED, assert_defined

TABLE = Path(__file__).resolve().parents[2] / "tests" / "fixtures" / "malformed_storage.tsv"


def storage_cases():
    """the shared table of compressed columns: name -> (rows, cols, starts,
    row indices, whether malformed)"""
    cases = {}
    for line in TABLE.read_text().splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        name, rows, cols, starts, indices, verdict = line.split("\t")
        numbers = [[int(v) for v in field.split(",")] if field else [] for field in (starts, indices)]
        cases[name] = (int(rows), int(cols), *numbers, verdict == "malformed")
    return cases


STORAGE = storage_cases()


def compressed(kind, shape, starts, indices, index_dtype, block=(1, 1)):
    """source making A of kind csc, csr or bsr with exactly these arrays
    (set after construction: SciPy's constructors would prune or refuse
    them), values 1, 2, 3, ... one per stored position"""
    values = f"np.arange(1.0, {len(indices) + 1})"
    if kind == "bsr":
        R, C = block
        values = f"{values}[:, None, None] * np.ones(({R}, {C}))"
        make = f"sp.bsr_array({(shape[0] * R, shape[1] * C)}, blocksize={block})"
    else:
        make = f"sp.{kind}_array({shape})"
    return f"""
A = {make}
A.indptr = np.array({starts}, dtype=np.{index_dtype})
A.indices = np.array({indices}, dtype=np.{index_dtype})
A.data = {values}
"""


def expanded(starts, indices):
    """(columns, rows) of the entries of compressed columns that can be
    listed at all, or None: starts from 0, never falling, within the rows"""
    if not starts or starts[0] != 0 or np.any(np.diff(starts) < 0) or starts[-1] > len(indices):
        return None
    return np.repeat(np.arange(len(starts) - 1), np.diff(starts)).tolist(), indices[:starts[-1]]


def coordinates(shape, row, col):
    """source making a COO A with exactly these rows and columns"""
    return f"""
A = sp.coo_array({shape})
A.row, A.col = np.array({row}, dtype=np.int64), np.array({col}, dtype=np.int64)
A.data = np.arange(1.0, {len(row) + 1})
"""


def readings():
    """every reading of every table case: (id, A's source, A's shape, malformed)"""
    found = []
    for name, (rows, cols, starts, indices, bad) in STORAGE.items():
        for dtype in ("int32", "int64"):
            found.append((f"csc-{dtype}-{name}", compressed("csc", (rows, cols), starts, indices, dtype), (rows, cols), bad))
        # the same arrays as row starts and column indices: the transpose's shape
        found.append((f"csr-{name}", compressed("csr", (cols, rows), starts, indices, "int32"), (cols, rows), bad))
        for block in ((1, 1), (2, 6)):
            shape = (cols * block[0], rows * block[1])
            source = compressed("bsr", (cols, rows), starts, indices, "int32", block)
            found.append((f"bsr{block[0]}x{block[1]}-{name}", source, shape, bad))
        entries = expanded(starts, indices)
        if entries is not None:
            columns, row_indices = entries
            found.append((f"coo-{name}", coordinates((rows, cols), row_indices, columns), (rows, cols), bad))
            found.append((f"coo-transposed-{name}", coordinates((cols, rows), columns, row_indices), (cols, rows), bad))
    return found


def assert_outcome(got, source, shape, malformed):
    """a malformed A refused with the package's error naming its shape; a
    well-formed one gives what its dense twin gives: B as defined, or the
    same error"""
    if malformed:
        assert got[0] == "raised", got
        assert got[1:] == (ValueError, MALFORMED.format(shape))
        return
    scope = {"np": np, "sp": sp}
    exec(source, scope)
    A = scope["A"]
    if A.format in ("csc", "csr", "bsr"):
        A.prune()  # slack beyond the stored count, which SciPy's own conversions misread
    try:
        twin = ("returned", bandtile(A.toarray(), 1, 1))
    except ValueError as e:
        twin = ("raised", ValueError, str(e))
    assert got[0] == twin[0], got
    if twin[0] == "raised":
        assert got[1:] == twin[1:]
    else:
        assert_defined(got[1], A, 1, 1)


@pytest.mark.parametrize("source, shape, malformed", [r[1:] for r in readings()], ids=[r[0] for r in readings()])
def test_shared_storage_table(source, shape, malformed):
    assert_outcome(child.outcome(source), source, shape, malformed)


def test_shared_table_has_both_verdicts():
    verdicts = [case[-1] for case in STORAGE.values()]
    assert any(verdicts) and not all(verdicts)


OTHER_FORMATS = {
    "dia valid": ("A = sp.dia_array((np.arange(1.0, 7.0).reshape(2, 3), [0, 1]), shape=(1, 3))", False),
    "dia diagonals far outside": (
        "A = sp.dia_array((np.arange(1.0, 7.0).reshape(2, 3), [0, 1]), shape=(1, 3))\n"
        "A.offsets = np.array([2**62, -2**62])", False),
    "dia offsets not integers": (
        "A = sp.dia_array((np.ones((2, 3)), [0, 1]), shape=(1, 3))\nA.offsets = np.array([0.0, 1.0])", True),
    "dia fewer offsets than diagonals": (
        "A = sp.dia_array((np.ones((2, 3)), [0, 1]), shape=(1, 3))\nA.offsets = np.array([0])", True),
    "dia data not 2-D": (
        "A = sp.dia_array((np.ones((1, 3)), [0]), shape=(1, 3))\nA.data = np.ones(3)", True),
    "lil valid": ("A = sp.lil_array(np.array([[1.0, 0.0, 2.0]]))", False),
    "lil index equal to the dimension": ("A = sp.lil_array((1, 3))\nA.rows[0] = [3]\nA.data[0] = [1.0]", True),
    "lil index far beyond": ("A = sp.lil_array((1, 3))\nA.rows[0] = [10**8]\nA.data[0] = [1.0]", True),
    "lil negative index": ("A = sp.lil_array((1, 3))\nA.rows[0] = [-1]\nA.data[0] = [1.0]", True),
    "lil index not an integer": ("A = sp.lil_array((1, 3))\nA.rows[0] = [0.5]\nA.data[0] = [1.0]", True),
    "lil more indices than values": ("A = sp.lil_array((1, 3))\nA.rows[0] = [0, 1]\nA.data[0] = [1.0]", True),
    "dok valid": ("A = sp.dok_array(np.array([[0.0, 3.0, 4.0]]))", False),
    "dok key far beyond": ("A = sp.dok_array((1, 3))\ndict.__setitem__(A, (0, 10**8), 1.0)", True),
    "dok negative key": ("A = sp.dok_array((1, 3))\ndict.__setitem__(A, (0, -1), 1.0)", True),
    "dok key not a pair": ("A = sp.dok_array((1, 3))\nA[0, 0] = 1.0\ndict.__setitem__(A, 5, 1.0)", True),
}


@pytest.mark.parametrize("case", list(OTHER_FORMATS))
def test_dia_lil_dok_storage(case):
    source, malformed = OTHER_FORMATS[case]
    assert_outcome(child.outcome(source), source, (1, 3), malformed)


# the reproducers of malformed storage that crashed in SciPy's own
# conversions or returned a B
REPRODUCERS = {
    "csr column index far beyond": (
        "A = sp.csr_array((np.ones(1), np.array([50000000], np.int32), np.array([0, 1], np.int32)), shape=(1, 3))"),
    "csr negative column index": (
        "A = sp.csr_array((np.ones(1), np.array([-1], np.int32), np.array([0, 1], np.int32)), shape=(1, 3))"),
    "bsr block column beyond its shape": (
        "A = sp.bsr_array((np.ones((1, 1, 1)), np.array([40], np.int32), np.array([0, 1], np.int32)), shape=(1, 3))"),
    "bsr block column far beyond": (
        "A = sp.bsr_array((np.ones((1, 1, 1)), np.array([10**8], np.int32), np.array([0, 1], np.int32)), shape=(1, 3))"),
    "coo column far beyond": ("A = sp.coo_array(np.ones((1, 3)))\nA.col[0] = 10**8"),
    "coo negative column": ("A = sp.coo_array(np.ones((1, 3)))\nA.col[0] = -1"),
    "csc start far beyond": (
        "A = sp.csc_array((np.ones(3), np.zeros(3, np.int32), np.array([0, 10**7, 2, 3], np.int32)), shape=(1, 3))"),
    "csc falling starts": (
        "A = sp.csc_array((np.ones(3), np.zeros(3, np.int32), np.array([0, 3, 2, 3], np.int32)), shape=(1, 3))"),
}


@pytest.mark.parametrize("case", list(REPRODUCERS))
def test_reproducers_are_refused(case):
    got = child.outcome(REPRODUCERS[case])
    assert got == ("raised", ValueError, MALFORMED.format((1, 3)))


# a sparse matrix of a format SciPy does not know, as a subclass may define
# one: all it gives is its own COO
UNKNOWN_FORMAT = """
class UnknownFormat(sp.spmatrix):
    format = "xyz"

    def __init__(self, coo):
        super().__init__()
        self._coo, self._shape, self.dtype = coo, coo.shape, coo.dtype

    def tocoo(self, copy=False):
        return self._coo

"""


@pytest.mark.parametrize("change, malformed", [("", False), ("coo.col[1] = 10**8", True), ("coo.row[0] = -1", True)])
def test_unknown_format_checked_through_its_coo(change, malformed):
    source = "coo = sp.coo_matrix(np.array([[1.0, 0.0, 2.0]]))\n" + change
    got = child.outcome(UNKNOWN_FORMAT + source + "\nA = UnknownFormat(coo)")
    assert_outcome(got, source + "\nA = coo", (1, 3), malformed)


A_ROW = np.arange(1.0, 4.0).reshape(1, 3)


def odd(**attributes):
    """an integer of another array library: __index__ gives 1, and the
    class carries `attributes` too"""
    return type("Odd", (), {"__index__": lambda self: 1, **attributes})()


def raising_dtype(self):
    raise RuntimeError("no dtype here")


INTEGERS = {
    "a string dtype": odd(dtype="int64"),
    "a dtype of another kind of object": odd(dtype=object()),
    "a dtype that raises": odd(dtype=property(raising_dtype)),
    "a NumPy integer dtype": odd(dtype=np.dtype(np.int64)),
    "a 0-d integer array": np.array(1, dtype=np.int16),
}


@pytest.mark.parametrize("case", list(INTEGERS))
@pytest.mark.parametrize("position", ["n", "k"])
def test_integers_by_index_whatever_they_carry(case, position):
    n, k = (INTEGERS[case], 1) if position == "n" else (1, INTEGERS[case])
    assert_defined(bandtile(A_ROW, n, k), A_ROW, 1, 1)


@pytest.mark.parametrize("position", ["n", "k"])
def test_an_integer_of_numpy_bool_dtype_is_refused(position):
    n, k = (odd(dtype=np.dtype(bool)), 1) if position == "n" else (1, odd(dtype=np.dtype(bool)))
    with pytest.raises(TypeError) as raised:
        bandtile(A_ROW, n, k)
    assert str(raised.value) == f"{position} must be an integer, not Odd"


class Refusing:
    """an __index__ that fails with an error of its own"""

    def __index__(self):
        raise ZeroDivisionError("no count here")


# the error of a failing __index__ comes where its argument's check does
INDEX_ERROR_ORDER = [
    ((A_ROW, Refusing(), 1), ZeroDivisionError, "no count here"),
    ((A_ROW, 1, Refusing()), ZeroDivisionError, "no count here"),
    ((A_ROW, Refusing(), 1.5), ZeroDivisionError, "no count here"),
    ((A_ROW, -1, Refusing()), ValueError, "n must be non-negative, got -1"),
    ((A_ROW, 1.5, Refusing()), TypeError, "n must be an integer, not float"),
    ((np.ones((2, 4)), Refusing(), 1), ValueError,
     "A of shape (2, 4) does not split into square blocks A_-p .. A_p: its 4 columns are an even multiple of its "
     "2 rows, so there is no central block A_0"),
]


@pytest.mark.parametrize("args, error, message", INDEX_ERROR_ORDER)
def test_a_failing_index_in_the_order_of_the_checks(args, error, message):
    with pytest.raises(Exception) as raised:
        bandtile(*args)
    assert raised.type is error and str(raised.value) == message


# (format, A's change, whether the changed A is malformed)
MUTATIONS = [
    ("csc", "A.indices[1] = 10**8", True),
    ("csc", "A.indices[0] = -1", True),
    ("csc", "A.indptr[-1] = 10**6", True),
    ("csc", "A.data[0] = 99.0", False),
    ("csr", "A.indices[1] = 10**8", True),
    ("csr", "A.indptr[1] = 10**6", True),
    ("csr", "A.data[0] = 99.0", False),
    ("coo", "A.col[1] = 10**8", True),
    ("coo", "A.row[0] = 1", False),
]


@pytest.mark.parametrize("fmt, change, malformed", MUTATIONS)
@pytest.mark.parametrize("position", ["n", "k"])
@pytest.mark.parametrize("out", ["csc", "csr"])
def test_an_index_that_changes_A(fmt, change, malformed, position, out):
    """B is that of A as it was read, or of the changed A if it was checked
    after; a changed A that is malformed is refused; never a crash"""
    made = f"A = sp.{fmt}_array(np.arange(1.0, 13.0).reshape(2, 6))"
    setup = made + f"""
class Changing:
    def __index__(self):
        {change}
        return 1
"""
    n, k = ("Changing()", "1") if position == "n" else ("1", "Changing()")
    got = child.outcome(setup, call=f"bandtile(A, {n}, {k}, format={out!r})")
    scope = {"np": np, "sp": sp}
    exec(made, scope)
    before = scope["A"].copy()
    exec(change, scope)
    if got[0] == "raised":
        assert malformed and got[1:] == (ValueError, MALFORMED.format((2, 6)))
        return
    B = got[1]
    try:
        assert_defined(B, before, 1, 1)
    except AssertionError:
        assert not malformed
        assert_defined(B, scope["A"], 1, 1)
