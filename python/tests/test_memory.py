"""Out of memory: NumPy's own MemoryError when B's arrays cannot be had,
bandtile's when its working arrays cannot; either way nothing is left
behind and the next call is exact. Each case runs in a child process whose
address space is capped just above what it holds."""

import json
import os
import subprocess
import sys
import textwrap

import pytest

CHILD = textwrap.dedent(
    """
    import json, resource, sys
    import numpy as np, scipy.sparse as sp
    from bandtile import bandtile

    def address_space():
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith("VmSize:"):
                    return int(line.split()[1]) * 1024

    case, budget = sys.argv[1], int(sys.argv[2])
    if case == "B":
        # B of 25,000,001 entries: 200 MB of values, 100 MB each of indices and indptr
        A, n, format = sp.csc_matrix(np.ones((1, 1))), 6_250_000, "csc"
    else:
        # B's rows from a sparse A: 64 MB of working arrays before B exists
        A, n, format = sp.identity(2_000_000, format="csc"), 0, "csr"
    small = np.arange(1.0, 13.0).reshape(2, 6)
    first = bandtile(small, 2, 1)
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    base = address_space()
    resource.setrlimit(resource.RLIMIT_AS, (base + budget, hard))
    try:
        bandtile(A, n, 0, format=format, workers=1)
        raised = None
    except MemoryError as error:
        raised = str(error)
    left = address_space() - base
    resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    again = bandtile(small, 2, 1)
    same = all(np.array_equal(getattr(first, a), getattr(again, a)) for a in ("data", "indices", "indptr"))
    print(json.dumps({"raised": raised, "left": left, "same": same}))
    """
)

MB = 2**20


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="needs Linux's /proc and RLIMIT_AS")
@pytest.mark.parametrize(
    "case, budget, message",
    [
        # NumPy's own error, for the array that did not fit
        ("B", 100 * MB, "Unable to allocate 191. MiB for an array with shape (25000001,) and data type float64"),
        ("B", 250 * MB, "Unable to allocate 95.4 MiB for an array with shape (25000001,) and data type int32"),
        ("B", 350 * MB, "Unable to allocate 95.4 MiB for an array with shape (25000002,) and data type int32"),
        ("working", 8 * MB, "out of memory in bandtile's own working arrays while building B"),
    ],
)
def test_out_of_memory_leaves_nothing_behind(case, budget, message):
    # one malloc arena: another thread's first allocation would otherwise
    # reserve 64 MB of address space that is nobody's leak
    env = dict(os.environ, MALLOC_ARENA_MAX="1")
    run = subprocess.run([sys.executable, "-c", CHILD, case, str(budget)], capture_output=True, text=True,
                         timeout=120, env=env)
    assert run.returncode == 0, run.stderr
    result = json.loads(run.stdout)
    assert result["raised"] == message
    assert result["left"] < 4 * MB
    assert result["same"]
