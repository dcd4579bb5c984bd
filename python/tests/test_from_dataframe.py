"""Motion.from_dataframe: to_dataframe("channels") edited in pandas, made a
Motion again and written."""
import numpy as np
import pytest

import kinetra
from support import SAMPLE, corpus_files

pandas = pytest.importorskip("pandas", reason="pandas is not installed (Debian: python3-pandas)")


def test_the_channels_table_edited_in_pandas_writes_the_edited_motion(tmp_path):
    for path in [SAMPLE] + corpus_files()[::5]:
        motion = kinetra.read(path, tolerant=True)
        if motion.motion is None or not np.isfinite(motion.motion).all():
            continue
        frame = motion.to_dataframe("channels")
        root = motion.roots[0].name
        kind = motion.roots[0].channel_kinds[0]
        frame[(root, kind)] += 10.0
        frame = frame.iloc[::2]
        made = kinetra.Motion.from_dataframe(frame, motion, frame_time=2 * motion.frame_time)
        # The same edit in plain numpy.
        expected = motion.motion[::2].copy()
        expected[:, motion.roots[0].channels.start] += np.float32(10.0)
        assert np.array_equal(made.motion, expected), path
        assert made.frame_count == len(expected) and made.frame_time == np.float32(2 * motion.frame_time)
        assert made.channel_labels == motion.channel_labels
        out = tmp_path / "edited.bvh"
        kinetra.write(out, made, sanitize_names=True)
        back = kinetra.read(out)
        assert np.array_equal(back.motion, expected), path
        assert [n.offset for n in back.nodes] == [n.offset for n in motion.nodes]


def test_columns_in_another_order_are_put_back_in_channel_order():
    motion = kinetra.read(SAMPLE)
    frame = motion.to_dataframe()
    shuffled = frame[list(reversed(frame.columns))]
    made = kinetra.Motion.from_dataframe(shuffled, motion)
    assert np.array_equal(made.motion, motion.motion)
    assert made.frame_time == motion.frame_time
    assert np.array_equal(motion.motion, kinetra.read(SAMPLE).motion)  # the skeleton's own is untouched


def test_a_skeleton_without_motion_takes_the_table_of_its_channels(tmp_path):
    text = SAMPLE.read_text()
    still = tmp_path / "still.bvh"
    still.write_text(text[: text.index("MOTION")])
    skeleton = kinetra.read(still)
    full = kinetra.read(SAMPLE)
    made = kinetra.Motion.from_dataframe(full.to_dataframe(), skeleton, frame_time=full.frame_time)
    out = tmp_path / "again.bvh"
    kinetra.write(out, made)
    back = kinetra.read(out)
    assert np.array_equal(back.motion, full.motion) and back.frame_time == full.frame_time
    assert back.skeleton.names == full.skeleton.names


def frame_errors():
    frame = kinetra.read(SAMPLE).to_dataframe()
    extra = frame.copy()
    extra[("Hips", "Wrotation")] = 0.0
    doubled = pandas.concat([frame, frame[[("Hips", "Xposition")]]], axis=1)
    return [
        ("a missing column", frame.drop(columns=[("Spine", "Xrotation")]), "misses the columns \\('Spine', 'Xrotation'\\)"),
        ("one column short", frame.iloc[:, :-1], "misses the columns"),
        ("an extra column", extra, "has columns the skeleton has not: \\('Hips', 'Wrotation'\\)"),
        ("flat column names", frame.set_axis([f"c{i}" for i in range(frame.shape[1])], axis=1),
         "misses the columns .* and 49 more and has columns the skeleton has not"),
        ("a column twice", doubled, "repeats the columns \\('Hips', 'Xposition'\\)"),
    ]


def test_columns_that_are_not_the_skeletons_channels_are_named():
    motion = kinetra.read(SAMPLE)
    for label, frame, message in frame_errors():
        with pytest.raises(ValueError, match=message):
            kinetra.Motion.from_dataframe(frame, motion)


def test_the_skeleton_must_be_a_motion_and_the_table_a_dataframe():
    motion = kinetra.read(SAMPLE)
    with pytest.raises(TypeError, match="takes the Motion"):
        kinetra.Motion.from_dataframe(motion.to_dataframe(), motion.skeleton)
    with pytest.raises(TypeError, match="takes a pandas DataFrame"):
        kinetra.Motion.from_dataframe(motion.to_dataframe().iloc[:, 0], motion)
