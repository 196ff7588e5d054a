"""Threads: B is the same bit for bit for any worker count; the GIL is
released while B is written; workers and BANDTILE_NUM_THREADS decide how
many threads write it."""

import os
import sys
import threading
import time

import numpy as np
import pytest
import scipy.sparse as sp

from bandtile import bandtile
from conftest import assert_defined


def cases():
    rng = np.random.default_rng(7)
    full = rng.standard_normal((7, 35)) + 1j * rng.standard_normal((7, 35))
    full.flat[::5] = -0.0
    full.flat[1::9] = np.nan
    sparse = sp.random(40, 120, density=0.2, format="csc", random_state=3, dtype=np.float32)
    sparse.data[::3] = 0.0
    return {"full complex128": (full, 250, 2), "sparse float32": (sparse, 120, 1)}


def same_bits(B, C):
    return all(
        getattr(B, a).dtype == getattr(C, a).dtype
        and np.array_equal(getattr(B, a).view(np.uint8), getattr(C, a).view(np.uint8))
        for a in ("data", "indices", "indptr")
    )


@pytest.mark.parametrize("case", list(cases()))
@pytest.mark.parametrize("format", ["csc", "csr"])
def test_any_worker_count_gives_the_same_bits(case, format):
    A, n, k = cases()[case]
    one = bandtile(A, n, k, format=format, workers=1)
    assert one.nnz > 200_000
    for workers in (2, 3, 6, 13, -1, None):
        assert same_bits(bandtile(A, n, k, format=format, workers=workers), one), workers


def test_worker_counts_on_a_small_B_are_exact():
    A = np.arange(1.0, 13.0).reshape(2, 6)
    for workers in (1, 2, 5, 40):
        assert_defined(bandtile(A, 2, 1, workers=workers), A, 2, 1)


# a fill of about 5e7 float32 entries (400 MB for data and indices)
LARGE = (np.ones((100, 300), dtype=np.float32), 400, 1)


def thread_count():
    return len(os.listdir("/proc/self/task"))


def observe_call(**kwargs):
    """runs one large call while another Python thread ticks: its ticks
    during the call, the longest it went without one, the call's duration,
    and the most threads the process had during it beyond those it had before"""
    done = threading.Event()
    ticks, threads = [], []

    def watch():
        while not done.is_set():
            ticks.append(time.perf_counter())
            threads.append(thread_count())

    interval = sys.getswitchinterval()
    sys.setswitchinterval(0.0005)
    watcher = threading.Thread(target=watch)
    try:
        watcher.start()
        while len(ticks) < 10:
            time.sleep(0.001)
        before = thread_count()
        start = time.perf_counter()
        bandtile(*LARGE, **kwargs)
        end = time.perf_counter()
    finally:
        done.set()
        watcher.join()
        sys.setswitchinterval(interval)
    during = [t for t in ticks if start <= t <= end]
    gaps = np.diff([start] + during + [end])
    extra = max(count for t, count in zip(ticks, threads) if start <= t <= end) - before
    return len(during), gaps.max(), end - start, extra


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="needs Linux's /proc")
def test_another_thread_runs_during_the_fill():
    during, longest, duration, _ = observe_call(workers=1)
    assert duration > 0.02
    assert during > 100
    assert longest < 0.5 * duration


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="needs Linux's /proc")
@pytest.mark.parametrize(
    "variable, workers, most",
    [
        ("1", None, 1),
        ("3", None, 3),
        ("1", 3, 3),   # an explicit count wins over the variable
        ("3", 1, 1),
    ],
)
def test_threads_follow_workers_and_the_variable(monkeypatch, variable, workers, most):
    monkeypatch.setenv("BANDTILE_NUM_THREADS", variable)
    _, _, _, extra = observe_call(workers=workers)
    assert extra <= most
    assert (extra >= 1) == (most > 1)


def test_calls_from_several_threads_at_once_are_each_exact():
    """each call's state is its own: calls that overlap while the GIL is
    released give what they give alone"""
    A, n, k = cases()["sparse float32"]
    alone = {fmt: bandtile(A, n, k, format=fmt, workers=2) for fmt in ("csc", "csr")}
    results = [None] * 6

    def call(i):
        results[i] = bandtile(A, n, k, format=("csc", "csr")[i % 2], workers=2)

    threads = [threading.Thread(target=call, args=(i,)) for i in range(len(results))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(same_bits(B, alone[B.format]) for B in results)
