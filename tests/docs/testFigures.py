#!/usr/bin/env python3
"""scripts/figures and the pages' check, on tables and pages made here.

  testFigures.py ROOT
"""

import os
import sys
import tempfile
import unittest

ROOT = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import checkFigures  # noqa: E402

TABLES = """Some prose.

| case | rhs | threads | product ms | CSR / product | peak / B | call GB/s |
|---|---:|---:|---:|---:|---:|---:|
| M1 | 1 | 1 | 2.500 | 4.31x | 1.02 | 12.5 |
| M1 | 1 | 15 | 0.400 | 4.70x | 1.00 | 28.1 |
| M4 p=1 | 8 | 15 | 12.000 | 2.40x | — | 3.0 |

| method | ranks | full s | x | sparse s | x |
|---|---:|---:|---:|---:|---:|
| `MatSetValues` | 1 | 1.156 | 1.0 | 0.725 | 1.0 |
| bandtile | 1 | 0.067 | 17.3 | 0.097 | 7.5 |
"""


class Figures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.module = checkFigures.figures_module(ROOT)
        cls.dir = tempfile.TemporaryDirectory()
        os.makedirs(os.path.join(cls.dir.name, "out", "python"))
        with open(os.path.join(cls.dir.name, "out", "python", "product.md"), "w", encoding="utf-8") as f:
            f.write(TABLES)
        cls.module.FIGURES = os.path.join(cls.dir.name, "figures.tsv")
        cls.module.collect(os.path.join(cls.dir.name, "out"))
        cls.figures = cls.module.load(cls.module.FIGURES)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_keys_and_texts(self):
        # rows keyed by as many leading cells as make them distinct; a file's
        # later tables numbered; units from the header or the cell
        cases = [
            ("python-product/m1.1.1/product-ms", 2.5, "2.500 ms"),
            ("python-product/m1.1.15/csr-product", 4.7, "4.70x"),
            ("python-product/m4-p-1.8.15/peak-b", None, None),  # "—" is no figure
            ("python-product/m1.1.15/peak-b", 1.0, "1.00x"),
            ("python-product/m1.1.15/call-gb-s", 28.1, "28.1 GB/s"),  # a rate, not a ratio
            ("python-product#2/bandtile/full-s", 0.067, "0.067 s"),
            ("python-product#2/bandtile/x", 17.3, "17.3x"),
            ("python-product#2/bandtile/x-2", 7.5, "7.5x"),  # a header's namesake
            ("python-product#2/bandtile/ranks", 1.0, "1"),
        ]
        for key, value, text in cases:
            with self.subTest(key=key):
                if value is None:
                    self.assertNotIn(key, self.figures)
                else:
                    self.assertEqual(self.figures[key], (value, text))

    def test_ranges(self):
        cases = [
            ("python-product/*/csr-product", "2.40-4.70x"),
            ("python-product/m1.1.*/product-ms", "0.400-2.500 ms"),
            ("python-product#2/*/ranks", "1"),  # every row agrees: one value
            ("python-product/m?.1.1?/product-ms", "0.400 ms"),
            ("python-product/*/no-such-column", None),
            ("python-product/*", None),  # "*" stops at "/"
        ]
        for key, want in cases:
            with self.subTest(key=key):
                self.assertEqual(self.module.resolve(key, self.figures), want)

    def test_page_check(self):
        mark = "<!--fig:python-product/m1.1.15/csr-product-->"
        cases = [
            (f"fast: {mark}4.70x<!--/fig--> over CSR", []),
            (f"fast: {mark}4.7x<!--/fig-->", ["shows '4.7x', the figures file '4.70x'"]),
            ("<!--fig:python-product/m9/x-->1x<!--/fig-->", ["lacks"]),
            ("the call is 3.7x faster", ["unmarked figure '3.7x'"]),
            ("1.13-1.23x the limit", ["unmarked figure '1.13-1.23x'"]),
            ("it takes 0.83 ms", ["unmarked figure '0.83 ms'"]),
            ("12 µs a call, 0.045 s a build", ["'12 µs'", "'0.045 s'"]),
            ("at 28 GB/s and 64 GFlop/s", ["'28 GB/s'", "'64 GFlop/s'"]),
            ("0.5-0.9 s a build", ["'0.5-0.9 s'"]),
            ("a 60 s fuzz run, 95.6 % of the lines", []),
            ("```\n$ time ./run\n3.7x 12 ms\n```\nand `-j8` or `5x`", []),
            ("an M x N block, 2x2 grid, 4n + 1 block rows, 536870911 columns, PETSc 3.18, 9,990,000 entries", []),
            ("x86_64, 0x1f, the 15 cores and 4 ranks, 1e7 unknowns", []),
        ]
        for text, want in cases:
            with self.subTest(text=text):
                got = checkFigures.faults(text, self.figures, self.module.resolve, self.module.MARKER)
                self.assertEqual(len(got), len(want), got)
                for fault, part in zip(got, want):
                    self.assertIn(part, fault)

    def test_fill(self):
        # the generator writes the file's value into a stale marker and
        # leaves a marker of an unknown key as it is, failing
        page = os.path.join(self.dir.name, "docs", "page.md")
        os.makedirs(os.path.dirname(page), exist_ok=True)
        with open(page, "w", encoding="utf-8") as f:
            f.write("a <!--fig:python-product/*/csr-product-->old<!--/fig--> b\n")
        self.module.ROOT = self.dir.name
        with open(os.path.join(self.dir.name, "README.md"), "w", encoding="utf-8") as f:
            f.write("<!--fig:none/such/key-->9x<!--/fig-->\n")
        self.assertEqual(self.module.fill(), 1)
        with open(page, encoding="utf-8") as f:
            self.assertEqual(f.read(), "a <!--fig:python-product/*/csr-product-->2.40-4.70x<!--/fig--> b\n")
        with open(os.path.join(self.dir.name, "README.md"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "<!--fig:none/such/key-->9x<!--/fig-->\n")


if __name__ == "__main__":
    unittest.main()
