"""kinetra.loads, read(fileobj) and read_many of file objects against read of
the same bytes from disk."""
import io
import pathlib
import zipfile

import numpy as np
import pytest

import kinetra
from support import EXTRA_CORPUS, SAMPLE, SOURCE, corpus_files, corpus_key

DATA = SOURCE / "tests" / "data"


def data_files():
    files = sorted(DATA.rglob("*.bvh"))
    assert files, f"no BVH files under {DATA}"
    return files


def same_record(a, b):
    """The record and report of two Motions, their paths aside."""
    assert a.frame_time == b.frame_time and a.frame_count == b.frame_count and a.stride == b.stride
    assert a.warnings == b.warnings
    assert a.channel_labels == b.channel_labels
    assert a.skeleton.names == b.skeleton.names
    assert np.array_equal(a.skeleton.parents, b.skeleton.parents)
    assert np.array_equal(a.skeleton.offsets, b.skeleton.offsets, equal_nan=True)
    if a.motion is None or b.motion is None:
        assert a.motion is None and b.motion is None
    else:
        assert a.motion.tobytes() == b.motion.tobytes()  # bit for bit, NaNs too


def outcome(function):
    try:
        return function()
    except (ValueError, OSError) as error:
        return error


def same_error(a, b):
    assert type(a) is type(b) and str(a) == str(b)
    for attribute in ("kind", "line", "column", "offset", "filename"):
        assert getattr(a, attribute, None) == getattr(b, attribute, None), attribute


def file_set(name):
    if name == "tests/data":
        return data_files()
    if not EXTRA_CORPUS.is_dir():
        pytest.skip(f"the extra corpus is not there ({EXTRA_CORPUS}; KINETRA_EXTRA_CORPUS names another folder)")
    return sorted(EXTRA_CORPUS.rglob("*.bvh"))


@pytest.mark.parametrize("files", ["tests/data", "extra corpus"])
@pytest.mark.parametrize("tolerant", [False, True])
def test_loads_and_file_objects_read_every_file_as_read_does(files, tolerant):
    for path in file_set(files):
        name = str(path)
        expected = outcome(lambda: kinetra.read(name, tolerant=tolerant))
        data = path.read_bytes()
        with open(path, "rb") as file:
            from_file = outcome(lambda: kinetra.read(file, tolerant=tolerant))
        for got in (outcome(lambda: kinetra.loads(data, tolerant=tolerant, name=name)),
                    outcome(lambda: kinetra.loads(bytearray(data), tolerant=tolerant, name=path)),
                    outcome(lambda: kinetra.loads(memoryview(data), tolerant=tolerant, name=name)),
                    from_file):
            if isinstance(expected, Exception):
                same_error(got, expected)
            else:
                assert got == expected, path  # path, record and report
        unnamed = outcome(lambda: kinetra.read(io.BytesIO(data), tolerant=tolerant))
        if isinstance(expected, Exception):
            # The same text, the faulty line and hints from the bytes, without a name before it.
            assert type(unnamed) is type(expected) and unnamed.filename is None
            assert str(unnamed) == str(expected).replace(f"{name}: ", "", 1)
        else:
            assert unnamed.path is None
            same_record(unnamed, expected)


# Texts the reader rejects or tolerates, each also written to a file.
BROKEN = [
    ("lexing error", SAMPLE.read_bytes().replace(b"OFFSET", b"OFFSTE", 1)),
    ("short motion", SAMPLE.read_bytes()[:-40]),
    ("no motion keyword", b"HIERARCHY\nROOT a\n{\nOFFSET 0 0 0\nCHANNELS 1 Xposition\n}\nFrames: 1\n"),
    ("CR LF and an end of text byte", SAMPLE.read_bytes().replace(b"\n", b"\r\n") + b"\x1agarbage"),
    ("a NUL byte", SAMPLE.read_bytes().replace(b"ROOT Hips", b"ROOT H\0ips", 1)),
    ("empty", b""),
]


@pytest.mark.parametrize("label,data", BROKEN, ids=[label for label, _ in BROKEN])
@pytest.mark.parametrize("tolerant", [False, True])
def test_errors_and_warnings_of_bytes_match_those_of_the_file(tmp_path, label, data, tolerant):
    path = tmp_path / "case.bvh"
    path.write_bytes(data)
    expected = outcome(lambda: kinetra.read(str(path), tolerant=tolerant))
    got = outcome(lambda: kinetra.loads(data, tolerant=tolerant, name=str(path)))
    if isinstance(expected, Exception):
        same_error(got, expected)
        assert got.filename == str(path)
    else:
        assert got == expected


def test_loads_refuses_text_and_text_files():
    with pytest.raises(TypeError, match="loads takes bytes, not str"):
        kinetra.loads(SAMPLE.read_text())
    with open(SAMPLE) as text_file, pytest.raises(TypeError, match="binary file object"):
        kinetra.read(text_file)
    with pytest.raises(TypeError, match="name must be"):
        kinetra.loads(SAMPLE.read_bytes(), name=3)
    with pytest.raises(ValueError, match="C-contiguous"):
        kinetra.loads(memoryview(SAMPLE.read_bytes())[::2])
    # A contiguous buffer of other shapes is its bytes in order.
    data = SAMPLE.read_bytes()
    rows = np.frombuffer(data[: len(data) // 2 * 2], dtype=np.uint8).reshape(-1, 2)
    assert kinetra.loads(rows, name=str(SAMPLE)) == kinetra.loads(data[: len(data) // 2 * 2], name=str(SAMPLE))


def test_read_many_takes_file_objects_among_paths():
    files = corpus_files()[:5]
    mixed = [str(files[0]), io.BytesIO(files[1].read_bytes()), open(files[2], "rb"), str(files[3])]
    try:
        got = kinetra.read_many(mixed, tolerant=True)
    finally:
        mixed[2].close()
    expected = kinetra.read_many([str(f) for f in files[:4]], tolerant=True)
    assert got[0] == expected[0] and got[2] == expected[2] and got[3] == expected[3]
    assert got[1].path is None
    same_record(got[1], expected[1])


def test_read_many_reports_a_failing_file_object_by_its_name():
    broken = io.BytesIO(BROKEN[0][1])
    broken.name = "member/broken.bvh"
    results = kinetra.read_many([SAMPLE, broken])
    assert isinstance(results[0], kinetra.Motion)
    assert isinstance(results[1], kinetra.BvhError) and results[1].filename == "member/broken.bvh"
    broken.seek(0)
    with pytest.raises(kinetra.BvhError) as raised:
        kinetra.read_many([SAMPLE, broken], on_error="raise")
    assert "reading paths[1]: member/broken.bvh" in raised.value.__notes__
    with pytest.raises(TypeError, match="iterable of paths"):
        kinetra.read_many(io.BytesIO(b""))


def test_a_zip_of_the_corpus_read_member_by_member_gives_the_folders_table(tmp_path):
    files = corpus_files()
    archive = tmp_path / "corpus.zip"
    with zipfile.ZipFile(archive, "w", compression=zipfile.ZIP_DEFLATED) as zipped:
        for path in files:
            zipped.write(path, str(corpus_key(path)))
    from_folder = dict(zip((str(corpus_key(p)) for p in files), kinetra.read_many(files, tolerant=True)))
    with zipfile.ZipFile(archive) as zipped:
        members = [zipped.open(info) for info in zipped.infolist()]
        from_zip = kinetra.read_many(members, tolerant=True)
        one_by_one = {info.filename: kinetra.read(zipped.open(info), tolerant=True) for info in zipped.infolist()}
    assert sorted(from_folder) == sorted(m.name for m in members)
    for member, motion in zip(members, from_zip):
        expected = from_folder[member.name]
        assert motion.path == member.name
        same_record(motion, expected)
        same_record(one_by_one[member.name], expected)
