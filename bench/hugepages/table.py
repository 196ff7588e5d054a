"""The table of run.sh's raw.txt: per front end, size and form, the median,
90th percentile and maximum of the call in ms, each process's first call
left out (it loads the library and starts its threads) and its median
shown on its own, and the ratio of each form's median and 90th percentile
to those of no advice; then, from
counters.txt, the machine's direct compactions (compact_stall) and huge
pages faulted in and refused (thp_fault_alloc, thp_fault_fallback) while
each form's processes ran, per call.

    table.py raw.txt [counters.txt]"""
import collections
import sys

import numpy as np


def main():
    times, firsts = collections.defaultdict(list), collections.defaultdict(list)
    for line in open(sys.argv[1]):
        front, form, size, call, seconds = line.split()
        (times if int(call) > 1 else firsts)[front, size, form].append(float(seconds) * 1e3)
    fronts = list(dict.fromkeys(k[0] for k in times))
    sizes = list(dict.fromkeys(k[1] for k in times))
    forms = list(dict.fromkeys(k[2] for k in times))
    print("| front end | M:p:n (entries) | form | calls | median ms | p90 ms | max ms | median / none | p90 / none "
          "| first call's median ms |")
    print("|---|---|---|---:|---:|---:|---:|---:|---:|---:|")
    for front in fronts:
        for size in sizes:
            M, p, n = map(int, size.split(":"))
            entries = ((4 * n + 1) * (2 * p + 1) - p * (p + 1)) * M * M
            base = times.get((front, size, "none"))
            for form in forms:
                t = times.get((front, size, form))
                if not t:
                    continue
                med, p90, top = np.median(t), np.percentile(t, 90), max(t)
                rel = (f"{med / np.median(base):.2f} | {p90 / np.percentile(base, 90):.2f}" if base
                       else "- | -")
                print(f"| {front} | {size} ({entries:.2g}) | {form} | {len(t)} | {med:.2f} | {p90:.2f} | "
                      f"{top:.2f} | {rel} | {np.median(firsts[front, size, form]):.2f} |")

    if len(sys.argv) > 2:
        counted = collections.defaultdict(lambda: np.zeros(4))
        for line in open(sys.argv[2]):
            front, form, size, *c = line.split()
            before, after = np.array(c[:3], float), np.array(c[3:], float)
            counted[front, form][:3] += after - before
            counted[front, form][3] += 1
        print()
        print("| front end | form | compact_stall / process | thp_fault_alloc / process | thp_fault_fallback / process |")
        print("|---|---|---:|---:|---:|")
        for (front, form), c in counted.items():
            print(f"| {front} | {form} | {c[0] / c[3]:.1f} | {c[1] / c[3]:.0f} | {c[2] / c[3]:.1f} |")


if __name__ == "__main__":
    main()
