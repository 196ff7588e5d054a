"""bandtile.operator's product against the stored B's in SciPy, on one B.

For B = bandtile(A, n, k) with a full A of M = 1 and M = 4 (p = k = 1) and
B's order about 1e3, 1e4, 1e5 and 1e6, one vector x, the medians of
interleaved rounds (each sample a loop of at least 5 calls back to back,
lasting about 2 ms, as an iterative solver makes them, and so small orders
are timed above the clock's resolution) of:

  csr @ x       SciPy's product with B stored as a csr_array, a fresh y each call
  csr_matvec    SciPy's own kernel (scipy.sparse._sparsetools.csr_matvec) into
                a preallocated y (it adds to y, which is left as it is: the
                values do not change its time)
  op @ x        the operator's product, a fresh y each call, on the default
                threads (workers=None) and on one (workers=1)
  op out=       op.matvec(x, out=y) into a preallocated y, default threads

Ratios: csr @ x over op @ x (both allocating y; on the default threads
and on one), and csr_matvec over op out= (neither allocating). Each product is checked once against the
stored B's; the operator's product (op @ x) also with the 90th percentile of
its rounds beside the median. The call overhead: the same calls at B's order 5 (M = 1, n = 1),
against the compiled product called directly.

  bench_operator.py [OUT.md] [ROUNDS]   prints the tables (and writes them to OUT.md)
"""

import statistics
import sys
import time

import numpy as np
import scipy.sparse._sparsetools as sparsetools

import bandtile

ORDERS = [10**3, 10**4, 10**5, 10**6]
BLOCK_SIZES = [1, 4]


def case(M, order, seed=1):
    """A full A of M x 3M and the n whose B has about `order` rows"""
    rng = np.random.default_rng(seed)
    A = rng.uniform(1.0, 2.0, size=(M, 3 * M))
    n = max(0, round((order / M - 1) / 4))
    return A, n


def p90(samples):
    """the 90th percentile, interpolated between the nearest order statistics
    (as the native and Octave benchmarks compute it)"""
    if len(samples) < 2:
        return samples[0]
    return statistics.quantiles(samples, n=10, method="inclusive")[-1]


def timed(work, rounds):
    """median and 90th percentile seconds of one call of each of `work`'s
    callables, interleaved
    round by round; each sample loops enough calls back to back to last
    about 2 ms, and at least 5, as an iterative solver calls them"""
    loops = {}
    for name, call in work.items():
        call()
        start = time.perf_counter()
        call()
        once = max(time.perf_counter() - start, 1e-7)
        loops[name] = max(5, int(2e-3 / once))
    samples = {name: [] for name in work}
    for _ in range(rounds):
        for name, call in work.items():
            count = loops[name]
            start = time.perf_counter()
            for _ in range(count):
                call()
            samples[name].append((time.perf_counter() - start) / count)
    return ({name: statistics.median(s) for name, s in samples.items()},
            {name: p90(s) for name, s in samples.items()})


def products(A, n, rounds):
    B = bandtile.bandtile(A, n, 1, format="csr")
    op = bandtile.operator(A, n, 1)
    serial = bandtile.operator(A, n, 1, workers=1)
    D = B.shape[0]
    x = np.random.default_rng(2).standard_normal(D)
    y = np.zeros(D)
    expected = B @ x
    for got in (op @ x, serial @ x, op.matvec(x, out=np.empty(D))):
        assert np.allclose(got, expected, rtol=1e-13, atol=1e-12), "the operator's product differs from B's"
    indptr, indices, data = B.indptr, B.indices, B.data
    return D, timed({
        "csr @ x": lambda: B @ x,
        "csr_matvec": lambda: sparsetools.csr_matvec(D, D, indptr, indices, data, x, y),
        "op @ x": lambda: op @ x,
        "op @ x, 1 thread": lambda: serial @ x,
        "op out=": lambda: op.matvec(x, out=y),
    }, rounds)


def overhead(rounds):
    """seconds a call at B's order 5: the wrappers' cost alone"""
    A = np.array([[1.0, 2.0, 3.0]])
    op = bandtile.operator(A, 1, 1, workers=1)
    product = bandtile.operator(A, 1, 1)._band.products[8]
    B = bandtile.bandtile(A, 1, 1, format="csr")
    x, y = np.ones(5), np.zeros(5)
    return timed({
        "csr @ x": lambda: B @ x,
        "csr_matvec": lambda: sparsetools.csr_matvec(5, 5, B.indptr, B.indices, B.data, x, y),
        "op @ x": lambda: op @ x,
        "op out=": lambda: op.matvec(x, out=y),
        "compiled product": lambda: product.apply(0, x, y, 1),
    }, rounds)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else None
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    lines = ["| M | order | csr @ x µs | csr_matvec µs | op @ x µs | op @ x p90 µs | op @ x 1 thread µs | "
             "op out= µs | csr @ x / op @ x | csr @ x / op 1 thread | csr_matvec / op out= |",
             "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for M in BLOCK_SIZES:
        for order in ORDERS:
            A, n = case(M, order)
            D, (t, tail) = products(A, n, rounds)
            us = {name: 1e6 * s for name, s in t.items()}
            lines.append(
                f"| {M} | {D} | {us['csr @ x']:.1f} | {us['csr_matvec']:.1f} | {us['op @ x']:.1f} | "
                f"{1e6 * tail['op @ x']:.1f} | "
                f"{us['op @ x, 1 thread']:.1f} | {us['op out=']:.1f} | {t['csr @ x'] / t['op @ x']:.2f}x | "
                f"{t['csr @ x'] / t['op @ x, 1 thread']:.2f}x | {t['csr_matvec'] / t['op out=']:.2f}x |")
            print(lines[-1], flush=True)
    t, _ = overhead(rounds)
    lines += ["", "Call overhead (B's order 5, one thread):", "",
              "| call | µs |", "|---|---:|"] + [f"| {name} | {1e6 * s:.2f} |" for name, s in t.items()]
    text = "\n".join(lines) + "\n"
    print("\n".join(lines[-len(t) - 4:]))
    if out:
        with open(out, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
