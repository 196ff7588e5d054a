"""Sparse block-banded block-Toeplitz matrices from a row of square blocks.

``bandtile.bandtile(A, n, k)`` builds B with 4n+1 block rows and columns
whose block (r, c) is A_{c-r} for |c - r| <= min(p, k), where
A = [A_{-p} .. A_{p}] holds 2p+1 square blocks side by side.
``bandtile.operator(A, n, k)`` is the same B as a SciPy LinearOperator
whose products B X are formed from A alone, B never stored.
"""

from ._api import bandtile
from ._operator import BandOperator, operator
from ._version import __version__

__all__ = ["bandtile", "operator", "BandOperator", "__version__"]
