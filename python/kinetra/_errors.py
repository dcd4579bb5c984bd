"""The exceptions of failed reads, made from the compiled reader's failure tuples."""
import builtins
import errno
import os


class BvhError(ValueError):
    """A file the reader rejects. str() is the library's message, such as
    'Lexing error at line 187.'; .kind names the failure as the library
    does ('lexing-error', 'invalid-motion-size', 'motion-not-initialized'),
    .line is the line at fault for lexing errors (else None), .column the
    1-based byte column on it and .offset the byte offset in the file (None
    where the reader does not know them, and for the other kinds) and
    .filename the name read."""

    def __init__(self, message, kind=None, line=None, filename=None, column=None, offset=None):
        super().__init__(message)
        self.kind = kind
        self.line = line
        self.filename = filename
        self.column = column
        self.offset = offset


class BvhOpenError(OSError):
    """A file that cannot be opened: errno, strerror and filename as open()
    sets them, the library's message as str()."""

    def __str__(self):
        return self.__dict__.get("message") or super().__str__()


def _open_error_type(base):
    # Caught as `base` (FileNotFoundError, ...) and as BvhOpenError.
    name = "Bvh" + base.__name__
    return type(name, (BvhOpenError, base), {"__module__": "kinetra", "__qualname__": name,
                                              "__doc__": f"A {base.__name__} of a BVH read."})


BvhFileNotFoundError = _open_error_type(builtins.FileNotFoundError)
BvhIsADirectoryError = _open_error_type(builtins.IsADirectoryError)
BvhNotADirectoryError = _open_error_type(builtins.NotADirectoryError)
BvhPermissionError = _open_error_type(builtins.PermissionError)
for _type in (BvhError, BvhOpenError):
    _type.__module__ = "kinetra"

_OPEN_ERRORS = {
    errno.ENOENT: BvhFileNotFoundError,
    errno.EISDIR: BvhIsADirectoryError,
    errno.ENOTDIR: BvhNotADirectoryError,
    errno.EACCES: BvhPermissionError,
    errno.EPERM: BvhPermissionError,
}


def failure_error(failure, filename):
    """The exception for the failure tuple (kind, message, line, errno,
    column, offset) of reading `filename` (str or bytes, as os.fspath gives
    it); the kinds are the library's names, and 'out-of-memory' and
    'internal-error' for the standard library's own failures."""
    kind, message, line, number, column, offset = failure
    text = os.fsdecode(message)
    if kind == "open-failure":
        if number:
            error = _OPEN_ERRORS.get(number, BvhOpenError)(number, os.strerror(number), filename)
        else:
            error = BvhOpenError(text)
            error.filename = filename
        error.message = text
        return error
    if kind == "out-of-memory":
        return MemoryError(text)
    if kind == "internal-error":
        return RuntimeError(text)
    placed = column > 0
    return BvhError(text, kind=kind, line=line or None, filename=filename, column=column if placed else None,
                    offset=offset if placed else None)
