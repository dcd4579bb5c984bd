"""The exceptions of failed reads, made from the compiled reader's failure tuples."""
import builtins
import errno
import io
import os


class BvhError(ValueError):
    """A file the reader rejects. .args[0] is the library's message, such as
    'Lexing error at line 187.'; str() puts the file's name before it and,
    where the reader placed the fault, the line at fault with a caret under
    the lexeme and the hints after it. .kind names the failure as the
    library does ('lexing-error', 'invalid-motion-size',
    'motion-not-initialized'), .line is the line at fault for lexing errors
    (else None), .column the 1-based byte column on it and .offset the byte
    offset in the file (None where the reader does not know them, and for the
    other kinds), .filename the name read; .context is the line at fault and
    the caret under it as two lines of text ('' where there is none) and
    .hints what may mend the file, such as 'this file reads with
    tolerant=True (unusual-name)'. Both are read from the file when first
    asked for."""

    def __init__(self, message, kind=None, line=None, filename=None, column=None, offset=None, tolerant=False,
                 data=None):
        super().__init__(message)
        self.kind = kind
        self.line = line
        self.filename = filename
        self.column = column
        self.offset = offset
        self._tolerant = tolerant
        self._data = data  # the bytes of a read from memory, which the diagnosis reads
        self._diagnosis = None

    def _diagnose(self):
        if self._diagnosis is None:
            self._diagnosis = _diagnosis(self)
        return self._diagnosis

    @property
    def context(self):
        return self._diagnose()[0]

    @property
    def hints(self):
        return list(self._diagnose()[1])

    def __str__(self):
        message = self.args[0] if self.args else ""
        if self.filename is None and self._data is None:
            return message
        lines = [message if self.filename is None else f"{os.fsdecode(self.filename)}: {message}"]
        context, hints = self._diagnose()
        if context:
            lines.append(context)
        lines += [f"hint: {hint}" for hint in hints]
        return "\n".join(lines)

    def __repr__(self):
        message = self.args[0] if self.args else ""
        return f"BvhError({message!r}, filename={self.filename!r})"


# The widest part of a line shown, and how much of it at most stands before
# the column, as the tool shows it.
_WINDOW = 100
_BEFORE_COLUMN = 40
_BLANKS = b" \t\r\n"


def _shown(data):
    """Bytes of a file as a person sees them: UTF-8 kept, control
    characters and bytes that are no UTF-8 as \\xHH."""
    text = data.decode("utf-8", errors="surrogateescape")
    out = []
    for char in text:
        code = ord(char)
        if 0xDC80 <= code <= 0xDCFF:
            out.append(f"\\x{code - 0xDC00:02x}")
        elif code < 0x20 or 0x7F <= code < 0xA0:
            out.append(f"\\x{code:02x}")
        else:
            out.append(char)
    return "".join(out)


def _open_source(source):
    """A binary file of the text read: the bytes a read from memory was
    given (a memoryview of them), or the file named."""
    if isinstance(source, memoryview):
        return io.BytesIO(source)
    return open(source, "rb")


def _read_at(source, offset, size):
    with _open_source(source) as file:
        file.seek(offset)
        return file.read(size)


def _faulty_line(filename, line, column, offset):
    """The line at fault and a caret under the lexeme there, as the tool's
    diagnosis shows them, read from the failure's offset on; '' where the
    reader did not place the fault or the file cannot be read again."""
    if not line or not column or offset is None or offset < column - 1:
        return ""
    at_column = column - 1  # 0-based, in the line
    start = max(0, at_column - 2 * _WINDOW)
    want = 4 * _WINDOW + 1
    try:
        data = _read_at(filename, offset - at_column + start, want)
    except (OSError, ValueError):
        return ""
    end, line_ends = len(data), len(data) < want
    for index in range(at_column - start, len(data)):
        if data[index] in b"\n\x1a":
            end, line_ends = index, True
            break
    if line_ends:
        while end > 0 and data[end - 1] in b"\r \t":
            end -= 1
    text = data[:end]
    at = min(at_column - start, len(text))
    if all(byte in _BLANKS for byte in text):
        return ""
    window_end = min(len(text), at + _WINDOW - _BEFORE_COLUMN)
    window_begin = at - _BEFORE_COLUMN if at > _BEFORE_COLUMN else 0
    if window_end - window_begin < _WINDOW:
        window_begin = window_end - _WINDOW if window_end > _WINDOW else 0
    window_end = min(len(text), window_begin + _WINDOW)
    cut_before = start + window_begin > 0
    cut_after = window_end < len(text) or not line_ends
    shown = text[window_begin:window_end].replace(b"\t", b" ").replace(b"\r", b" ")
    word_end = at
    while word_end < window_end and text[word_end] not in _BLANKS:
        word_end += 1
    caret_at = (3 if cut_before else 0) + len(_shown(shown[:at - window_begin]))
    word_width = len(_shown(text[at:word_end]))
    number = str(line)
    return (f"  {number} | {'...' if cut_before else ''}{_shown(shown)}{'...' if cut_after else ''}\n"
            f"  {' ' * len(number)} | {' ' * caret_at}^{'~' * max(word_width - 1, 0)}")


def _text_start(source):
    """(empty, starts with HIERARCHY) of the file's text, which ends at its
    first byte 0x1A."""
    with _open_source(source) as file:
        while True:
            block = file.read(4096)
            if not block:
                return True, False
            text = block.split(b"\x1a", 1)[0]
            stripped = text.lstrip(_BLANKS)
            if stripped:
                rest = stripped + file.read(9)
                return False, rest.startswith(b"HIERARCHY")
            if len(text) < len(block):
                return True, False


def _diagnosis(error):
    """(context, hints) of a BvhError, from its file on disk or from the
    bytes a read from memory was given."""
    filename = error.filename
    if (filename is None and error._data is None) or not error.line:
        return "", []
    source = filename if error._data is None else memoryview(error._data)
    context = _faulty_line(source, error.line, error.column, error.offset)
    if not error._tolerant:
        from . import _kinetra
        retry = (_kinetra._read(filename, True, 1) if error._data is None
                 else _kinetra._loads(error._data, True, filename))
        if type(retry) is not tuple:
            kinds = ", ".join(warning.kind for warning in retry.warnings)
            return context, [f"this file reads with tolerant=True ({kinds})"]
    try:
        empty, hierarchy = _text_start(source)
    except OSError:
        return context, []
    if empty:
        return context, ["the file is empty"]
    if not hierarchy:
        return context, ["a BVH file starts with HIERARCHY"]
    return context, []


class BvhOpenError(OSError):
    """A file that cannot be opened, read or written: errno, strerror and
    filename as open() sets them; .message is the library's message and
    str() that message with the system's reason, such as "Failed to open
    file:  'x.bvh': No such file or directory." or "Cannot write 'x.bvh':
    Permission denied."."""

    def __str__(self):
        message = self.__dict__.get("message")
        if not message:
            return super().__str__()
        if self.strerror and self.strerror not in message:
            return f"{message[:-1] if message.endswith('.') else message}: {self.strerror}."
        return message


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


def failure_error(failure, filename, tolerant=False, data=None):
    """The exception for the failure tuple (kind, message, line, errno,
    column, offset) of reading `filename` (str or bytes, as os.fspath gives
    it) in the tolerant dialect or not, or of `data`, the bytes read from memory
    under that name; the kinds are the library's names, and 'out-of-memory' and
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
                    offset=offset if placed else None, tolerant=tolerant, data=data)


# The writer's messages name its options as C++ spells them.
_OPTION_NAMES = {"sanitizeNames": "sanitize_names", "addEndSites": "add_end_sites"}


def write_failure(message, number, filename):
    """The exception for a failed write of `filename` with the library's
    `message` (bytes) and `number` (errno, 0 for a record that cannot be
    written): the matching OSError, as a failed open of a read gives it, or a
    ValueError."""
    # Names in the message need not be UTF-8: decoded as file names are.
    text = os.fsdecode(message)
    for name, python_name in _OPTION_NAMES.items():
        text = text.replace(name, python_name)
    if not number:
        return ValueError(text)
    error = _OPEN_ERRORS.get(number, BvhOpenError)(number, os.strerror(number), filename)
    error.message = text
    return error


def add_note(error, note):
    """Adds `note` to the exception's notes, which tracebacks show after its
    message; BaseException.add_note is Python 3.11's, and before it the
    notes are kept where 3.11 keeps them."""
    adding = getattr(error, "add_note", None)
    if adding is not None:
        adding(note)
    else:
        error.__notes__ = [*getattr(error, "__notes__", []), note]
