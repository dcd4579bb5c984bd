"""The kinetra module against the C++ library, as the kinetra-bvh tool shows it."""
import gc
import json
import os
import subprocess

import numpy as np
import pytest

import kinetra
from support import EXTRA_CORPUS, SAMPLE, SOURCE, TOOL, corpus_files, library_message


def tool_read(path, tolerant=False):
    """The tool's record as JSON, or its message."""
    args = [TOOL, "dump", "--json"] + (["--tolerant"] if tolerant else []) + [str(path)]
    run = subprocess.run(args, capture_output=True, check=False)
    if run.returncode != 0:
        prefix = f"kinetra-bvh: {path}: ".encode()
        assert run.stderr.startswith(prefix), run.stderr
        return None, run.stderr[len(prefix):].decode().split("\n")[0]
    return json.loads(run.stdout), None


def values(numbers):
    return np.array([float(n) for n in numbers], dtype=np.float32)


def module_read(path, tolerant=False):
    try:
        return kinetra.read(path, tolerant=tolerant), None
    except (kinetra.BvhError, OSError) as error:
        return None, library_message(error)


def assert_same_as_tool(motion, record):
    assert len(motion.nodes) == len(record["nodes"])
    for node, entry in zip(motion.nodes, record["nodes"]):
        assert node.name == entry["name"]
        assert (node.id, node.parent_id, node.tree_index) == (entry["id"], entry["parentId"], entry["treeIndex"])
        assert np.array_equal(values(node.offset), values(entry["offset"]), equal_nan=True)
        assert node.channel_kinds == entry["channelKinds"]
        if entry["channelOffset"] < 0:
            assert node.channels is None
        else:
            assert node.channels == slice(entry["channelOffset"], entry["channelOffset"] + entry["channelCount"], 1)
    assert (motion.frame_count, motion.stride) == (record["frameCount"], record["motionDataStride"])
    assert np.float32(motion.frame_time) == values([record["frameTime"]])[0]
    if record["motionData"] is None:
        assert motion.motion is None
    else:
        expected = values(record["motionData"]).reshape(motion.frame_count, motion.stride)
        assert motion.motion.dtype == np.float32
        assert np.array_equal(motion.motion, expected, equal_nan=True)


def test_sample_matches_the_library_record():
    motion = kinetra.read(SAMPLE)
    record, message = tool_read(SAMPLE)
    assert message is None
    assert_same_as_tool(motion, record)
    assert motion.motion.shape == (6, 54)
    assert motion.columns[:4] == ["Hips.Xposition", "Hips.Yposition", "Hips.Zposition", "Hips.Zrotation"]
    assert len(motion.columns) == motion.stride
    assert motion.warnings == []


def test_motion_takes_the_buffer_over_without_a_copy():
    motion = kinetra.read(str(SAMPLE))
    array = motion.motion
    assert not array.flags.owndata
    assert type(array.base).__name__ == "PyCapsule"  # the reader's buffer, released with delete[]
    copy = array.copy()
    address = array.ctypes.data
    del motion
    gc.collect()
    assert array.ctypes.data == address
    assert np.array_equal(array, copy)
    array[0, 0] = 1.5  # still writable, still ours
    assert array[0, 0] == 1.5


@pytest.mark.parametrize("tolerant", [False, True], ids=["strict", "tolerant"])
def test_every_corpus_file_reads_as_the_tool_reads_it(tolerant):
    files = corpus_files()
    assert len(files) == (33 if EXTRA_CORPUS.is_dir() else 28)
    accepted = 0
    for path in files:
        motion, message = module_read(path, tolerant)
        record, tool_message = tool_read(path, tolerant)
        assert message == tool_message, path
        if motion is not None:
            accepted += 1
            assert_same_as_tool(motion, record)
            if tolerant:
                assert [w.kind for w in motion.warnings] == [w["kind"] for w in record["warnings"]], path
    assert accepted == (len(files) if tolerant else 14)


def describe(result):
    if isinstance(result, Exception):
        return (type(result).__name__, str(result))
    return (result.frame_count, result.stride, len(result.nodes), result.motion.tobytes() if result.motion is not None else None)


@pytest.mark.parametrize("tolerant", [False, True], ids=["strict", "tolerant"])
def test_read_many_equals_reads_one_by_one(tolerant):
    files = corpus_files() + [SAMPLE, SOURCE / "no-such-file.bvh"]
    together = kinetra.read_many(files, tolerant=tolerant, threads=4)
    assert len(together) == len(files)
    for path, result in zip(files, together):
        motion, message = module_read(path, tolerant)
        if motion is None:
            assert isinstance(result, (kinetra.BvhError, OSError)) and library_message(result) == message, path
        else:
            assert describe(result) == describe(motion), path
    assert [describe(r) for r in kinetra.read_many(files, tolerant=tolerant)] == [describe(r) for r in together]


def test_one_file_on_threads_reads_as_on_one(tmp_path):
    # A file long enough to be split; one with a bad value late in it.
    text = SAMPLE.read_text()
    head, frames = text.split("Frame Time:")
    frame_time, first = frames.split("\n", 2)[:2]
    count = 20000
    big = head.split("Frames:")[0] + f"Frames: {count}\nFrame Time:{frame_time}\n" + (first + "\n") * count
    good = tmp_path / "big.bvh"
    good.write_text(big)
    bad = tmp_path / "bad.bvh"
    bad.write_text(big[: len(big) - 200] + "x" + big[len(big) - 199:])
    one = kinetra.read(good)
    for threads in (0, 2, 8):
        assert describe(kinetra.read(good, threads=threads)) == describe(one)
        assert describe(kinetra.read(good, tolerant=True, threads=threads)) == describe(kinetra.read(good, tolerant=True))
        with pytest.raises(kinetra.BvhError) as on_one:
            kinetra.read(bad)
        with pytest.raises(kinetra.BvhError) as on_many:
            kinetra.read(bad, threads=threads)
        assert str(on_many.value) == str(on_one.value)


def test_errors_carry_the_library_messages(tmp_path):
    missing = tmp_path / "missing.bvh"
    with pytest.raises(OSError) as error:
        kinetra.read(missing)
    assert library_message(error.value) == f"Failed to open file:  '{missing}'."
    with pytest.raises(OSError) as error:
        kinetra.read(tmp_path)
    assert library_message(error.value) == f"Failed to open file:  '{tmp_path}'."
    bad = tmp_path / "bad.bvh"
    bad.write_bytes(b"HIERARCHY\nROOT Left-Arm\n")
    with pytest.raises(kinetra.BvhError) as error:
        kinetra.read(bad)
    assert library_message(error.value) == "Lexing error at line 2."
    assert isinstance(error.value, ValueError)
    with pytest.raises(kinetra.BvhError, match="Lexing error at line 2"):
        kinetra.read_many([SAMPLE, bad], on_error="raise")
    with pytest.raises(ValueError):
        kinetra.read_many([SAMPLE], on_error="ignore")


def test_tolerant_reads_report_what_they_tolerated(tmp_path):
    text = SAMPLE.read_text().replace("OFFSET 0.0000 93.5000 0.0000", "OFFSET 0 93.5 0", 1)
    path = tmp_path / "integers.bvh"
    path.write_text(text)
    with pytest.raises(kinetra.BvhError):
        kinetra.read(path)
    motion = kinetra.read(path, tolerant=True)
    assert [(w.kind, w.count) for w in motion.warnings] == [("integer-for-decimal", 2)]


def test_a_file_without_motion(tmp_path):
    text = SAMPLE.read_text()
    path = tmp_path / "still.bvh"
    path.write_text(text[: text.index("MOTION")])
    motion = kinetra.read(path)
    assert motion.motion is None
    assert (motion.frame_count, motion.stride) == (-1, -1)
    assert motion.columns == []


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def test_repeated_reads_do_not_grow_memory(tmp_path):
    bad = tmp_path / "bad.bvh"
    bad.write_bytes(SAMPLE.read_bytes()[:-40])

    def round_of_reads():
        for _ in range(100):
            kinetra.read(SAMPLE).motion.sum()
            with pytest.raises(kinetra.BvhError):
                kinetra.read(bad)
            kinetra.read_many([SAMPLE, bad], threads=2)

    round_of_reads()  # warm the allocator and the interpreter
    gc.collect()
    before = resident_bytes()
    for _ in range(10):  # 1,000 of each kind of read
        round_of_reads()
    gc.collect()
    assert resident_bytes() - before < 4 << 20
