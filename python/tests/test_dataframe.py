"""Motion.to_dataframe against the motion array it is made from."""
import sys

import numpy as np
import pytest

import kinetra
from support import SAMPLE, corpus_files, tool_output, two_roots

pandas = pytest.importorskip("pandas", reason="pandas is not installed (Debian: python3-pandas)")


def test_channels_frame_holds_the_motion_under_joint_and_channel_labels():
    for path in [SAMPLE] + corpus_files():
        motion = kinetra.read(path, tolerant=True)
        if motion.motion is None:
            continue
        frame = motion.to_dataframe()
        assert frame.shape == motion.motion.shape, path
        assert list(frame.columns.names) == ["joint", "channel"]
        assert [f"{joint}.{channel}" for joint, channel in frame.columns] == motion.columns, path
        assert frame.index.name == "time"
        assert np.array_equal(frame.index.to_numpy(), np.arange(motion.frame_count) * motion.frame_time)
        assert frame.dtypes.eq(np.float32).all()
        assert np.array_equal(frame.to_numpy(), motion.motion, equal_nan=True), path


def test_a_joint_selects_its_own_columns():
    motion = kinetra.read(SAMPLE)
    frame = motion.to_dataframe(kind="channels")
    leg = motion.joint("LeftUpLeg")
    assert list(frame["LeftUpLeg"].columns) == leg.channel_kinds
    assert np.array_equal(frame["LeftUpLeg"].to_numpy(), motion.motion[:, leg.channels])
    assert frame.loc[motion.frame_time * 2, ("Hips", "Yposition")] == motion.motion[2, 1]


def test_the_frame_is_a_copy():
    motion = kinetra.read(SAMPLE)
    frame = motion.to_dataframe()
    frame.iloc[0, 0] = 1234.0
    assert motion.motion[0, 0] != 1234.0


def test_channels_without_keywords_are_numbered(tmp_path):
    # A CHANNELS line with fewer keywords than its count, which the tolerant
    # dialect reads: the node's channels are named by their number.
    text = SAMPLE.read_text().replace("CHANNELS 3 Zrotation Xrotation Yrotation", "CHANNELS 3 Zrotation Xrotation", 1)
    path = tmp_path / "short.bvh"
    path.write_text(text)
    motion = kinetra.read(path, tolerant=True)
    frame = motion.to_dataframe()
    assert list(frame["Spine"].columns) == ["0", "1", "2"]
    assert np.array_equal(frame["Spine"].to_numpy(), motion.motion[:, 6:9])


def test_a_file_without_motion_gives_no_rows(tmp_path):
    text = SAMPLE.read_text()
    path = tmp_path / "still.bvh"
    path.write_text(text[: text.index("MOTION")])
    frame = kinetra.read(path).to_dataframe()
    assert frame.shape == (0, 54)


def test_unknown_kind_is_a_value_error():
    with pytest.raises(ValueError, match="kind must be 'channels' or 'positions', not 'angles'"):
        kinetra.read(SAMPLE).to_dataframe(kind="angles")


def test_without_pandas_the_import_error_says_what_to_install(monkeypatch):
    monkeypatch.setitem(sys.modules, "pandas", None)  # import pandas now fails
    with pytest.raises(ImportError, match="python3-pandas"):
        kinetra.read(SAMPLE).to_dataframe()


def test_positions_frame_holds_the_world_positions_under_joint_and_axis_labels(tmp_path):
    for path in [SAMPLE, two_roots(tmp_path / "two.bvh")] + corpus_files()[:6]:
        motion = kinetra.read(path, tolerant=True)
        frame = motion.to_dataframe(kind="positions")
        labels = motion.skeleton.labels
        assert frame.shape == (max(motion.frame_count, 0), 3 * len(labels)), path
        assert list(frame.columns.names) == ["joint", "axis"]
        # The labels as the tool's positions CSV has them: those that
        # several joints share (two_roots's) with '#' and the joint's index.
        header = tool_output("positions", "--tolerant", "--frames", "0:1", path).split("\n", 1)[0].split(",")[1:]
        assert [f"{label}.{axis}" for label, axis in frame.columns] == header
        assert [label.split("#")[0] for label, axis in frame.columns[::3]] == labels
        assert np.array_equal(frame.to_numpy().reshape(len(frame), -1, 3), motion.world_positions(dtype=np.float64))
        assert np.array_equal(frame.index.to_numpy(), np.arange(len(frame)) * motion.frame_time)


def test_a_root_with_position_channels_is_where_they_put_it():
    # Independent of the posing code: a root's world position is its
    # position channels (which replace its OFFSET).
    motion = kinetra.read(SAMPLE)
    hips = motion.to_dataframe(kind="positions")["Hips"]
    assert np.allclose(hips.to_numpy(), motion.motion[:, 0:3])
