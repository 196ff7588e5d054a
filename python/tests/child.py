"""Calls that may crash, run in a child Python process: a crash (or a
sanitizer's report) fails the test that made it, not the whole run. The
child inherits the environment, so a preloaded sanitizer runtime watches it
too."""

import pickle
import subprocess
import sys
import textwrap

PRELUDE = """\
import pickle, sys
import numpy as np
import scipy.sparse as sp
from bandtile import bandtile
"""

REPORT = """
try:
    outcome = ("returned", {call})
except Exception as e:
    outcome = ("raised", type(e), str(e))
sys.stdout.buffer.write(pickle.dumps(outcome))
"""


def run(source, timeout=120):
    """the unpickled object `source` writes to stdout, run after PRELUDE in
    a child; an assertion error with its stderr if the child dies"""
    code = PRELUDE + textwrap.dedent(source)
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, timeout=timeout)
    assert done.returncode == 0, f"the child exited with {done.returncode}:\n{done.stderr.decode(errors='replace')}"
    return pickle.loads(done.stdout)


def outcome(setup, call="bandtile(A, 1, 1)"):
    """("returned", B) or ("raised", exception type, message) of `call`,
    after `setup` (which makes A), in a child"""
    return run(textwrap.dedent(setup) + REPORT.format(call=call))
