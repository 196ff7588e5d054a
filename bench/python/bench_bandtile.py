"""bandtile for Python against what SciPy users write today, on the same B.

Every time is a median of interleaved repetitions in one run, reported as a
ratio against the floor measured in the same run (bandtile's own call also
with the 90th percentile of its repetitions, interpolated between order
statistics, beside the median): NumPy arrays of B's exact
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

B in block form (format="bsr", full A, p = k = 1, M = 2, 4, 8, 16, about
200 MB of values), against, in the same run and interleaved:

  limit   the all-core write limit of B's bytes (its data, indices and
          indptr): fresh memory written once by every core, the native
          benchmark's own (bench/common/allCoreWrite.hpp) loaded with ctypes
          from the library BANDTILE_ALL_CORE_WRITE names (ctypes releases the
          GIL around it); the column is left empty without it
  kron    the sum over d of kron(diags(ones, d), A_d) as SciPy makes it,
          then .tobsr(blocksize=(M, M))
  csr     bandtile(..., format="csr").tobsr(blocksize=(M, M))

and B @ x with that B against the same B in CSR, for x a vector and a block
of 8 vectors (medians of BANDTILE_PYTHON_MATVEC_REPS products, default 21).

  bench_bandtile.py OUT_DIR [REPS]     the whole run: OUT_DIR/bench_python.md,
                                       OUT_DIR/bench_python.dat,
                                       OUT_DIR/bench_python_blocks.md and
                                       OUT_DIR/bench_python_matvec.md
  bench_bandtile.py --peak CASE        one call, for the peak (prints JSON)

BANDTILE_BENCH_WORKERS sets bandtile's workers (default: None, the default
rule: every core for these sizes). BANDTILE_BENCH_PARTS: "entries",
"blocks" or both (the default), to run a part alone.
"""

import ctypes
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
    medians, p90 = timed(methods, reps)
    return {"name": name, "entries": E, "medians": medians, "p90": p90, "checked": checked}


# B in block form: name, M, n, dtype; full A, p = k = 1, 96 M^2 n bytes of
# real values (about 200 MB)
BLOCK_CASES = {
    f"{kind} M={M} p=1 k=1 n={2080000 // (M * M)}": (M, 2080000 // (M * M), dtype)
    for kind, dtype, Ms in (("bsr", np.float64, (2, 4, 8, 16)), ("bsr complex", np.complex128, (8,)))
    for M in Ms
}


def all_core_limit():
    """the native all-core write limit, or None without its library"""
    path = os.environ.get("BANDTILE_ALL_CORE_WRITE", "")
    if not path:
        return None
    lib = ctypes.CDLL(path)
    lib.bandtile_bench_all_core_write.argtypes = [ctypes.c_size_t, ctypes.c_int]
    lib.bandtile_bench_all_core_write.restype = ctypes.c_int

    def write(nbytes):
        if lib.bandtile_bench_all_core_write(nbytes, 0) != 0:
            raise MemoryError("the all-core limit could not map its memory")
    return write


def kron_bsr(blocks, K, L, M):
    B = None
    for d in range(-K, K + 1):
        term = sp.kron(sp.diags(np.ones(L - abs(d)), d, shape=(L, L)), blocks[d])
        B = term if B is None else B + term
    return B.tobsr(blocksize=(M, M))


def same_bsr(B, C):
    C = sp.bsr_array(C, blocksize=B.blocksize)
    C.sort_indices()
    return B.shape == C.shape and B.blocksize == C.blocksize and np.array_equal(B.indptr, C.indptr) and \
        np.array_equal(B.indices, C.indices) and np.array_equal(B.data, C.data)


def p90(samples):
    """the 90th percentile, interpolated between the nearest order statistics
    (as the native and Octave benchmarks compute it)"""
    if len(samples) < 2:
        return samples[0]
    return statistics.quantiles(samples, n=10, method="inclusive")[-1]


def timed(methods, reps):
    """median and 90th percentile seconds of each method, repetitions
    interleaved and rotated so that no method always runs after the same one"""
    times = {m: [] for m in methods}
    order = list(methods)
    for rep in range(reps):
        for m in order[rep % len(order):] + order[:rep % len(order)]:
            gc.collect()
            start = time.perf_counter()
            result = methods[m]()
            times[m].append(time.perf_counter() - start)
            del result
    return ({m: statistics.median(t) for m, t in times.items()}, {m: p90(t) for m, t in times.items()})


def run_block_case(name, reps, matvec_reps, limit):
    M, n, dtype = BLOCK_CASES[name]
    p = k = 1
    A = full_blocks(M, p, dtype)
    K, L = min(p, k, 4 * n), 4 * n + 1
    B = bandtile(A, n, k, format="bsr", workers=workers())
    nbytes = B.data.nbytes + B.indices.nbytes + B.indptr.nbytes
    blocks = {d: block(A, p, d) for d in range(-K, K + 1)}
    methods = {
        "bsr": lambda: bandtile(A, n, k, format="bsr", workers=workers()),
        "bsr 1 thread": lambda: bandtile(A, n, k, format="bsr", workers=1),
        "kron": lambda: kron_bsr(blocks, K, L, M),
        "csr": lambda: bandtile(A, n, k, format="csr", workers=workers()).tobsr(blocksize=(M, M)),
    }
    if limit is not None:
        methods["limit"] = lambda: limit(nbytes)
    checked = {m: same_bsr(B, methods[m]()) for m in ("bsr 1 thread", "kron", "csr")}
    build, build_p90 = timed(methods, reps)

    products = {}
    if np.dtype(dtype).kind == "f":
        C = bandtile(A, n, k, format="csr", workers=workers())
        rng = np.random.default_rng(3)
        x = rng.uniform(-1, 1, B.shape[0])
        X = rng.uniform(-1, 1, (B.shape[0], 8))
        checked["B @ x"] = all(np.allclose(B @ v, C @ v, rtol=1e-12, atol=0) for v in (x, X))
        products, _ = timed({"csr x": lambda: C @ x, "bsr x": lambda: B @ x,
                             "csr X": lambda: C @ X, "bsr X": lambda: B @ X}, matvec_reps)
        del C
    return {"name": name, "M": M, "blocks": B.indices.size, "bytes": nbytes, "build": build,
            "build_p90": build_p90, "products": products, "checked": checked}


def run_blocks(out, reps):
    matvec_reps = int(os.environ.get("BANDTILE_PYTHON_MATVEC_REPS", "21"))
    limit = all_core_limit()
    builds, products = [], []
    for name in BLOCK_CASES:
        r = run_block_case(name, reps, matvec_reps, limit)
        t = r["build"]
        lim = t.get("limit")
        vs_limit = lambda m: f"{t[m] / lim:.3f}" if lim is not None else "—"
        line = (f"| {name} | {r['blocks']:,} | {r['bytes'] / 1e6:.1f} | "
                f"{'—' if lim is None else f'{1e3 * lim:.2f}'} | {1e3 * t['bsr']:.2f} | "
                f"{1e3 * r['build_p90']['bsr']:.2f} | {vs_limit('bsr')} | "
                f"{vs_limit('bsr 1 thread')} | {t['kron'] / t['bsr']:.1f}x | {t['csr'] / t['bsr']:.1f}x |")
        builds.append(line)
        print(line, "checked:", r["checked"], flush=True)
        if not all(r["checked"].values()):
            raise SystemExit(f"{name}: an idiom's B or a product differs from bandtile's: {r['checked']}")
        if r["products"]:
            u = r["products"]
            line = (f"| {r['M']} | {1e3 * u['csr x']:.2f} | {1e3 * u['bsr x']:.2f} | "
                    f"{u['csr x'] / u['bsr x']:.2f} | {1e3 * u['csr X']:.2f} | {1e3 * u['bsr X']:.2f} | "
                    f"{u['csr X'] / u['bsr X']:.2f} |")
            products.append(line)
            print(line, flush=True)
    with open(os.path.join(out, "bench_python_blocks.md"), "w") as f:
        f.write("| case | blocks | bytes of B (MB) | all-core limit (ms) | bsr (ms) | bsr p90 (ms) | bsr / limit | "
                "1 thread / limit | kron + tobsr / bsr | csr + tobsr / bsr |\n"
                "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n" + "\n".join(builds) + "\n")
    with open(os.path.join(out, "bench_python_matvec.md"), "w") as f:
        f.write("| M | CSR @ x (ms) | BSR @ x (ms) | CSR / BSR | CSR @ X, 8 columns (ms) | BSR @ X (ms) | "
                "CSR / BSR |\n|---:|---:|---:|---:|---:|---:|---:|\n" + "\n".join(products) + "\n")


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
    parts = os.environ.get("BANDTILE_BENCH_PARTS", "entries,blocks").split(",")
    if "entries" in parts:
        run_entries(out, reps)
    if "blocks" in parts:
        run_blocks(out, reps)


def run_entries(out, reps):
    rows, dat = [], []
    for name in CASES:
        r = run_case(name, reps)
        child = subprocess.run([sys.executable, __file__, "--peak", name], capture_output=True, text=True,
                               check=True)
        mem = json.loads(child.stdout)
        t = r["medians"]
        f = t["floor"]
        ratio = lambda m: f"{t[m] / t['bandtile']:.1f}x" if m in t else "—"
        line = (f"| {name} | {r['entries']:,} | {1e3 * f:.1f} | {1e3 * t['bandtile']:.2f} | "
                f"{1e3 * r['p90']['bandtile']:.2f} | {t['bandtile'] / f:.3f} | "
                f"{t['bandtile 1 thread'] / f:.2f} | {ratio('kron')} | {ratio('bmat')} | {ratio('diags')} | "
                f"{ratio('coo')} | {mem['peak'] / mem['bytes']:.3f} |")
        rows.append(line)
        print(line, "checked:", r["checked"], flush=True)
        dat.append((name, r["entries"], t))
    header = ("| case | entries of B | floor (ms) | bandtile (ms) | bandtile p90 (ms) | bandtile / floor | "
              "1 thread / floor | kron / bandtile | bmat / bandtile | diags / bandtile | coo / bandtile | peak / B |\n"
              "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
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
