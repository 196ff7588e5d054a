"""Sparse block-banded block-Toeplitz matrices from a row of square blocks.

``bandtile.bandtile(A, n, k)`` builds B with 4n+1 block rows and columns
whose block (r, c) is A_{c-r} for |c - r| <= min(p, k), where
A = [A_{-p} .. A_{p}] holds 2p+1 square blocks side by side.
``bandtile.operator(A, n, k)`` is the same B as a SciPy LinearOperator
whose products B X are formed from A alone, B never stored.
"""

import importlib.util as _util

# python/bandtile, the source folder, has neither the compiled extension nor
# _version.py; a Python started inside python/ imports it ahead of the
# installed package, and would fail deep in an import as if it were circular.
if _util.find_spec(f"{__name__}._bandtile") is None:
    raise ImportError(
        f"bandtile is imported from {__path__[0]}, which holds no compiled extension bandtile._bandtile "
        "(the source folder python/bandtile has none): run Python from outside the source folder, "
        "or install the package first (pip install . in the repository's folder)"
    )
del _util

from ._api import bandtile  # noqa: E402
from ._operator import BandOperator, operator  # noqa: E402
from ._version import __version__  # noqa: E402

__all__ = ["bandtile", "operator", "BandOperator", "__version__"]
