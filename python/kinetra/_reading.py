"""kinetra.read and read_many around the compiled reader."""
import operator
import os

from . import _kinetra
from ._errors import add_note, failure_error
from ._progress import progress_bar, shows_progress


# The largest thread count the compiled functions take (a C int).
_MAX_THREADS = 2**31 - 1


def _check_threads(threads):
    try:
        if isinstance(threads, bool):
            raise TypeError
        threads = operator.index(threads)  # numpy's integers too
    except TypeError:
        raise TypeError(f"threads must be an int, not {type(threads).__name__}") from None
    if threads < 0:
        raise ValueError(f"threads must be >= 0 (0: all cores), not {threads}")
    if threads > _MAX_THREADS:
        raise ValueError(f"threads must be at most {_MAX_THREADS}, not {threads}")
    return threads


def read(path, tolerant=False, threads=1):
    """Reads one BVH file; tolerant=True reads the tolerant dialect and lists
    what it tolerated.

    threads reads the motion of one large file on that many threads (0: all
    cores), to the same result; files of a few MB or less are read on one.
    To read many files, read_many, which spreads the files over the cores,
    is the better choice.

    Raises BvhError (a ValueError) for a rejected file and, for a file that
    cannot be opened, the matching OSError (FileNotFoundError,
    IsADirectoryError, PermissionError, ...) with errno, strerror and
    filename set; both carry the library's message as their text."""
    result = _kinetra._read(path, tolerant, _check_threads(threads))
    if type(result) is tuple:
        raise failure_error(result, os.fspath(path), tolerant) from None
    return result


def _check_paths(paths):
    if isinstance(paths, (str, bytes, os.PathLike)):
        raise TypeError(f"read_many takes an iterable of paths, not a single {type(paths).__name__}: "
                        "use read(path) or read_many([path])")
    try:
        return list(paths)
    except TypeError:
        raise TypeError(f"read_many takes an iterable of paths, not {type(paths).__name__}") from None


def read_many(paths, tolerant=False, threads=0, on_error="return", progress=False):
    """Reads files in parallel (threads=0: all cores), one file per thread,
    with the GIL released (for one large file, read(path, threads=...) is
    the faster), returning their Motions in the order given. A file that fails gives in
    its place the exception read would raise, or, with on_error='raise',
    raises it, noting which file it was. progress=True shows a bar on stderr
    when stderr is a terminal, and in a Jupyter notebook (tqdm.auto's
    widget where tqdm is installed)."""
    paths = _check_paths(paths)
    threads = _check_threads(threads)
    if on_error not in ("return", "raise"):
        raise ValueError(f"on_error must be 'return' or 'raise', not {on_error!r}")
    bar = progress_bar(len(paths)) if progress and shows_progress() else None
    if bar is None:
        results = _kinetra._read_many(paths, tolerant, threads)
    else:
        # Batches of a few per thread keep every core busy between updates.
        batch = max(64, 8 * (threads or os.cpu_count() or 1))
        results = []
        with bar:
            for start in range(0, len(paths), batch):
                results += _kinetra._read_many(paths[start:start + batch], tolerant, threads, start)
                bar.update(len(results) - bar.n)
    for index, result in enumerate(results):
        if type(result) is tuple:
            error = failure_error(result, os.fspath(paths[index]), tolerant)
            if on_error == "raise":
                add_note(error, f"reading paths[{index}]: {os.fsdecode(os.fspath(paths[index]))}")
                raise error
            results[index] = error
    return results
