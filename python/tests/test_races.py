"""Another thread changing A's index arrays while B is built (the GIL is
released for the fill): each B that comes back is the right one or at least
one whose indices lie within its shape, or the call refuses A; the process
never crashes. A bounded loop in a child process, so that a crash (or a
sanitizer's report) fails the test rather than the run."""

import importlib.util

import pytest

import child
from conftest import MALFORMED

A_CHANGED = "bandtile: A changed while it was read (it must not change during a call)"
M, N = 120, 360

# makes A and a thread that changes one of its index arrays while `stop`
# is clear; `right` is what an unchanged A gives
SETUP = f"""
import threading
A = sp.random({M}, {N}, density=0.08, format="{{fmt}}", random_state=5, dtype=np.float64)
ptr, ind = A.indptr, A.indices
majors = len(ptr) - 1
stop = threading.Event()

def change():
    while not stop.is_set():
        {{change}}

right = build()
changer = threading.Thread(target=change)
changer.start()
outcomes = []
try:
    for _ in range({{rounds}}):
        try:
            outcomes.append(judge(build()))
        except {{errors}} as e:
            outcomes.append((type(e).__name__, str(e)))
finally:
    stop.set()
    changer.join()
"""

# B's arrays as SciPy keeps them: the right ones, or in B's shape (of
# BSR, in its grid of blocks)
JUDGE_SCIPY = """
def build():
    return bandtile(A, {n}, 1, format="{out}", workers=1)

def judge(B):
    if all(np.array_equal(getattr(B, a), getattr(right, a)) for a in ("data", "indices", "indptr")):
        return "right"
    R = B.blocksize[0] if B.format == "bsr" else 1
    D, p, i = B.shape[0] // R, B.indptr, B.indices
    inside = (len(p) == D + 1 and p[0] == 0 and p[-1] == len(i) == len(B.data) and np.all(np.diff(p) >= 0)
              and (len(i) == 0 or (i.min() >= 0 and i.max() < D)))
    return "wrong but in its shape" if inside else "outside its shape"
"""

# the same of this rank's rows of a PETSc Mat (one rank)
JUDGE_PETSC = """
import bandtile.petsc

def build():
    return bandtile.petsc.bandtile(A, {n}, 1, workers=1)

def arrays(B):
    return B.getValuesCSR()

def judge(B):
    got, expected = arrays(B), arrays(right)
    if all(np.array_equal(g, e) for g, e in zip(got, expected)):
        return "right"
    D = B.getSize()[0]
    p, i, v = got
    inside = (len(p) == D + 1 and p[0] == 0 and p[-1] == len(i) == len(v) and np.all(np.diff(p) >= 0)
              and (len(i) == 0 or (i.min() >= 0 and i.max() < D)))
    return "wrong but in its shape" if inside else "outside its shape"
"""

# the changes another thread makes, each undone at once
CHANGES = {
    # the starts past column (row) M shifted by one: the counts and the extents disagree
    "starts shifted": "ptr[majors // 3 + 1:] += 1; ptr[majors // 3 + 1:] -= 1",
    # one index toggled beyond every dimension
    "index toggled far beyond": "keep = ind[5]; ind[5] = 10**8; ind[5] = keep",
    "index toggled negative": "keep = ind[7]; ind[7] = -1; ind[7] = keep",
}


def allowed(outcome):
    """whether an outcome is one a changed A may give"""
    return outcome in ("right", "wrong but in its shape", ("RuntimeError", A_CHANGED),
                       ("ValueError", MALFORMED.format((M, N))))


def race(judge, fmt, change, rounds, errors="(RuntimeError, ValueError)", ok=allowed):
    """the outcomes of `rounds` calls while A changes, each one `ok`"""
    source = judge + SETUP.format(fmt=fmt, change=change, rounds=rounds, errors=errors)
    outcomes = child.run(source + "\nsys.stdout.buffer.write(pickle.dumps(outcomes))")
    assert len(outcomes) == rounds
    assert all(ok(o) for o in outcomes), [o for o in outcomes if not ok(o)]


@pytest.mark.parametrize("change", list(CHANGES))
@pytest.mark.parametrize("fmt", ["csc", "csr"])
@pytest.mark.parametrize("out", ["csc", "csr", "bsr"])
def test_a_changing_A_never_crashes_the_fill(change, fmt, out):
    race(JUDGE_SCIPY.format(n=60, out=out), fmt, CHANGES[change], rounds=25)


# bandtile.petsc is built where petsc4py is found
PETSC_MISSING = importlib.util.find_spec("petsc4py") is None or importlib.util.find_spec("bandtile._petsc") is None


def petsc_allowed(outcome):
    """a PETSc error, the same on every rank, is how the checks there refuse
    an A changed before them: its check, its own words for a changed A, or
    the fill's, whose strip is made again after B is created"""
    refusals = (A_CHANGED, "A's column starts or row indices are out of range", "A's rows changed since")
    return allowed(outcome) or outcome[0] == "Error" and any(r in outcome[1] for r in refusals)


@pytest.mark.skipif(PETSC_MISSING, reason="needs bandtile.petsc")
@pytest.mark.parametrize("change", list(CHANGES))
@pytest.mark.parametrize("fmt", ["csc", "csr"])
def test_a_changing_A_never_crashes_bandtile_petsc(change, fmt):
    race(JUDGE_PETSC.format(n=60), fmt, CHANGES[change], rounds=20,
         errors="(RuntimeError, ValueError, bandtile.petsc.Error)", ok=petsc_allowed)
