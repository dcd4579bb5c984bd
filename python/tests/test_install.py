"""pip install --no-build-isolation of the sources, imported from the prefix
by a fresh interpreter."""
import importlib.util
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

from support import SAMPLE, SOURCE


def test_pip_install_into_a_prefix_imports_in_a_fresh_interpreter(tmp_path):
    for module, package in [("pip", "python3-pip"), ("setuptools", "python3-setuptools")]:
        if importlib.util.find_spec(module) is None:  # found, not imported: setuptools changes distutils
            pytest.skip(f"{module} is not installed (Debian: {package})")
    # A copy of the sources without build trees, so that pip's own build
    # files stay out of the working tree.
    sources = tmp_path / "src"
    shutil.copytree(SOURCE, sources, symlinks=True,
                    ignore=shutil.ignore_patterns("build", ".git", "__pycache__", "*.egg-info"))
    prefix = tmp_path / "prefix"
    env = dict(os.environ, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", PYTHONPATH="")
    env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "4")
    subprocess.run([sys.executable, "-m", "pip", "install", "--no-build-isolation", "--prefix", str(prefix),
                    str(sources)], check=True, env=env, capture_output=True, timeout=900)

    [package] = prefix.rglob("kinetra/__init__.py")  # lib/python3.X/site-packages or Debian's dist-packages
    installed = package.parent
    assert {"__init__.pyi", "py.typed"} <= {p.name for p in installed.iterdir()}
    assert any(p.name.startswith("libKinetra_DataAccess.so") for p in installed.iterdir())
    check = ("import kinetra, sys; m = kinetra.read(sys.argv[1]); "
             "print(kinetra.__file__, kinetra.__version__, m.motion.shape)")
    shutil.rmtree(sources)  # nothing may come from the build any more
    run = subprocess.run([sys.executable, "-c", check, str(SAMPLE)], check=True, capture_output=True, text=True,
                         env=dict(env, PYTHONPATH=str(installed.parent)), cwd=tmp_path, timeout=60)
    where, version, shape = run.stdout.split(" ", 2)
    assert pathlib.Path(where) == package
    assert version == re.search(r"project\(Kinetra VERSION ([0-9.]+)", (SOURCE / "CMakeLists.txt").read_text())[1]
    assert shape.strip() == "(6, 54)"
    # The notebook player comes with the package (the tool's pictures library linked in).
    shown = subprocess.run([sys.executable, "-c", "import kinetra, sys; print(kinetra.read(sys.argv[1])._repr_html_()[:8])",
                            str(SAMPLE)], check=True, capture_output=True, text=True,
                           env=dict(env, PYTHONPATH=str(installed.parent)), cwd=tmp_path, timeout=60)
    assert shown.stdout.strip() == "<iframe"
