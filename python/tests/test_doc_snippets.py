"""Every ```python block of the README and of the pages under docs/ runs as
written, each in a child process with the installed package, so that a
snippet edited in the text is the one checked. The blocks are read from the
source tree this file lies in."""

import importlib.util
import pathlib
import re
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
PAGES = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]
BLOCK = re.compile(r"^```python\n(.*?)^```$", re.MULTILINE | re.DOTALL)

SNIPPETS = [
    pytest.param(match.group(1), id=f"{page.relative_to(ROOT)}:{number}")
    for page in PAGES
    for number, match in enumerate(BLOCK.finditer(page.read_text()), start=1)
]
# a fence marker the pattern no longer matches would leave nothing to run
assert SNIPPETS, f"no ```python block in {[str(p) for p in PAGES]}"

# bandtile.petsc is built where petsc4py is found
PETSC_MISSING = importlib.util.find_spec("petsc4py") is None or importlib.util.find_spec("bandtile._petsc") is None


@pytest.mark.parametrize("code", SNIPPETS)
def test_snippet_runs_as_written(code, tmp_path):
    if "bandtile.petsc" in code and PETSC_MISSING:
        pytest.skip("needs bandtile.petsc")
    # from a folder of its own, so that the tree's python/bandtile (without
    # its extension) is not the one imported
    done = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, capture_output=True, timeout=120)
    assert done.returncode == 0, f"exited with {done.returncode}:\n{done.stderr.decode(errors='replace')}"
