"""bandtile for Python against what SciPy users write today, on the same B.

Every time is a median of interleaved repetitions in one run, reported as a
ratio against the floor measured in the same run: NumPy arrays of B's exact
sizes (values, int32 indices and indptr), allocated and written once by one
thread, wrapped in a csc_array without a copy. The idioms:

  kron    sum over the block diagonals d of kron(diags(ones, d), A_d), CSC
  bmat    bmat of the L x L grid of blocks (None off the band), CSC
  diags   diags of the 2K+1 scalar diagonals (scalar blocks only), CSC
  coo     coo_array((values, (rows, cols))).tocsc() from triplets built
          beforehand (their building not timed)

Each idiom's B is checked once against bandtile's (same shape, entries and
values). Peak memory: one call in a fresh process, the peak resident set
above the resident set just before the call, against the bytes of B.

  bench_bandtile.py OUT_DIR [REPS]     the whole run: OUT_DIR/bench_python.md,
                                       OUT_DIR/bench_python.dat
  bench_bandtile.py --peak CASE        one call, for the peak (prints JSON)

BANDTILE_BENCH_WORKERS sets bandtile's workers (default: None, the default
rule: every core for these sizes).
"""

import gc
import json
import os
import statistics
import subprocess
import sys
import time

import numpy as np
import scipy.sparse as sp

from bandtile import bandtile


def full_blocks(M, p, dtype=np.float64, seed=1):
    rng = np.random.default_rng(seed)
    A = rng.uniform(1.0, 2.0, size=(M, (2 * p + 1) * M))
    if np.dtype(dtype).kind == "c":
        A = A + 1j * rng.uniform(1.0, 2.0, size=A.shape)
    return A.astype(dtype)


def tridiagonal_blocks(M, p, seed=2):
    rng = np.random.default_rng(seed)
    blocks = [sp.diags([rng.uniform(1, 2, M - 1), rng.uniform(1, 2, M), rng.uniform(1, 2, M - 1)], [-1, 0, 1],
                       format="csc") for _ in range(2 * p + 1)]
    return sp.hstack(blocks, format="csc")


# name, A, p, n, k
CASES = {
    "full M=100 p=2 k=2 n=50": (lambda: full_blocks(100, 2), 2, 50, 2),
    "full complex M=100 p=2 k=2 n=50": (lambda: full_blocks(100, 2, np.complex128), 2, 50, 2),
    "full M=20 p=3 k=3 n=400": (lambda: full_blocks(20, 3), 3, 400, 3),
    "sparse tridiagonal M=1000 p=1 k=1 n=100": (lambda: tridiagonal_blocks(1000, 1), 1, 100, 1),
    "sparse tridiagonal M=1000 p=1 k=1 n=150": (lambda: tridiagonal_blocks(1000, 1), 1, 150, 1),
    "scalar M=1 p=3 k=3 n=250000": (lambda: full_blocks(1, 3), 3, 250000, 3),
}


def workers():
    value = os.environ.get("BANDTILE_BENCH_WORKERS", "")
    return int(value) if value else None


def block(A, p, d):
    """A_d, sparse"""
    M = A.shape[0]
    return sp.csc_matrix(A[:, (d + p) * M:(d + p + 1) * M])


def floor(E, D, dtype):
    data = np.empty(E, dtype=dtype)
    data.fill(1)
    indices = np.empty(E, dtype=np.int32)
    indices.fill(0)
    indptr = np.empty(D + 1, dtype=np.int32)
    indptr.fill(0)
    return sp.csc_array((data, indices, indptr), shape=(D, D))


def kron_sum(blocks, K, L):
    B = None
    for d in range(-K, K + 1):
        term = sp.kron(sp.diags(np.ones(L - abs(d)), d, shape=(L, L)), blocks[d], format="csc")
        B = term if B is None else B + term
    return B


def bmat_grid(blocks, K, L):
    grid = [[blocks[c - r] if abs(c - r) <= K else None for c in range(L)] for r in range(L)]
    return sp.bmat(grid, format="csc")


def diags_scalar(scalars, K, L):
    return sp.diags([np.full(L - abs(d), scalars[d]) for d in range(-K, K + 1)], list(range(-K, K + 1)),
                    shape=(L, L), format="csc")


def same_B(B, C):
    B, C = sp.csc_array(B), sp.csc_array(C)
    C.sort_indices()
    return B.shape == C.shape and B.nnz == C.nnz and np.array_equal(B.indptr, C.indptr) and \
        np.array_equal(B.indices, C.indices) and np.array_equal(B.data, C.data)


def run_case(name, reps):
    make, p, n, k = CASES[name]
    A = make()
    M = A.shape[0]
    K, L = min(p, k, 4 * n), 4 * n + 1
    B = bandtile(A, n, k, workers=workers())
    E, D, dtype = B.nnz, B.shape[0], B.dtype
    blocks = {d: block(A, p, d) for d in range(-K, K + 1)}
    methods = {
        "floor": lambda: floor(E, D, dtype),
        "bandtile": lambda: bandtile(A, n, k, workers=workers()),
        "bandtile 1 thread": lambda: bandtile(A, n, k, workers=1),
        "kron": lambda: kron_sum(blocks, K, L),
    }
    if L <= 2000:
        methods["bmat"] = lambda: bmat_grid(blocks, K, L)
    if M == 1:
        scalars = {d: A[0, d + p] for d in range(-K, K + 1)}
        methods["diags"] = lambda: diags_scalar(scalars, K, L)
    coo = B.tocoo()
    rows, cols, vals = coo.row.astype(np.int32), coo.col.astype(np.int32), coo.data.copy()
    del coo
    methods["coo"] = lambda: sp.coo_array((vals, (rows, cols)), shape=(D, D)).tocsc()

    checked = {m: same_B(B, f()) for m, f in methods.items() if m not in ("floor",)}
    del B
    times = {m: [] for m in methods}
    order = list(methods)
    for rep in range(reps):
        # rotated, so that no method always runs after the same one
        for m in order[rep % len(order):] + order[:rep % len(order)]:
            gc.collect()
            start = time.perf_counter()
            result = methods[m]()
            times[m].append(time.perf_counter() - start)
            del result
    medians = {m: statistics.median(t) for m, t in times.items()}
    return {"name": name, "entries": E, "medians": medians, "checked": checked}


def status(key):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(key):
                return int(line.split()[1]) * 1024


def peak(name):
    make, p, n, k = CASES[name]
    A = make()
    gc.collect()
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # the peak resident set starts again from now
    before = status("VmRSS:")
    B = bandtile(A, n, k, workers=workers())
    used = status("VmHWM:") - before
    nbytes = B.data.nbytes + B.indices.nbytes + B.indptr.nbytes
    print(json.dumps({"peak": used, "bytes": nbytes}))


def main():
    if sys.argv[1] == "--peak":
        peak(sys.argv[2])
        return
    out = sys.argv[1]
    reps = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    os.makedirs(out, exist_ok=True)
    rows, dat = [], []
    for name in CASES:
        r = run_case(name, reps)
        child = subprocess.run([sys.executable, __file__, "--peak", name], capture_output=True, text=True,
                               check=True)
        mem = json.loads(child.stdout)
        t = r["medians"]
        f = t["floor"]
        ratio = lambda m: f"{t[m] / t['bandtile']:.1f}x" if m in t else "—"
        line = (f"| {name} | {r['entries']:,} | {1e3 * f:.1f} | {t['bandtile'] / f:.3f} | "
                f"{t['bandtile 1 thread'] / f:.2f} | {ratio('kron')} | {ratio('bmat')} | {ratio('diags')} | "
                f"{ratio('coo')} | {mem['peak'] / mem['bytes']:.3f} |")
        rows.append(line)
        print(line, "checked:", r["checked"], flush=True)
        dat.append((name, r["entries"], t))
    header = ("| case | entries of B | floor (ms) | bandtile / floor | 1 thread / floor | kron / bandtile | "
              "bmat / bandtile | diags / bandtile | coo / bandtile | peak / B |\n"
              "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    with open(os.path.join(out, "bench_python.md"), "w") as f:
        f.write(header + "\n" + "\n".join(rows) + "\n")
    with open(os.path.join(out, "bench_python.dat"), "w") as f:
        f.write("# case entries floor bandtile bandtile_1 kron bmat diags coo (seconds; nan = not run)\n")
        for i, (name, E, t) in enumerate(dat):
            cols = [t.get(m, float("nan")) for m in
                    ("floor", "bandtile", "bandtile 1 thread", "kron", "bmat", "diags", "coo")]
            f.write(f"{i} \"{name}\" {E} " + " ".join(f"{c:.6g}" for c in cols) + "\n")


if __name__ == "__main__":
    main()
