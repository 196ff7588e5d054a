"""The Python package bandtile, built by scikit-build over the project's
CMake (BANDTILE_PYTHON=ON, no tests, no Octave), which compiles the extension
from python/sources.txt and installs its component "python"."""

import os
import re
from pathlib import Path

from skbuild import setup

ROOT = Path(__file__).resolve().parent
# the version, defined once in include/bandtile/version.hpp, read as CMakeLists.txt reads it for project()
_VERSION_HEADER = (ROOT / "include" / "bandtile" / "version.hpp").read_text()
VERSION = ".".join(
    re.search(rf"^#define BANDTILE_VERSION_{part} ([0-9]+)$", _VERSION_HEADER, re.MULTILINE).group(1)
    for part in ("MAJOR", "MINOR", "PATCH")
)

setup(
    name="bandtile",
    version=VERSION,
    description="Sparse block-banded block-Toeplitz matrices from a row of square blocks",
    long_description=(ROOT / "README.md").read_text(),
    long_description_content_type="text/markdown",
    license="BSD-3-Clause",
    packages=["bandtile"],
    package_dir={"": "python"},
    python_requires=">=3.9",
    install_requires=["numpy>=1.21", "scipy>=1.8"],
    cmake_install_dir="python",
    cmake_install_target="install-python",
    cmake_args=[
        "-DBANDTILE_PYTHON=ON",
        "-DBUILD_TESTING=OFF",
        "-DBANDTILE_OCTAVE=OFF",
        "-DBANDTILE_BENCH=OFF",
        # the PETSc flavour chosen as PETSc's tools choose it; passed as
        # arguments, so that a build folder kept from another flavour is
        # configured again
        f"-DPETSC_DIR={os.environ.get('PETSC_DIR', '')}",
        f"-DPETSC_ARCH={os.environ.get('PETSC_ARCH', '')}",
    ],
)
