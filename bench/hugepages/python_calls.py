"""Each call's wall time in seconds, one a line, for run.sh.

    python_calls.py FRONT M p n calls

FRONT: python (bandtile.bandtile), python-own (the same with NumPy's own
huge-page advice on its large arrays turned off, so that only bandtile's
remains), petsc (bandtile.petsc.bandtile, createMat on one rank). A is full real
M x (2p+1)M, k = p."""
import importlib
import sys
import time

import numpy as np

import bandtile


def main():
    front, M, p, n, calls = sys.argv[1], *map(int, sys.argv[2:6])
    A = 1.0 + np.arange(M * (2 * p + 1) * M, dtype=np.float64).reshape(M, -1, order="F") % 97
    if front == "python-own":
        np.core.multiarray._set_madvise_hugepage(False)
    if front == "petsc":
        petsc = importlib.import_module("bandtile.petsc")
        make = lambda: petsc.bandtile(A, n, p)  # noqa: E731
        free = lambda B: B.destroy()  # noqa: E731
    else:
        make = lambda: bandtile.bandtile(A, n, p)  # noqa: E731
        free = lambda B: None  # noqa: E731
    for _ in range(calls):
        start = time.perf_counter()
        B = make()
        free(B)
        del B  # freed inside the time, and never two B at once
        print(f"{time.perf_counter() - start:.6f}")


if __name__ == "__main__":
    main()
