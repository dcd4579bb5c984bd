"""Errors as a user sees them: the file, the line at fault and hints in a
rejected read's text (against the tool's diagnosis), write errors in the
form of read errors, notes before Python 3.11, and the progress bar in a
notebook."""
import ast
import errno
import os
import re
import subprocess
import sys

import numpy as np
import pytest

import kinetra
from support import SAMPLE, SOURCE, TOOL

FRAMES = "MOTION\nFrames: 1\nFrame Time: 0.1\n"
TREE = "HIERARCHY\nROOT Hips\n{\n\tOFFSET 0.0 0.0 0.0\n\tCHANNELS 3 Xposition Yposition Zposition\n}\n"
LONG_ROW = " ".join(["1.0"] * 100) + " 1..0 " + " ".join(["2.0"] * 100)
WIDE_TREE = TREE.replace("CHANNELS 3 Xposition Yposition Zposition",
                         "CHANNELS 3 Xposition Yposition Zposition\n\tJOINT A\n\t{\n\t\tOFFSET 1.0 0.0 0.0\n"
                         "\t\tCHANNELS 198 " + " ".join(["Zrotation"] * 198) + "\n\t}")

# name: the file's bytes; each is rejected by the strict reader at a placed lexeme.
REJECTED = {
    "unusual-name": (TREE.replace("ROOT Hips", "ROOT Left-Arm") + FRAMES + "0.0 0.0 0.0\n").encode(),
    "integer-for-decimal": (TREE + FRAMES + "0 0.0 0.0\n").encode(),
    "no-hierarchy": b"ROOT x\n{\n}\n",
    "tabs-before-the-fault": (TREE.replace("\tOFFSET 0.0", "\t\t OFFSET\t0.0\t0,0")).encode(),
    "long-line-cut-both-sides": (WIDE_TREE + FRAMES + LONG_ROW + "\n").encode(),
    "no-utf8-after-the-fault": (TREE.replace("ROOT Hips", "ROOT H@ps caf\xe9") + FRAMES).encode("latin-1"),
}


def tool_diagnosis(path):
    """The lines the tool prints after its message for a rejected file."""
    run = subprocess.run([TOOL, "info", str(path)], capture_output=True)
    assert run.returncode != 0
    lines = run.stderr.decode("utf-8", errors="surrogateescape").splitlines()
    assert lines[0].startswith(f"kinetra-bvh: {path}: ")
    return [line.replace("--tolerant", "tolerant=True") for line in lines[1:]]


@pytest.mark.parametrize("name", REJECTED)
def test_a_rejected_read_names_the_file_and_shows_the_line_and_hints_as_the_tool_does(tmp_path, name):
    path = tmp_path / f"{name}.bvh"
    path.write_bytes(REJECTED[name])
    with pytest.raises(kinetra.BvhError) as raised:
        kinetra.read(path)
    error = raised.value
    message = error.args[0]  # the library's message, unchanged
    assert message.startswith("Lexing error at line ")
    lines = str(error).splitlines()
    assert lines[0] == f"{path}: {message}"
    expected = tool_diagnosis(path)
    assert lines[1:] == expected
    assert error.context.splitlines() == [line for line in expected if not line.startswith("hint: ")]
    assert ["hint: " + hint for hint in error.hints] == [line for line in expected if line.startswith("hint: ")]
    # A printed list of read_many's results names the file too.
    [returned] = kinetra.read_many([path])
    assert str(path) in repr([returned]) and str(returned) == str(error)


def test_a_tolerant_read_gives_no_hint_to_read_tolerantly_and_an_empty_file_says_so(tmp_path):
    path = tmp_path / "bad.bvh"
    path.write_bytes(REJECTED["no-hierarchy"])
    with pytest.raises(kinetra.BvhError) as raised:
        kinetra.read(path, tolerant=True)
    assert raised.value.hints == ["a BVH file starts with HIERARCHY"]
    empty = tmp_path / "empty.bvh"
    empty.write_bytes(b"  \n\n")
    [error] = kinetra.read_many([empty])
    assert isinstance(error, kinetra.BvhError)
    assert [line for line in str(error).splitlines() if line.startswith("hint: ")] == \
        [line for line in tool_diagnosis(empty) if line.startswith("hint: ")]


def test_the_notes_of_a_raising_read_many_need_no_add_note(tmp_path, monkeypatch):
    # Before Python 3.11 exceptions have no add_note; the notes then go
    # where 3.11 keeps them.
    bad = tmp_path / "bad.bvh"
    bad.write_bytes(REJECTED["no-hierarchy"])
    monkeypatch.setattr(kinetra.BvhError, "add_note", None, raising=False)
    with pytest.raises(kinetra.BvhError) as raised:
        kinetra.read_many([SAMPLE, bad], on_error="raise")
    assert raised.value.__notes__ == [f"reading paths[1]: {bad}"]


def test_the_package_parses_as_the_oldest_python_it_claims():
    claimed = re.search(r'requires-python = ">=([0-9.]+)"', (SOURCE / "pyproject.toml").read_text())[1]
    version = tuple(int(part) for part in claimed.split("."))
    for source in sorted((SOURCE / "python" / "kinetra").glob("*.py")):
        ast.parse(source.read_text(), str(source), feature_version=version)


def unwritable(tmp_path):
    folder = tmp_path / "locked"
    folder.mkdir()
    folder.chmod(0o500)
    return folder / "out.bvh", kinetra.BvhPermissionError, errno.EACCES


def a_folder(tmp_path):
    (tmp_path / "out.bvh").mkdir()
    return tmp_path / "out.bvh", kinetra.BvhIsADirectoryError, errno.EISDIR


def missing_folder(tmp_path):
    return tmp_path / "no" / "out.bvh", kinetra.BvhFileNotFoundError, errno.ENOENT


@pytest.mark.parametrize("make", [unwritable, a_folder, missing_folder], ids=lambda make: make.__name__)
def test_a_write_error_is_the_matching_os_error_with_its_filename_as_read_errors_are(tmp_path, make):
    path, expected_type, number = make(tmp_path)
    if number == errno.EACCES and os.geteuid() == 0:
        pytest.skip("running as root: the folder's mode does not keep root out")
    with pytest.raises(OSError) as raised:
        kinetra.write(path, kinetra.read(SAMPLE))
    error = raised.value
    assert isinstance(error, expected_type) and isinstance(error, kinetra.BvhOpenError)
    assert (error.errno, error.strerror, error.filename) == (number, os.strerror(number), os.fspath(path))
    assert str(error) == f"Cannot write '{path}': {os.strerror(number)}."
    # A read's open failure reads the same way: what failed, the name, the reason.
    with pytest.raises(OSError) as read_error:
        kinetra.read(tmp_path / "missing.bvh")
    assert str(read_error.value) == f"Failed to open file:  '{tmp_path / 'missing.bvh'}': No such file or directory."
    assert read_error.value.message == f"Failed to open file:  '{tmp_path / 'missing.bvh'}'."


def test_a_refused_write_names_the_python_option_that_mends_it(tmp_path):
    motion = kinetra.Motion.from_arrays({"names": ["Left-Hips", "End_Site"], "parents": [-1, 0],
                                         "offsets": np.zeros((2, 3)),
                                         "channel_kinds": [["Xposition", "Yposition", "Zposition"], []]},
                                        np.zeros((1, 3), np.float32), 0.1)
    with pytest.raises(ValueError) as raised:
        kinetra.write(tmp_path / "out.bvh", motion)
    assert "sanitize_names" in str(raised.value) and "sanitizeNames" not in str(raised.value)
    assert not isinstance(raised.value, OSError)


# Runs read_many(progress=True) with stderr a pipe, as in a notebook, and an
# IPython whose shell is a kernel's (or none), with tqdm.auto recorded.
NOTEBOOK = f"""
import sys, types
kernel = {{kernel}}
ipython = types.ModuleType("IPython")
ipython.get_ipython = lambda: types.SimpleNamespace(config={{{{"IPKernelApp": {{{{}}}}}}}}) if kernel else None
sys.modules["IPython"] = ipython
made = []
auto = types.ModuleType("tqdm.auto")
class tqdm:
    def __init__(self, **options): self.n = 0; made.append(options)
    def update(self, count): self.n += count
    def __enter__(self): return self
    def __exit__(self, *exc): pass
auto.tqdm = tqdm
import tqdm as real
sys.modules["tqdm.auto"] = auto
import kinetra
results = kinetra.read_many([{str(SAMPLE)!r}] * 3, progress=True)
print(len(made), made and made[0]["total"], len(results))
"""


@pytest.mark.parametrize("kernel, expected", [(True, "1 3 3"), (False, "0 [] 3")], ids=["jupyter", "plain-pipe"])
def test_progress_shows_tqdm_auto_in_a_jupyter_kernel_whose_stderr_is_no_terminal(kernel, expected):
    pytest.importorskip("tqdm", reason="tqdm is not installed (Debian: python3-tqdm)")
    run = subprocess.run([sys.executable, "-c", NOTEBOOK.format(kernel=kernel)], capture_output=True, text=True,
                         timeout=60, stdin=subprocess.DEVNULL)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == expected.split()
