"""A progress bar on stderr: tqdm's where it is installed, else a plain line;
in a Jupyter notebook, tqdm.auto's widget."""
import sys
import time


class _Line:
    """A line on stderr rewritten in place, at most ten times a second."""

    def __init__(self, total):
        self.total = total
        self.n = 0
        self._shown = 0.0
        self._start = time.monotonic()

    def __enter__(self):
        self._show()
        return self

    def __exit__(self, *exc):
        self._show()
        sys.stderr.write("\n")
        sys.stderr.flush()

    def update(self, count):
        self.n += count
        if time.monotonic() - self._shown >= 0.1:
            self._show()

    def _show(self):
        self._shown = time.monotonic()
        elapsed = self._shown - self._start
        rate = f", {self.n / elapsed:.0f} files/s" if elapsed > 0 and self.n else ""
        sys.stderr.write(f"\rreading: {self.n}/{self.total} files{rate}")
        sys.stderr.flush()


def in_notebook():
    """True in a Jupyter kernel (IPython's ZMQ shell), whose stderr is no
    terminal but shows a bar all the same."""
    shell = sys.modules.get("IPython")
    get_ipython = getattr(shell, "get_ipython", None)
    if get_ipython is None:
        return False
    try:
        active = get_ipython()
    except Exception:  # an IPython in an odd state: no notebook
        return False
    return active is not None and "IPKernelApp" in getattr(active, "config", {})


def shows_progress():
    """Whether a bar asked for is shown: on a terminal or in a notebook."""
    return in_notebook() or sys.stderr.isatty()


def progress_bar(total):
    notebook = in_notebook()
    try:
        if notebook:
            from tqdm.auto import tqdm
        else:
            from tqdm import tqdm
    except ImportError:
        return _Line(total)
    return tqdm(total=total, unit="file", desc="reading", file=None if notebook else sys.stderr)
