"""Which frames the pose methods and plot take (numpy's integers, tuples,
negative frames; floats refused), plot into the caller's axes, and files
without a MOTION section posed and drawn in their rest pose (against a plain
numpy sum of offsets)."""
import numpy as np
import pytest

import kinetra
from support import SAMPLE
from test_plot import pyplot  # noqa: F401  matplotlib's pyplot on Agg, or a skip

METHODS = {
    "world_positions": lambda m, frames: m.world_positions(frames=frames),
    "world_transforms": lambda m, frames: m.world_transforms(frames=frames),
    "local_rotations": lambda m, frames: m.local_rotations(frames=frames),
    "world_rotations-euler": lambda m, frames: m.world_rotations("euler", frames=frames, continuous=False),
}

# frames given: the frames they stand for, and whether one frame (no axis) comes back.
FRAMES = {
    "int": (3, [3], True),
    "numpy-int64": (np.int64(3), [3], True),
    "numpy-uint8": (np.uint8(2), [2], True),
    "numpy-0d-array": (np.array(4), [4], True),
    "negative-numpy-int": (np.int32(-1), [5], True),
    "tuple": ((0, 1), [0, 1], False),
    "list": ([5, 0, 5], [5, 0, 5], False),
    "int-array": (np.array([1, 2], np.int16), [1, 2], False),
    "empty-list": ([], [], False),
    "slice": (slice(1, None, 2), [1, 3, 5], False),
}


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("given", FRAMES)
def test_frames_of_any_integer_kind_pick_what_an_int_list_picks(method, given):
    motion = kinetra.read(SAMPLE)
    frames, picked, single = FRAMES[given]
    every = METHODS[method](motion, None)
    result = METHODS[method](motion, frames)
    expected = every[picked]
    assert result.shape == (expected[0].shape if single else expected.shape)
    # Frames posed four at a time or one by one differ in the last bits.
    np.testing.assert_allclose(result, expected[0] if single else expected, rtol=1e-6, atol=1e-5)


@pytest.mark.parametrize("frames", [2.0, np.float64(1.0), [0.0, 1.0], True, "1"], ids=repr)
@pytest.mark.parametrize("method", METHODS)
def test_frames_that_are_no_integers_are_a_type_error(method, frames):
    with pytest.raises(TypeError, match="frames must be"):
        METHODS[method](kinetra.read(SAMPLE), frames)


def offsets_sum(skeleton):
    """Rest positions as a plain sum of offsets down the tree."""
    positions = np.zeros((len(skeleton), 3))
    for joint, parent in enumerate(skeleton.parents):
        positions[joint] = skeleton.offsets[joint] + (positions[parent] if parent >= 0 else 0.0)
    return positions


def hierarchy_only(tmp_path):
    text = SAMPLE.read_text()
    path = tmp_path / "hierarchy.bvh"
    path.write_text(text[:text.index("MOTION")])
    return path


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_the_rest_pose_of_a_file_with_and_without_a_motion_is_the_offsets_summed(tmp_path, dtype):
    for motion in (kinetra.read(SAMPLE), kinetra.read(hierarchy_only(tmp_path))):
        rest = motion.rest_positions(dtype=dtype)
        assert rest.dtype == dtype and rest.shape == (len(motion.skeleton), 3)
        np.testing.assert_allclose(rest, offsets_sum(motion.skeleton), atol=1e-4)


def front_points(figure):
    """The front panel's joint marks, in drawing order."""
    return np.array([line.get_xydata()[0] for line in figure.axes[0].get_lines() if line.get_marker() == "o"])


@pytest.mark.parametrize("frame, same_as", [(-1, 5), (np.int64(-6), 0), (np.int32(2), 2)], ids=repr)
def test_plot_takes_negative_and_numpy_frames_as_world_positions_does(pyplot, frame, same_as):
    motion = kinetra.read(SAMPLE)
    drawn, expected = motion.plot(frame=frame, views="front"), motion.plot(frame=same_as, views="front")
    np.testing.assert_array_equal(front_points(drawn), front_points(expected))
    assert drawn._suptitle.get_text() == expected._suptitle.get_text()
    pyplot.close("all")


@pytest.mark.parametrize("frame, error", [(6, IndexError), (-7, IndexError), (1.0, TypeError)], ids=repr)
def test_plot_refuses_frames_outside_the_file(pyplot, frame, error):
    with pytest.raises(error):
        kinetra.read(SAMPLE).plot(frame=frame)


def test_plot_into_the_callers_axes_keeps_the_callers_title(pyplot):
    figure, axes = pyplot.subplots(1, 2)
    figure.suptitle("my experiment")
    returned = kinetra.read(SAMPLE).plot(ax=axes, views=("front", "top"))
    assert returned is figure and figure._suptitle.get_text() == "my experiment"
    pyplot.close("all")


def test_a_file_without_motion_is_drawn_in_its_rest_pose(pyplot, tmp_path):
    motion = kinetra.read(hierarchy_only(tmp_path))
    figure = motion.plot(views="front", up="y")
    points = front_points(figure)
    rest = offsets_sum(motion.skeleton)
    # Every joint's mark stands where the offsets put it (front: x, y).
    assert sorted(map(tuple, np.round(points, 3))) == sorted(map(tuple, np.round(rest[:, :2], 3)))
    assert "rest pose" in figure._suptitle.get_text()
    with pytest.raises(IndexError):
        motion.plot(frame=1)
    pyplot.close("all")
