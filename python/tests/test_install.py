"""pip's wheel of the sources (--no-build-isolation), installed into a
prefix and imported from it by a fresh interpreter; and into a fresh venv,
its libraries bundled, where kinetra-bvh runs from the venv's bin and the
README's Python lines run."""
import importlib.util
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

from support import SAMPLE, SOURCE, TOOL, tool_output


def _skip_without(modules):
    for module, package in modules:
        if importlib.util.find_spec(module) is None:  # found, not imported: setuptools changes distutils
            pytest.skip(f"{module} is not installed (Debian: {package})")


@pytest.fixture(scope="module")
def wheel(tmp_path_factory):
    """One wheel, built by pip from a copy of the sources without build
    trees (so that pip's own build files stay out of the working tree), for
    both installs below: the build is what takes the time."""
    _skip_without([("pip", "python3-pip"), ("setuptools", "python3-setuptools")])
    work = tmp_path_factory.mktemp("wheel")
    sources = work / "src"
    shutil.copytree(SOURCE, sources, symlinks=True,
                    ignore=shutil.ignore_patterns("build", ".git", "__pycache__", "*.egg-info", "node_modules"))
    env = dict(os.environ, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", PYTHONPATH="")
    env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "4")
    # Debian's own interpreter, as the README has it, whatever runs the tests.
    interpreter = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
    build = subprocess.run([interpreter, "-m", "pip", "wheel", "--no-build-isolation", "--no-deps", "--no-index",
                            "-w", str(work / "dist"), str(sources)], env=env, capture_output=True, text=True,
                           timeout=900)
    assert build.returncode == 0, build.stdout[-3000:] + build.stderr[-3000:]
    shutil.rmtree(sources)  # nothing may come from the build any more
    [built] = (work / "dist").glob("kinetra-*.whl")
    return interpreter, built


def test_pip_install_into_a_prefix_imports_in_a_fresh_interpreter(tmp_path, wheel):
    interpreter, built = wheel
    prefix = tmp_path / "prefix"
    env = dict(os.environ, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", PYTHONPATH="")
    subprocess.run([interpreter, "-m", "pip", "install", "--no-deps", "--prefix", str(prefix), str(built)],
                   check=True, env=env, capture_output=True, timeout=300)

    [package] = prefix.rglob("kinetra/__init__.py")  # lib/python3.X/site-packages or Debian's dist-packages
    installed = package.parent
    assert {"__init__.pyi", "py.typed"} <= {p.name for p in installed.iterdir()}
    assert any(p.name.startswith("libKinetra_DataAccess.so") for p in installed.iterdir())
    check = ("import kinetra, sys; m = kinetra.read(sys.argv[1]); "
             "print(kinetra.__file__, kinetra.__version__, m.motion.shape)")
    run = subprocess.run([interpreter, "-c", check, str(SAMPLE)], check=True, capture_output=True, text=True,
                         env=dict(env, PYTHONPATH=str(installed.parent)), cwd=tmp_path, timeout=60)
    where, version, shape = run.stdout.split(" ", 2)
    assert pathlib.Path(where) == package
    assert version == re.search(r"project\(Kinetra VERSION ([0-9.]+)", (SOURCE / "CMakeLists.txt").read_text())[1]
    assert shape.strip() == "(6, 54)"
    # The notebook player comes with the package (the tool's pictures library linked in).
    shown = subprocess.run([interpreter, "-c", "import kinetra, sys; print(kinetra.read(sys.argv[1])._repr_html_()[:8])",
                            str(SAMPLE)], check=True, capture_output=True, text=True,
                           env=dict(env, PYTHONPATH=str(installed.parent)), cwd=tmp_path, timeout=60)
    assert shown.stdout.strip() == "<iframe"


# Shared objects of the C and C++ runtimes, which every system that runs
# Python has, and zlib (which CPython's own zlib module links, and which
# Python's manylinux wheels may take from the system); anything else a
# shared object of the package needs must be in the package.
RUNTIME = re.compile(r"^(libc|libm|libstdc\+\+|libgcc_s|libpthread|libdl|librt|libz|ld-linux[-\w]*)\.so(\.\d+)*$")


def needed(shared):
    """The NEEDED entries of an ELF shared object, by readelf."""
    dynamic = subprocess.run(["readelf", "-d", str(shared)], check=True, capture_output=True, text=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)


def readme_python():
    """The README's Python blocks (```python), in order."""
    return re.findall(r"^```python\n(.*?)^```$", (SOURCE / "README.md").read_text(), flags=re.M | re.S)


# What the README's lines take as given: the files they name and the arrays
# of a user's own (a model's output, a clip's root path, axes to draw into),
# made in the folder they run in.
README_GIVEN = f"""
import re, shutil, numpy as np, kinetra
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as pyplot
shutil.copytree({str(SAMPLE.parent)!r}, "examples")
shutil.copyfile("examples/walk_sample.bvh", "take.bvh")
with open("examples/walk_sample.bvh") as sample, open("mixamo.bvh", "w") as mixamo:
    # Mixamo's prefix on every name, and fingers for the README to drop.
    text = re.sub(r"(ROOT|JOINT) ", r"\\1 mixamorig:", sample.read())
    mixamo.write(text.replace("ForeArm", "HandIndex1"))
paths = ["examples/walk_sample.bvh", "take.bvh", "missing.bvh"]
model_output = np.tile([1.0, 0.0, 0.0, 0.0], (120, 3, 1))
root_positions = np.zeros((120, 3))
kinetra.write("walk.bvh", kinetra.Motion.from_rotations(
    (["Hips", "Spine", "End Site"], [-1, 0, 1], [[0, 90, 0], [0, 10, 0], [0, 20, 0]]), model_output, root_positions,
    1 / 30))
walk = a = b = kinetra.read("walk.bvh")
if hasattr(walk, "to_gltf") and hasattr(kinetra, "read_gltf"):
    # A character's glTF with an animation named Walk: the export's, its one
    # animation (named "walk" after walk.bvh) renamed in place.
    walk.to_gltf("character.glb")
    glb = open("character.glb", "rb").read()
    assert glb.count(b'"walk"') == 1
    open("character.glb", "wb").write(glb.replace(b'"walk"', b'"Walk"'))
my_axes = pyplot.subplots(1, 2)[1]
"""


def test_pip_install_into_a_fresh_venv_bundles_its_libraries_and_runs_the_readmes_python(tmp_path, wheel):
    _skip_without([("venv", "python3-venv"), ("ensurepip", "python3-venv"), ("pandas", "python3-pandas"),
                   ("matplotlib", "python3-matplotlib")])
    if shutil.which("readelf") is None:
        pytest.skip("readelf is not installed (Debian: binutils)")
    interpreter, built = wheel
    environment = tmp_path / "venv"
    subprocess.run([interpreter, "-m", "venv", "--system-site-packages", str(environment)], check=True,
                   capture_output=True, timeout=120)
    python = environment / "bin" / "python"
    env = dict(os.environ, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", PYTHONPATH="")
    install = subprocess.run([str(python), "-m", "pip", "install", "--no-deps", "--no-index", str(built)],
                             env=env, capture_output=True, text=True, timeout=300)
    assert install.returncode == 0, install.stdout[-3000:] + install.stderr[-3000:]

    where = subprocess.run([str(python), "-c", "import kinetra, os; print(os.path.dirname(kinetra.__file__))"],
                           check=True, capture_output=True, text=True, env=env, cwd=tmp_path, timeout=60)
    package = pathlib.Path(where.stdout.strip())
    assert package.is_relative_to(environment)
    # Every library a shared object of the package needs is in the package
    # or part of the C and C++ runtimes, and the loader finds it there.
    shared = sorted(package.glob("*.so*"))
    assert any(path.name.startswith("_kinetra") for path in shared)
    bundled = {path.name for path in shared}
    for path in shared:
        for name in needed(path):
            assert name in bundled or RUNTIME.match(name), f"{path.name} needs {name}, not in the package"
        found = subprocess.run(["ldd", str(path)], check=True, capture_output=True, text=True).stdout
        for name, location in re.findall(r"^\s*(\S+) => (\S+)", found, flags=re.M):
            if name in bundled:
                assert pathlib.Path(location).parent.resolve() == package.resolve(), (path.name, name, location)

    # pip puts the tool on the venv's PATH: the same output and exit status
    # as the tool of the build, standard input passed through.
    tool = environment / "bin" / "kinetra-bvh"
    assert tool.is_file()
    info = subprocess.run([str(tool), "info", str(SAMPLE)], capture_output=True, text=True, env=env, cwd=tmp_path,
                          timeout=60)
    assert info.returncode == 0, info.stderr
    assert info.stdout == tool_output("info", SAMPLE)
    piped = subprocess.run([str(tool), "tree", "-"], input=SAMPLE.read_text(), capture_output=True, text=True,
                           env=env, cwd=tmp_path, timeout=60)
    assert piped.stdout == tool_output("tree", SAMPLE)
    missing = subprocess.run([str(tool), "info", str(tmp_path / "missing.bvh")], capture_output=True, text=True,
                             env=env, cwd=tmp_path, timeout=60)
    built_tool = subprocess.run([TOOL, "info", str(tmp_path / "missing.bvh")], capture_output=True, text=True,
                                timeout=60)
    assert (missing.returncode, missing.stderr) == (built_tool.returncode, built_tool.stderr) != (0, "")

    # The README's Python lines, in order, in one namespace.
    work = tmp_path / "work"
    work.mkdir()
    blocks = readme_python()
    assert blocks and any("kinetra.read(" in block for block in blocks)
    script = work / "readme.py"
    script.write_text(README_GIVEN + "\n".join(f"# README block {n}\n{block}" for n, block in enumerate(blocks)))
    run = subprocess.run([str(python), str(script)], capture_output=True, text=True, env=env, cwd=work, timeout=120)
    assert run.returncode == 0, run.stderr[-3000:]
