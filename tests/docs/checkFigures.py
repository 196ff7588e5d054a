#!/usr/bin/env python3
"""Every figure on README.md and docs/*.md (not docs/bench*.md, the raw
tables) is the last benchmark run's: each <!--fig:KEY-->VALUE<!--/fig-->
shows what scripts/figures gives KEY from docs/figures.tsv, and no
measurement stands outside a marker. Measurement-like tokens: a ratio
("3.7x", "1.13-1.23x"), a time ("0.83 ms", "12 µs", "0.045 s": seconds with a fraction only, as whole
seconds are settings: "a 60 s fuzz run"), and a rate ("28 GB/s",
"64 GFlop/s"). Code blocks and inline code
are commands and output, not measurements; sizes, limits, versions and
"M x N" are not measurements and pass.

  checkFigures.py ROOT    prints every fault; exit status 1 if any
"""

import os
import re
import sys
import types

NUM = r"\d+(?:[.,]\d+)*"
MEASUREMENT = re.compile(
    rf"(?<![\w.]){NUM}(?:\s*[-–]\s*{NUM})?"
    r"(?:x(?![\w])|\s*(?:ms|µs|us|ns)(?![\w/])|\s*(?:[KMGT]i?B|[GMT]Flop)/s)"
    # seconds only with a fraction: "0.045 s" is a measurement, "a 60 s fuzz run" a setting
    rf"|(?<![\w.])\d+\.\d+(?:\s*[-–]\s*\d+\.\d+)?\s*s(?![\w/])")
FENCE = re.compile(r"^(```|~~~).*?^\1[^\n]*$", re.S | re.M)
INLINE = re.compile(r"`[^`\n]*`")
COMMENT = re.compile(r"<!--(?!fig:|/fig).*?-->", re.S)


def figures_module(root):
    """scripts/figures as a module: its file has no .py suffix to import by"""
    path = os.path.join(root, "scripts", "figures")
    module = types.ModuleType("bandtile_figures")
    module.__file__ = path
    with open(path, encoding="utf-8") as f:
        exec(compile(f.read(), path, "exec"), module.__dict__)
    return module


def faults(text, figures, resolve, marker):
    """the faults of one page's text, each a line"""
    found = []
    text = FENCE.sub("", text)
    for m in marker.finditer(text):
        want = resolve(m.group(1), figures)
        if want is None:
            found.append(f"marker names {m.group(1)!r}, which the figures file lacks")
        elif m.group(2) != want:
            found.append(f"marker {m.group(1)!r} shows {m.group(2)!r}, the figures file {want!r}")
    prose = INLINE.sub("", COMMENT.sub("", marker.sub("", text)))
    for m in MEASUREMENT.finditer(prose):
        line = prose[:m.start()].count("\n") + 1
        found.append(f"unmarked figure {m.group(0)!r} (line {line} without code and markers)")
    return found


def check(root):
    module = figures_module(root)
    table = os.path.join(root, "docs", "figures.tsv")
    if not os.path.isfile(table):
        return [f"{table}: missing (scripts/bench writes it)"]
    figures = module.load(table)
    module.ROOT = root
    found = []
    for page in module.pages():
        with open(page, encoding="utf-8") as f:
            text = f.read()
        found += [f"{os.path.relpath(page, root)}: {fault}"
                  for fault in faults(text, figures, module.resolve, module.MARKER)]
    return found


def main(argv):
    found = check(os.path.abspath(argv[1]))
    for fault in found:
        print(fault)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
