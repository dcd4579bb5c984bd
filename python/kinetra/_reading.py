"""kinetra.read, loads and read_many around the compiled reader."""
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


def _is_file_object(source):
    return hasattr(source, "read") and not isinstance(source, (str, bytes, os.PathLike))


def _file_object_name(fileobj):
    """The name a file object gives itself (open()'s path, a zip member's
    name), or None (io.BytesIO, an integer descriptor)."""
    name = getattr(fileobj, "name", None)
    return os.fspath(name) if isinstance(name, (str, bytes, os.PathLike)) else None


def _file_object_bytes(fileobj, where="read"):
    data = fileobj.read()
    if not isinstance(data, (bytes, bytearray, memoryview)):
        raise TypeError(f"{where} takes a binary file object; its read() gave {type(data).__name__}, not bytes "
                        "(open the file with 'rb')")
    return bytes(data) if not isinstance(data, bytes) else data


def read(path, tolerant=False, threads=1):
    """Reads one BVH file, given by its path or as a binary file object
    (anything with .read() giving bytes: an open(..., 'rb') file, an
    io.BytesIO, a zip member, an object-store stream), which is read to its
    end and read as loads reads bytes (on one thread); tolerant=True reads the tolerant
    dialect and lists what it tolerated.

    threads reads the motion of one large file on that many threads (0: all
    cores), to the same result; files of a few MB or less are read on one.
    To read many files, read_many, which spreads the files over the cores,
    is the better choice.

    Raises BvhError (a ValueError) for a rejected file and, for a file that
    cannot be opened, the matching OSError (FileNotFoundError,
    IsADirectoryError, PermissionError, ...) with errno, strerror and
    filename set; both carry the library's message as their text."""
    threads = _check_threads(threads)
    if _is_file_object(path):
        return loads(_file_object_bytes(path), tolerant, _file_object_name(path))
    result = _kinetra._read(path, tolerant, threads)
    if type(result) is tuple:
        raise failure_error(result, os.fspath(path), tolerant) from None
    return result


def loads(data, tolerant=False, name=None):
    """Reads the bytes of a BVH file held in memory (bytes, bytearray,
    memoryview), with the GIL released, to the same Motion, warnings and
    errors as read gives for a file holding those bytes. name (str, bytes,
    a path or None) labels the errors (their filename) and becomes the
    Motion's path. The in-memory read takes one thread."""
    if isinstance(data, str):
        raise TypeError("loads takes bytes, not str (encode the text, or read the file in binary mode)")
    if name is not None:
        if not isinstance(name, (str, bytes, os.PathLike)):
            raise TypeError(f"name must be a str, bytes, a path or None, not {type(name).__name__}")
        name = os.fspath(name)
    result = _kinetra._loads(data, tolerant, name)
    if type(result) is tuple:
        raise failure_error(result, name, tolerant, data) from None
    return result


def _check_paths(paths):
    if isinstance(paths, (str, bytes, os.PathLike)) or _is_file_object(paths):
        raise TypeError(f"read_many takes an iterable of paths, not a single {type(paths).__name__}: "
                        "use read(path) or read_many([path])")
    try:
        return list(paths)
    except TypeError:
        raise TypeError(f"read_many takes an iterable of paths, not {type(paths).__name__}") from None


def read_many(paths, tolerant=False, threads=0, on_error="return", progress=False):
    """Reads files in parallel (threads=0: all cores), one file per thread,
    with the GIL released (for one large file, read(path, threads=...) is
    the faster), returning their Motions in the order given. An entry may
    also be a binary file object, read to its end here and then read as
    loads reads bytes, labelled by its name. A file that fails gives in
    its place the exception read would raise, or, with on_error='raise',
    raises it, noting which file it was. progress=True shows a bar on stderr
    when stderr is a terminal, and in a Jupyter notebook (tqdm.auto's
    widget where tqdm is installed)."""
    paths = _check_paths(paths)
    threads = _check_threads(threads)
    # File objects are read here, their bytes then read with the files.
    names = list(paths)
    for index, entry in enumerate(paths):
        if _is_file_object(entry):
            names[index] = _file_object_name(entry)
            paths[index] = (_file_object_bytes(entry, "read_many"), names[index])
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
            name = os.fspath(names[index]) if names[index] is not None else None
            data = paths[index][0] if type(paths[index]) is tuple else None
            error = failure_error(result, name, tolerant, data)
            if on_error == "raise":
                shown = os.fsdecode(name) if name is not None else "(a file object without a name)"
                add_note(error, f"reading paths[{index}]: {shown}")
                raise error
            results[index] = error
    return results
