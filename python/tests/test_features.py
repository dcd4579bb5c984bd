"""Motion.velocities, foot_contacts, root_relative_positions and
root_trajectory against plain numpy on the world positions, and hand-made
clips whose answers are known."""
import numpy as np
import pytest

import kinetra
from support import SAMPLE, corpus_files


def motions():
    for path in [SAMPLE] + corpus_files()[::4]:
        motion = kinetra.read(path, tolerant=True)
        if motion.motion is not None and motion.frame_time > 0 and np.isfinite(motion.motion).all():
            yield path, motion


@pytest.mark.parametrize("block", [None, 1, 7, 100])
def test_velocities_are_numpys_gradient_of_the_positions(monkeypatch, block):
    # The differences go block by block of frames: blocks of one frame (the
    # values of a frame outnumber 1), a few and many frames, and the default.
    from kinetra import _features

    if block is not None:
        monkeypatch.setattr(_features, "_BLOCK_VALUES", block)
    for path, motion in motions():
        positions = motion.world_positions(dtype=np.float64)
        # numpy's gradient: central differences inside, one-sided at the ends.
        expected = np.gradient(positions, motion.frame_time, axis=0) if len(positions) > 1 else 0 * positions
        assert np.allclose(motion.velocities(), expected, rtol=1e-9, atol=1e-9), path
        relative = positions - positions[:, :1]
        expected = np.gradient(relative, motion.frame_time, axis=0) if len(positions) > 1 else 0 * relative
        assert np.allclose(motion.velocities(space="root"), expected, rtol=1e-9, atol=1e-9), path
        single = motion.velocities(dtype=np.float32)
        assert single.dtype == np.float32 and single.shape == positions.shape
        assert np.allclose(motion.velocities(threads=2), motion.velocities()), path


def test_velocities_of_one_frame_are_zero_and_bad_arguments_are_refused(tmp_path):
    motion = kinetra.read(SAMPLE)
    one = motion[:1]
    assert np.array_equal(one.velocities(), np.zeros((1, len(motion.skeleton), 3)))
    assert motion[:0].velocities().shape == (0, len(motion.skeleton), 3)
    with pytest.raises(ValueError, match="space must be"):
        motion.velocities(space="local")
    stopped = motion[:]
    stopped.frame_time = 0.0
    with pytest.raises(ValueError, match="positive frame time"):
        stopped.velocities()
    text = SAMPLE.read_text()
    still = tmp_path / "still.bvh"
    still.write_text(text[: text.index("MOTION")])
    with pytest.raises(ValueError, match="no frames"):
        kinetra.read(still).velocities()


def legs_clip(left_swing, root_y=None, root_turn=None, frame_time=0.1):
    """Hips 80 above the ground, two legs of 80 down to the feet, toes 10
    ahead; the left leg swings forward by `left_swing` degrees per frame
    (about x), the hips may move up and turn about y."""
    frames = len(left_swing)
    hips = np.zeros((frames, 6))
    hips[:, 1] = 80.0 if root_y is None else root_y
    if root_turn is not None:
        hips[:, 5] = root_turn  # Yrotation
    left = np.zeros((frames, 3))
    left[:, 1] = -np.asarray(left_swing, dtype=float)  # Xrotation: negative swings the foot forward (+z)
    motion = np.concatenate([hips, left, np.zeros((frames, 3))], axis=1)
    skeleton = {
        "names": ["Hips", "LeftUpLeg", "LeftFoot", "End Site", "RightUpLeg", "RightFoot", "End Site"],
        "parents": [-1, 0, 1, 2, 0, 4, 5],
        "offsets": [[0, 0, 0], [10, 0, 0], [0, -80, 0], [0, 0, 10], [-10, 0, 0], [0, -80, 0], [0, 0, 10]],
        "channel_kinds": [["Xposition", "Yposition", "Zposition", "Zrotation", "Xrotation", "Yrotation"],
                          ["Zrotation", "Xrotation", "Yrotation"], [], [], ["Zrotation", "Xrotation", "Yrotation"],
                          [], []],
    }
    return kinetra.Motion.from_arrays(skeleton, motion.astype(np.float32), frame_time)


def left_foot_positions(swing):
    # The left foot hangs 80 below the hip joint at (10, 80, 0), swung about x.
    angle = np.radians(swing)
    return np.stack([np.full_like(angle, 10.0), 80 - 80 * np.cos(angle), 80 * np.sin(angle)], axis=1)


def test_a_foot_that_stands_and_then_lifts_loses_contact_when_it_lifts():
    swing = np.array([0, 0, 0, 0, 0, 0, 5, 15, 30, 45, 60, 60], dtype=float)
    motion = legs_clip(swing)
    assert motion.foot_joints() == ["LeftFoot", "RightFoot"]
    assert motion.guess_up_axis() != "y"  # a figure of legs alone: up must be given
    contacts = motion.foot_contacts(up="y")
    assert contacts.shape == (len(swing), 2) and contacts.dtype == np.bool_
    # The right foot never moves; the left stands for the first frames and
    # is off the ground once it swings.
    assert contacts[:, 1].all()
    assert contacts[:5, 0].all() and not contacts[7:, 0].any()
    # The same with the documented defaults worked out in plain numpy.
    size = motion.rest_height
    foot = left_foot_positions(swing)
    heights = foot[:, 1] - foot[:, 1].min()
    speeds = np.linalg.norm(np.gradient(foot, motion.frame_time, axis=0), axis=1)
    assert np.array_equal(contacts[:, 0], (heights <= 0.05 * size) & (speeds <= 0.3 * size))
    # Thresholds given: a foot too high or too fast is not in contact.
    for height, speed in [(1.0, 1e9), (1e9, 20.0), (5.0, 50.0), (0.0, 0.0)]:
        got = motion.foot_contacts(joints=["LeftFoot"], height=height, speed=speed, up="y")
        assert got.shape == (len(swing), 1)
        assert np.array_equal(got[:, 0], (heights <= height) & (speeds <= speed)), (height, speed)


def test_contacts_are_measured_from_each_foots_lowest_point_along_the_up_axis():
    # The whole figure rises after frame 3: both feet leave the ground.
    root_y = np.array([80, 80, 80, 80, 82, 90, 100, 110], dtype=float)
    motion = legs_clip(np.zeros(len(root_y)), root_y=root_y)
    contacts = motion.foot_contacts(joints=["LeftFoot", "RightFoot_End", 2], height=3.0, speed=1e9, up="y")
    assert np.array_equal(contacts, np.repeat((root_y - 80 <= 3.0)[:, None], 3, axis=1))
    # The figure turned to stand along -z: the same contacts about that up axis.
    turned = motion.with_up_axis("-z", source="y")
    assert np.array_equal(turned.foot_contacts(joints=["LeftFoot", "RightFoot_End", 2], height=3.0, speed=1e9,
                                               up="-z"), contacts)


@pytest.mark.parametrize("names,feet", [
    (["Hips", "LeftUpLeg", "LeftFoot", "LeftToeBase", "RightHeel"], ["LeftFoot", "LeftToeBase", "RightHeel"]),
    (["root", "lfemur", "lfoot", "ltoes", "rfoot", "rtoes"], ["lfoot", "ltoes", "rfoot", "rtoes"]),
    (["pelvis", "l_ankle", "R_ANKLE", "spine"], ["l_ankle", "R_ANKLE"]),
    (["Hips", "Spine", "LeftHand"], []),
])
def test_foot_joints_are_found_by_name(names, feet):
    skeleton = {"names": names, "parents": [-1] + [0] * (len(names) - 1), "offsets": np.zeros((len(names), 3)),
                "channel_kinds": [["Xposition", "Yposition", "Zposition"]] + [["Xrotation"]] * (len(names) - 1)}
    motion = kinetra.Motion.from_arrays(skeleton, np.zeros((3, len(names) + 2), dtype=np.float32), 0.1)
    assert motion.foot_joints() == feet
    if not feet:
        with pytest.raises(ValueError, match="no joint is named like a foot"):
            motion.foot_contacts()
    else:
        assert motion.foot_contacts().shape == (3, len(feet))


def test_an_unknown_foot_joint_is_a_key_error():
    with pytest.raises(KeyError, match="no joint 'Tail'"):
        kinetra.read(SAMPLE).foot_contacts(joints=["Tail"])


def y_turn(degrees):
    angle = np.radians(degrees)
    c, s = np.cos(angle), np.sin(angle)
    zero, one = np.zeros_like(angle), np.ones_like(angle)
    return np.stack([np.stack([c, zero, s], -1), np.stack([zero, one, zero], -1), np.stack([-s, zero, c], -1)], -2)


def test_the_root_trajectory_follows_the_roots_place_and_turn():
    turn = np.array([0, 30, 90, 170, 190, 270, 360, 450, 300], dtype=float)
    root_y = np.full(len(turn), 80.0)
    motion = legs_clip(np.zeros(len(turn)), root_y=root_y, root_turn=turn)
    # The root walks: its x and z channels.
    values = motion.motion.copy()
    values[:, 0] = np.arange(len(turn)) * 3.0
    values[:, 2] = np.arange(len(turn)) * -2.0
    motion.motion = values
    trajectory = motion.root_trajectory(up="y")
    assert trajectory.shape == (len(turn), 3)
    assert np.allclose(trajectory[:, 0], values[:, 2]) and np.allclose(trajectory[:, 1], values[:, 0])
    # Up y: the angle about +y from +z, continuous (no jump of a turn).
    assert np.allclose(trajectory[:, 2], np.radians(turn), atol=1e-5)


def test_the_heading_is_the_turn_about_up_of_any_root_rotation():
    spatial = pytest.importorskip("scipy.spatial.transform", reason="scipy is not installed (Debian: python3-scipy)")
    for path, motion in motions():
        root = motion.roots[0]
        kinds = [k for k in root.channel_kinds if k.endswith("rotation")]
        if len(kinds) != 3:
            continue
        columns = [root.channels.start + root.channel_kinds.index(k) for k in kinds]
        order = "".join(k[0] for k in kinds)
        # scipy's intrinsic rotations in CHANNELS order, applied to +z.
        forward = spatial.Rotation.from_euler(order, motion.motion[:, columns].astype(np.float64),
                                              degrees=True).apply([0.0, 0.0, 1.0])
        expected = np.arctan2(forward[:, 0], forward[:, 2])
        got = motion.root_trajectory(up="y")[:, 2]
        # Equal up to whole turns, and continuous.
        assert np.allclose(np.angle(np.exp(1j * (got - expected))), 0, atol=1e-4), path
        if len(got) > 1:
            assert np.abs(np.diff(got)).max() <= np.pi, path
        assert np.allclose(got, np.unwrap(got)), path


def test_up_z_measures_the_heading_about_z_from_x_and_a_downward_up_reverses_it():
    # One root turning about z and walking along y.
    turn = np.array([10, 60, 120, 200, 280, 350, 370], dtype=float)
    frames = len(turn)
    values = np.zeros((frames, 6), dtype=np.float32)
    values[:, 1] = np.arange(frames) * 4.0  # Yposition
    values[:, 5] = turn  # Zrotation
    skeleton = {"names": ["root", "End Site"], "parents": [-1, 0], "offsets": [[0, 0, 0], [0, 0, 50]],
                "channel_kinds": [["Xposition", "Yposition", "Zposition", "Xrotation", "Yrotation", "Zrotation"], []]}
    motion = kinetra.Motion.from_arrays(skeleton, values, 0.1)
    up = motion.root_trajectory(up="z")
    assert np.allclose(up[:, :2], np.stack([values[:, 0], values[:, 1]], axis=1))
    assert np.allclose(up[:, 2], np.radians(turn), atol=1e-5)
    down = motion.root_trajectory(up="-z")
    assert np.allclose(down[:, 1], -values[:, 1]) and np.allclose(down[:, 2], -np.radians(turn), atol=1e-5)


def test_root_relative_positions_with_and_without_heading():
    for path, motion in motions():
        positions = motion.world_positions(dtype=np.float64)
        relative = motion.root_relative_positions()
        assert np.allclose(relative, positions - positions[:, :1]), path
        if motion.guess_up_axis() not in ("y", "unknown"):
            continue
        aligned = motion.root_relative_positions(heading=True, up="y")
        heading = motion.root_trajectory(up="y")[:, 2]
        # Turning each aligned frame back by its heading about y gives the relative positions.
        assert np.allclose(np.einsum("fij,fnj->fni", y_turn(np.degrees(heading)), aligned), relative, atol=1e-6), path
        assert np.allclose(aligned[:, 0], 0), path
        velocities = motion.velocities(space="heading", up="y")
        expected = np.gradient(aligned, motion.frame_time, axis=0) if len(aligned) > 1 else 0 * aligned
        assert np.allclose(velocities, expected, atol=1e-7), path


def test_an_unknown_up_axis_is_refused():
    with pytest.raises(ValueError, match="up must be"):
        kinetra.read(SAMPLE).root_trajectory(up="w")


def test_the_guesses_read_the_skeleton_alone():
    # The guesses read the rest pose alone: the same skeleton made again
    # without its motion guesses as the Motion does.
    from kinetra._dataframes import with_motion

    for path, motion in motions():
        try:
            skeleton = with_motion(motion, None, 0.0)
        except ValueError:
            continue  # channels without keywords, which the arrays cannot name
        guesses = (skeleton.guess_up_axis(), skeleton.rest_height, skeleton.guess_units())
        assert guesses == (motion.guess_up_axis(), motion.rest_height, motion.guess_units()), path
