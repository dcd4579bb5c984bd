"""kinetra.write and kinetra.Motion.from_arrays: round trips through the
reader, edits saved, and the text checked with Python's own float parsing."""
import errno
import os

import numpy as np
import pytest

import kinetra
from support import SAMPLE, corpus_files


def files_to_round_trip():
    return [SAMPLE] + corpus_files()


def same_bits(a, b):
    return a.shape == b.shape and np.array_equal(a.view(np.uint32), b.view(np.uint32))


def test_every_file_reads_back_bit_identical(tmp_path):
    for path in files_to_round_trip():
        original = kinetra.read(path, tolerant=True)
        out = tmp_path / "out.bvh"
        renames = kinetra.write(out, original, sanitize_names=True, add_end_sites=True)
        reread = kinetra.read(out)
        assert same_bits(reread.motion, original.motion), path
        assert np.float32(reread.frame_time).view(np.uint32) == np.float32(original.frame_time).view(np.uint32)
        if len(reread.nodes) == len(original.nodes):  # no end site was added
            names = [node.name for node in original.nodes]
            for index, _, new in renames:
                names[index] = new
            assert [node.name for node in reread.nodes] == names, path
            assert [node.offset for node in reread.nodes] == [node.offset for node in original.nodes], path
            assert [node.channel_kinds for node in reread.nodes] == [node.channel_kinds for node in original.nodes]


def test_edits_in_place_and_sliced_frames_are_saved(tmp_path):
    motion = kinetra.read(SAMPLE)
    motion.motion[1, 0] = 1.25e-3
    motion.frame_time = 0.01
    kept = motion.motion[1:4].copy()
    motion.motion = motion.motion[1:4]
    assert motion.frame_count == 3
    kinetra.write(tmp_path / "edited.bvh", motion)
    reread = kinetra.read(tmp_path / "edited.bvh")
    assert same_bits(reread.motion, kept)
    assert reread.motion[0, 0] == np.float32(1.25e-3)
    assert reread.frame_time == np.float32(0.01)
    with pytest.raises(ValueError, match="shape"):
        motion.motion = np.zeros((2, motion.stride + 1), np.float32)


SKELETON = {
    "names": ["Hips", "Spine", "Head_End", "Leg", "Foot_End"],
    "parents": [-1, 0, 1, 0, 3],
    "offsets": np.array([[0, 90, 0], [0, 10, 0], [0, 5, 0], [8, -2, 0], [0, -40, 0]], np.float32),
    "channel_kinds": [["Xposition", "Yposition", "Zposition", "Zrotation", "Xrotation", "Yrotation"],
                      ["Zrotation", "Xrotation", "Yrotation"], [], ["Xrotation"], []],
}


def test_from_arrays_writes_floats_that_pythons_parser_reads_back(tmp_path):
    rng = np.random.default_rng(18)
    # Every exponent of float32, both signs, a few subnormals and zeros.
    values = (rng.standard_normal(40 * 10) * 10.0 ** rng.integers(-40, 38, 40 * 10)).astype(np.float32)
    values[:4] = [0.0, -0.0, np.float32(1e-45), np.finfo(np.float32).max]
    values = values.reshape(40, 10)
    motion = kinetra.Motion.from_arrays(SKELETON, values, 1 / 120)
    assert motion.columns[6:] == ["Spine.Zrotation", "Spine.Xrotation", "Spine.Yrotation", "Leg.Xrotation"]
    assert [node.name for node in motion.nodes] == ["Head_End", "Spine", "Foot_End", "Leg", "Hips"]
    path = tmp_path / "made.bvh"
    assert kinetra.write(path, motion) == [(0, "Head_End", "End_Site"), (2, "Foot_End", "End_Site")]
    text = path.read_text()
    rows = text.split("Frame Time: ")[1].splitlines()
    assert np.float32(float(rows[0])) == np.float32(1 / 120)
    parsed = np.array([[np.float32(float(word)) for word in row.split()] for row in rows[1:]], np.float32)
    assert same_bits(parsed, values)
    assert "e" not in text.split("MOTION")[1].replace("Frames", "").replace("Frame Time", "")
    reread = kinetra.read(path)
    assert same_bits(reread.motion, values)
    assert [node.offset for node in reread.nodes][-1] == (0.0, 90.0, 0.0)


@pytest.mark.parametrize("change, message", [
    (lambda s: s.update(parents=[-1, 0, 1, 0, 9]), "neither -1 nor a node"),
    (lambda s: s.update(parents=[1, 0, 1, 0, 3]), "cycle"),
    (lambda s: s.update(channel_kinds=[["Wrotation"]] + SKELETON["channel_kinds"][1:]), "no channel kind"),
    (lambda s: s.update(offsets=np.zeros((5, 2))), "offsets"),
    (lambda s: s.update(names=["x" * 81] + SKELETON["names"][1:]), "longer than 80 bytes"),
])
def test_from_arrays_refuses_a_bad_skeleton(change, message):
    skeleton = dict(SKELETON)
    change(skeleton)
    with pytest.raises(ValueError, match=message):
        kinetra.Motion.from_arrays(skeleton, np.zeros((1, 10), np.float32), 0.1)


def test_from_arrays_takes_a_sequence_and_no_motion(tmp_path):
    parts = [SKELETON[key] for key in ("names", "parents", "offsets", "channel_kinds")]
    motion = kinetra.Motion.from_arrays(parts, None, 0.0)
    assert motion.motion is None and motion.frame_count == -1
    kinetra.write(tmp_path / "still.bvh", motion)
    assert kinetra.read(tmp_path / "still.bvh").motion is None
    with pytest.raises(ValueError, match=r"shape \(frames, 10\)"):
        kinetra.Motion.from_arrays(parts, np.zeros((2, 9), np.float32), 0.1)


def test_failures_raise_and_leave_no_file(tmp_path):
    values = np.zeros((2, 10), np.float32)
    values[1, 3] = np.nan
    nan_motion = kinetra.Motion.from_arrays(SKELETON, values, 0.1)
    with pytest.raises(ValueError, match="frame 1, channel 3 is NaN"):
        kinetra.write(tmp_path / "nan.bvh", nan_motion)
    bad_name = dict(SKELETON, names=["Hips", "spine.1", "a", "Leg", "b"])
    named = kinetra.Motion.from_arrays(bad_name, np.zeros((1, 10), np.float32), 0.1)
    with pytest.raises(ValueError, match="'spine.1' .* is no strict identifier"):
        kinetra.write(tmp_path / "named.bvh", named)
    # A name in bytes that are not UTF-8 (Latin-1 here), read tolerantly.
    latin = tmp_path / "latin.bvh"
    latin.write_bytes(SAMPLE.read_bytes().replace(b"ROOT Hips", b"ROOT H\xfcfte", 1))
    with pytest.raises(ValueError, match="is no strict identifier") as refused:
        kinetra.write(tmp_path / "latin-out.bvh", kinetra.read(latin, tolerant=True))
    assert os.fsencode(str(refused.value)).count(b"H\xfcfte") == 1
    latin.unlink()
    with pytest.raises(OSError) as missing:
        kinetra.write(tmp_path / "missing" / "x.bvh", named, sanitize_names=True)
    assert missing.value.errno == errno.ENOENT
    assert list(tmp_path.iterdir()) == []


def test_threads_give_the_same_file(tmp_path):
    # Frames enough for several batches of motion text.
    sample = kinetra.read(SAMPLE)
    frames = 40000
    rng = np.random.default_rng(18)
    values = np.round(rng.uniform(-180, 180, (frames, sample.motion.shape[1])), 4).astype(np.float32)
    sample.motion = values
    kinetra.write(tmp_path / "one.bvh", sample)
    one = (tmp_path / "one.bvh").read_bytes()
    assert len(one) > 4 << 20
    for threads in (4, 0):
        kinetra.write(tmp_path / "many.bvh", sample, threads=threads)
        assert (tmp_path / "many.bvh").read_bytes() == one, threads
    assert same_bits(kinetra.read(tmp_path / "one.bvh").motion, values)


@pytest.mark.parametrize("path", ["important.txt\0.bvh", b"important.txt\0.bvh"])
def test_a_path_with_a_nul_is_refused_as_read_refuses_it(tmp_path, monkeypatch, path):
    motion = kinetra.read(SAMPLE)
    monkeypatch.chdir(tmp_path)
    with pytest.raises(ValueError, match="embedded null byte"):
        kinetra.read(path)
    with pytest.raises(ValueError, match="embedded null byte"):
        kinetra.write(path, motion)
    assert list(tmp_path.iterdir()) == []
