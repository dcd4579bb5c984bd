"""read_many(progress=True): a bar on a terminal, nothing otherwise."""
import os
import pty
import subprocess
import sys

import pytest

from support import SAMPLE

# Reads 300 copies of the sample with a bar, in batches, and checks that the
# results are what a read without one gives.
SCRIPT = f"""
import sys
import kinetra
{{block}}
paths = [{str(SAMPLE)!r}] * 300 + ["missing.bvh"]
shown = kinetra.read_many(paths, progress=True, threads=2)
plain = kinetra.read_many(paths, threads=2)
assert shown[:-1] == plain[:-1] and isinstance(shown[-1], FileNotFoundError)
print("same", file=sys.stdout)
"""
NO_TQDM = "sys.modules['tqdm'] = None  # as if tqdm were not installed"


def on_terminal(code):
    """Runs `code` with stderr on a pseudo-terminal: its exit status, stdout
    and what the terminal showed."""
    controller, terminal_end = pty.openpty()
    process = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=terminal_end)
    os.close(terminal_end)
    shown = b""
    while True:
        try:
            chunk = os.read(controller, 4096)
        except OSError:  # the other end closed
            break
        if not chunk:
            break
        shown += chunk
    os.close(controller)
    out = process.stdout.read().decode()
    return process.wait(timeout=120), out, shown.decode(errors="replace")


def run(block, terminal):
    """Runs SCRIPT with stderr on a pseudo-terminal or a pipe; returns what
    reached stdout and stderr."""
    code = SCRIPT.format(block=block)
    if not terminal:
        run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True, timeout=120)
        return run.stdout, run.stderr
    status, out, shown = on_terminal(code)
    assert status == 0, shown
    return out, shown


@pytest.mark.parametrize("block", ["", NO_TQDM], ids=["default", "without-tqdm"])
def test_nothing_is_shown_when_stderr_is_not_a_terminal(block):
    assert run(block, terminal=False) == ("same\n", "")


def test_a_plain_line_without_tqdm():
    out, shown = run(NO_TQDM, terminal=True)
    assert out == "same\n"
    assert "reading: 0/301 files" in shown and "reading: 301/301 files" in shown
    assert shown.endswith("\r\n")  # the line is finished, not left for the next output


def test_a_bad_path_in_a_later_batch_is_named_by_its_own_index():
    status, _, shown = on_terminal(f"import kinetra; kinetra.read_many([{str(SAMPLE)!r}] * 200 + [3], progress=True)")
    assert status == 1 and "TypeError: paths[200]: expected str, bytes or os.PathLike object, not int" in shown


def test_tqdm_bar_where_installed():
    pytest.importorskip("tqdm", reason="tqdm is not installed (Debian: python3-tqdm)")
    out, shown = run("", terminal=True)
    assert out == "same\n"
    assert "301/301" in shown and "reading: 100%" in shown
