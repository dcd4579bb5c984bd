"""Failures as Python users expect them: OSError subclasses, BvhError's
details, argument errors, and names that are not UTF-8."""
import errno
import multiprocessing
import os
import pathlib
import pickle

import numpy as np
import pytest

import kinetra
from support import SAMPLE, library_message

BAD = b"HIERARCHY\nROOT Left-Arm\n"  # the strict format has no '-' in names


def unreadable(tmp_path):
    if os.geteuid() == 0:
        pytest.skip("running as root: permissions do not stop reads")
    path = tmp_path / "locked.bvh"
    path.write_bytes(SAMPLE.read_bytes())
    path.chmod(0)
    return path


def below_a_file(tmp_path):
    plain = tmp_path / "plain.bvh"
    plain.write_bytes(SAMPLE.read_bytes())
    return plain / "inside.bvh"


OPEN_FAILURES = {
    "missing": (lambda tmp: tmp / "missing.bvh", FileNotFoundError, errno.ENOENT),
    "directory": (lambda tmp: tmp, IsADirectoryError, errno.EISDIR),
    "below-a-file": (below_a_file, NotADirectoryError, errno.ENOTDIR),
    "unreadable": (unreadable, PermissionError, errno.EACCES),
}


def read_alone(path):
    with pytest.raises(OSError) as caught:
        kinetra.read(path)
    return caught.value


def read_among_others(path):
    results = kinetra.read_many([SAMPLE, path, SAMPLE], threads=2)
    assert isinstance(results[0], kinetra.Motion) and isinstance(results[2], kinetra.Motion)
    return results[1]


def read_raising(path):
    with pytest.raises(OSError) as caught:
        kinetra.read_many([SAMPLE, path], on_error="raise")
    assert any(os.fsdecode(os.fspath(path)) in note for note in caught.value.__notes__)
    return caught.value


WAYS = [read_alone, read_among_others, read_raising]


@pytest.mark.parametrize("way", WAYS, ids=lambda way: way.__name__)
@pytest.mark.parametrize("case", OPEN_FAILURES, ids=str)
@pytest.mark.parametrize("as_type", [str, pathlib.Path, os.fsencode], ids=["str", "Path", "bytes"])
def test_open_failures_are_the_matching_os_errors(tmp_path, case, way, as_type):
    make, expected_type, number = OPEN_FAILURES[case]
    path = make(tmp_path)
    error = way(as_type(path))
    assert isinstance(error, expected_type) and isinstance(error, kinetra.BvhOpenError)
    assert (error.errno, error.strerror) == (number, os.strerror(number))
    assert error.filename == os.fspath(as_type(path))  # as open() sets it: str or bytes
    assert library_message(error) == f"Failed to open file:  '{path}'."
    with pytest.raises(expected_type):  # what `except FileNotFoundError:` relies on
        raise error


REJECTED = {
    # name: (content, kind, line, message, column, offset)
    "lexing": (BAD, "lexing-error", 2, "Lexing error at line 2.", 6, 15),
    "lexing-crlf": (BAD.replace(b"\n", b"\r\n"), "lexing-error", 2, "Lexing error at line 2.", 6, 16),
    "no-frames": (SAMPLE.read_bytes().replace(b"Frames: 6", b"Frames: 0"), "invalid-motion-size", None,
                  "Invalid motion data size.", None, None),
}


@pytest.mark.parametrize("case", REJECTED, ids=str)
def test_rejected_files_give_bvh_errors_with_kind_line_and_file_name(tmp_path, case):
    content, kind, line, message, column, offset = REJECTED[case]
    path = tmp_path / "rejected.bvh"
    path.write_bytes(content)
    with pytest.raises(kinetra.BvhError) as caught:
        kinetra.read(path)
    returned = kinetra.read_many([path, SAMPLE])[0]
    with pytest.raises(kinetra.BvhError) as raised:
        kinetra.read_many([SAMPLE, SAMPLE, path], on_error="raise")
    for error in (caught.value, returned, raised.value):
        assert isinstance(error, ValueError)
        assert (library_message(error), error.kind, error.line, error.filename) == (message, kind, line, str(path))
        assert (error.column, error.offset) == (column, offset)
    assert raised.value.__notes__ == [f"reading paths[2]: {path}"]


@pytest.mark.parametrize("name", ["a\0b.bvh", b"a\0b.bvh", pathlib.Path("a\0b.bvh")], ids=["str", "bytes", "Path"])
def test_a_name_with_a_nul_is_a_value_error_as_for_open(tmp_path, monkeypatch, name):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "a").write_bytes(SAMPLE.read_bytes())  # the name before the NUL, which must not be read
    with pytest.raises(ValueError) as expected:
        open(name)
    with pytest.raises(ValueError) as caught:
        kinetra.read(name)
    assert str(caught.value) == str(expected.value)
    with pytest.raises(ValueError, match=r"^paths\[1\]: embedded null byte$"):
        kinetra.read_many([SAMPLE, name])


@pytest.mark.parametrize("paths", [str(SAMPLE), os.fsencode(SAMPLE), SAMPLE, 5, None],
                         ids=["str", "bytes", "Path", "int", "None"])
def test_read_many_takes_an_iterable_of_paths_not_one(paths):
    with pytest.raises(TypeError, match="read_many takes an iterable of paths"):
        kinetra.read_many(paths)


def test_read_many_takes_any_iterable_of_paths():
    one = kinetra.read(SAMPLE)
    assert kinetra.read_many([]) == [] and kinetra.read_many(iter([])) == []
    assert kinetra.read_many(p for p in [SAMPLE, str(SAMPLE)]) == [one, one]
    assert kinetra.read_many((SAMPLE,) * 40, threads=3) == [one] * 40
    assert kinetra.read_many([SAMPLE] * 3, threads=np.int64(2)) == [one] * 3  # numpy integers count too


def test_type_errors_name_types_not_the_whole_argument():
    long_name = "x" * 10_000
    cases = [
        (lambda: kinetra.read_many(long_name), None),
        (lambda: kinetra.read_many([str(SAMPLE)] * 10_000 + [3.5]), r"^paths\[10000\]: .*not float$"),
        (lambda: kinetra.read([long_name]), "not list"),
        (lambda: kinetra.read_many([SAMPLE], threads="4"), "threads must be an int, not str"),
    ]
    for call, pattern in cases:
        with pytest.raises(TypeError) as caught:
            call()
        text = str(caught.value)
        assert len(text) < 200 and "xxxx" not in text, text
        if pattern:
            assert caught.match(pattern)


@pytest.mark.parametrize("threads, error", [(-1, ValueError), (-100, ValueError), (np.int64(-2), ValueError),
                                           (2**31, ValueError), (2**32, ValueError), (2**64, ValueError),
                                           (True, TypeError), (1.0, TypeError)])
@pytest.mark.parametrize("call", ["read", "read_many", "write"])
def test_thread_counts_out_of_range_or_not_int_are_refused(tmp_path, call, threads, error):
    calls = {
        "read": lambda: kinetra.read(SAMPLE, threads=threads),
        "read_many": lambda: kinetra.read_many([SAMPLE], threads=threads),
        "write": lambda: kinetra.write(tmp_path / "out.bvh", kinetra.read(SAMPLE), threads=threads),
    }
    with pytest.raises(error, match="threads must be"):
        calls[call]()
    assert list(tmp_path.iterdir()) == []


def test_on_error_takes_return_or_raise():
    with pytest.raises(ValueError, match="on_error must be 'return' or 'raise', not 'ignore'"):
        kinetra.read_many([SAMPLE], on_error="ignore")


def test_names_that_are_not_utf8_work_on_every_path(tmp_path):
    folder = os.fsencode(tmp_path)
    good, bad, missing = (folder + b"/" + name for name in (b"caf\xe9.bvh", b"b\xffd.bvh", b"n\xfeo.bvh"))
    with open(good, "wb") as out:
        out.write(SAMPLE.read_bytes())
    with open(bad, "wb") as out:
        out.write(BAD)

    motion = kinetra.read(good)
    assert motion.path == good
    assert kinetra.read(os.fsdecode(good)).path == os.fsdecode(good)  # the same file as a str with escapes
    assert kinetra.read_many([good])[0] == motion

    missing_error, bad_error = kinetra.read_many([missing, bad])
    assert isinstance(missing_error, FileNotFoundError) and missing_error.filename == missing
    assert library_message(missing_error) == f"Failed to open file:  '{os.fsdecode(missing)}'."
    assert isinstance(bad_error, kinetra.BvhError) and bad_error.filename == bad
    with pytest.raises(kinetra.BvhError) as raised:
        kinetra.read_many([good, bad], on_error="raise")
    assert raised.value.__notes__ == [f"reading paths[1]: {os.fsdecode(bad)}"]


def failures(tmp_path):
    bad = tmp_path / "bad.bvh"
    bad.write_bytes(BAD)
    return kinetra.read_many([tmp_path / "missing.bvh", tmp_path, bad])


def describe(error):
    return (type(error), str(error), error.args, error.filename, getattr(error, "errno", None),
            getattr(error, "line", None), getattr(error, "kind", None), getattr(error, "column", None),
            getattr(error, "offset", None))


def test_errors_pickle_to_the_same_error(tmp_path):
    for error in failures(tmp_path):
        assert describe(pickle.loads(pickle.dumps(error))) == describe(error)


def test_a_failure_in_a_pool_worker_reaches_the_caller_as_it_is(tmp_path):
    expected = failures(tmp_path)
    with multiprocessing.get_context("spawn").Pool(2) as pool:
        for path, error in zip([tmp_path / "missing.bvh", tmp_path, tmp_path / "bad.bvh"], expected):
            with pytest.raises(type(error)) as caught:
                pool.map(kinetra.read, [SAMPLE, path])
            assert describe(caught.value) == describe(error)
