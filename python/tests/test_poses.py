"""Poses from Python: the skeleton arrays, frame selection and output forms,
and every corpus file posed against scipy's rotations."""
import numpy as np
import pytest

import kinetra
from support import SAMPLE, TOOL, corpus_files, corpus_key


def corpus_motions():
    files = corpus_files()
    motions = []
    for path, motion in zip(files, kinetra.read_many(files, tolerant=True)):
        if isinstance(motion, kinetra.Motion) and motion.motion is not None:
            motions.append((corpus_key(path), motion))
    assert len(motions) >= 10
    return motions


def scipy_pose(motion, frame, add=False):
    """World rotations (as scipy Rotations) and positions of every joint in
    file order, composed here from scipy's intrinsic Euler rotations."""
    from scipy.spatial.transform import Rotation

    nodes = sorted(motion.nodes, key=lambda node: node.id)
    index_of_id = {node.id: i for i, node in enumerate(nodes)}
    rotations, positions, locals_ = [], [], []
    for node in nodes:
        values = motion.motion[frame, node.channels] if node.channels is not None else []
        t = np.array(node.offset, dtype=np.float64)
        axes, angles = "", []
        for kind, value in zip(node.channel_kinds, values):
            if kind.endswith("position"):
                axis = "XYZ".index(kind[0])
                t[axis] = t[axis] + value if add else value
            else:
                axes += kind[0]
                angles.append(float(value))
        if not axes:
            local = Rotation.identity()
        elif len(axes) <= 3 and all(a != b for a, b in zip(axes, axes[1:])):
            local = Rotation.from_euler(axes, angles, degrees=True)  # upper case: intrinsic
        else:
            local = Rotation.identity()
            for axis, angle in zip(axes, angles):
                local = local * Rotation.from_euler(axis, angle, degrees=True)
        if node.parent_id == -1:
            rotation, position = local, t
        else:
            parent = index_of_id[node.parent_id]
            rotation = rotations[parent] * local
            position = positions[parent] + rotations[parent].apply(t)
        rotations.append(rotation)
        positions.append(position)
        locals_.append(local)
    return rotations, np.array(positions), locals_


def test_every_corpus_file_matches_scipy_at_several_frames():
    pytest.importorskip("scipy", reason="scipy (Debian's python3-scipy) is the independent implementation")
    for path, motion in corpus_motions():
        frames = sorted({0, motion.frame_count // 2, motion.frame_count - 1})
        ours = motion.world_positions(frames=frames, dtype=np.float64)
        added = motion.world_positions(frames=frames[-1], positions="add", dtype=np.float64)
        transforms = motion.world_transforms(frames=frames)
        quaternions = motion.local_rotations(frames=frames)
        matrices = motion.local_rotations("matrix", frames=frames)
        for k, frame in enumerate(frames):
            rotations, positions, locals_ = scipy_pose(motion, frame)
            finite = np.isfinite(positions).all(axis=1)
            size = max(1.0, float(np.ptp(positions[finite], axis=0).max())) if finite.any() else 1.0
            np.testing.assert_allclose(ours[k][finite], positions[finite], rtol=0, atol=1e-6 * size,
                                       err_msg=f"{path} frame {frame}")
            assert np.isnan(ours[k][~finite]).all(), path
            world = np.array([r.as_matrix() for r in rotations])
            np.testing.assert_allclose(transforms[k][finite, :3, :3], world[finite], atol=1e-9, err_msg=str(path))
            local = np.array([r.as_quat() for r in locals_])[:, [3, 0, 1, 2]]  # scipy: x, y, z, w
            sign = np.where(np.sum(local * quaternions[k], axis=1) < 0, -1.0, 1.0)[:, None]
            ok = np.isfinite(local).all(axis=1)
            np.testing.assert_allclose((quaternions[k] * sign)[ok], local[ok], atol=1e-9, err_msg=str(path))
            np.testing.assert_allclose(matrices[k][ok], np.array([r.as_matrix() for r in locals_])[ok], atol=1e-9)
        _, positions, _ = scipy_pose(motion, frames[-1], add=True)
        finite = np.isfinite(positions).all(axis=1)
        size = max(1.0, float(np.ptp(positions[finite], axis=0).max())) if finite.any() else 1.0
        np.testing.assert_allclose(added[finite], positions[finite], rtol=0, atol=1e-6 * size, err_msg=f"{path} add")


def test_skeleton_arrays_follow_the_nodes_in_file_order():
    motion = kinetra.read(SAMPLE)
    skeleton = motion.skeleton
    nodes = sorted(motion.nodes, key=lambda node: node.id)
    assert len(skeleton) == len(nodes) == 22
    assert skeleton.names == [node.name for node in nodes]
    assert skeleton.labels[:6] == ["Hips", "Spine", "Chest", "Neck", "Head", "Head_End"]
    assert skeleton.parents.dtype == np.int32 and skeleton.offsets.shape == (22, 3)
    ids = [node.id for node in nodes]
    assert list(skeleton.parents) == [-1 if n.parent_id == -1 else ids.index(n.parent_id) for n in nodes]
    np.testing.assert_array_equal(skeleton.offsets, np.array([n.offset for n in nodes]))
    assert list(skeleton.end_sites) == [n.channels is None for n in nodes]


def test_frames_as_index_slice_or_array_and_the_output_forms():
    motion = kinetra.read(SAMPLE)
    every = motion.world_positions()
    assert every.shape == (6, 22, 3) and every.dtype == np.float32
    np.testing.assert_array_equal(motion.world_positions(frames=-1), every[-1])
    np.testing.assert_array_equal(motion.world_positions(frames=slice(1, 5, 2)), every[1:5:2])
    np.testing.assert_array_equal(motion.world_positions(frames=np.array([4, 0])), every[[4, 0]])
    np.testing.assert_array_equal(motion.world_positions(frames=[]), np.zeros((0, 22, 3), np.float32))
    np.testing.assert_array_equal(motion.world_positions(threads=0), every)
    exact = motion.world_positions(dtype=np.float64)
    np.testing.assert_array_equal(exact.astype(np.float32), every)
    transforms = motion.world_transforms()
    assert transforms.shape == (6, 22, 4, 4)
    np.testing.assert_array_equal(transforms[..., :3, 3], exact)
    np.testing.assert_array_equal(transforms[..., 3, :], np.broadcast_to([0.0, 0.0, 0.0, 1.0], (6, 22, 4)))
    assert motion.local_rotations().shape == (6, 22, 4)
    assert motion.local_rotations("matrix", frames=2).shape == (22, 3, 3)
    with pytest.raises(IndexError):
        motion.world_positions(frames=6)


@pytest.mark.parametrize("call, message", [
    (lambda m: m.local_rotations("axis-angle"), "kind must be"),
    (lambda m: m.world_positions(positions="keep"), "positions must be"),
    (lambda m: m.world_positions(dtype=np.int32), "dtype must be"),
    (lambda m: m.world_positions(threads=-1), "threads must be"),
])
def test_bad_arguments_raise_value_error(call, message):
    with pytest.raises(ValueError, match=message):
        call(kinetra.read(SAMPLE))


def test_a_file_without_motion_poses_no_frames(tmp_path):
    path = tmp_path / "still.bvh"
    path.write_text("HIERARCHY\nROOT A\n{\nOFFSET 0 0 0\nCHANNELS 1 Xrotation\nEnd Site\n{\nOFFSET 0 1 0\n}\n}\n")
    motion = kinetra.read(path, tolerant=True)
    assert motion.world_positions().shape == (0, 2, 3)
    assert motion.skeleton.labels == ["A", "A_End"]


def run_tool(*args):
    import subprocess

    return subprocess.run([TOOL, "positions", *map(str, args)], capture_output=True, text=True, check=False)


@pytest.mark.parametrize("frames, picked", [
    (None, [0, 1, 2, 3, 4, 5]),
    ("0,-1,2:4,:1,-2:", [0, 5, 2, 3, 0, 4, 5]),
    ("3:1,-6:2,4:6", [0, 1, 4, 5]),
])
def test_tool_positions_as_csv_and_json_read_back_by_python(frames, picked):
    import csv
    import io
    import json

    motion = kinetra.read(SAMPLE)
    expected = motion.world_positions(frames=picked)
    selection = [] if frames is None else ["--frames", frames]
    run = run_tool(*selection, SAMPLE)
    assert run.returncode == 0, run.stderr
    rows = list(csv.reader(io.StringIO(run.stdout)))
    labels = motion.skeleton.labels
    assert rows[0] == ["time"] + [f"{label}.{axis}" for label in labels for axis in "xyz"]
    assert [np.float32(row[0]) for row in rows[1:]] == [np.float32(f * np.float64(np.float32(motion.frame_time))) for f in picked]
    np.testing.assert_array_equal(np.array([[np.float32(v) for v in row[1:]] for row in rows[1:]]),
                                  expected.reshape(len(picked), -1))

    run = run_tool("--json", *selection, SAMPLE)
    assert run.returncode == 0, run.stderr
    document = json.loads(run.stdout)
    assert document["joints"] == labels
    assert document["parents"] == list(motion.skeleton.parents)
    unique = list(dict.fromkeys(picked))
    assert list(document["frames"]) == [str(f) for f in unique]
    for f in unique:
        np.testing.assert_array_equal(np.array(document["frames"][str(f)], dtype=np.float32),
                                      motion.world_positions(frames=f))


def test_tool_positions_options_and_errors(tmp_path):
    import json

    # A non-root joint with position channels: --add-positions adds them.
    path = tmp_path / "six.bvh"
    path.write_text("HIERARCHY\nROOT R\n{\nOFFSET 0 0 0\nCHANNELS 1 Zrotation\nJOINT J\n{\nOFFSET 1 2 3\n"
                    "CHANNELS 2 Xposition Yrotation\nEnd Site\n{\nOFFSET 0 0 1\n}\n}\n}\n"
                    "MOTION\nFrames: 2\nFrame Time: 0.5\n0 10 0\n90 nan 0\n")
    motion = kinetra.read(path, tolerant=True)
    for flags, positions in ([], "replace"), (["--add-positions"], "add"):
        run = run_tool("--json", "--tolerant", "--frames", "0", *flags, path)
        assert run.returncode == 0, run.stderr
        np.testing.assert_array_equal(np.array(json.loads(run.stdout)["frames"]["0"], dtype=np.float32),
                                      motion.world_positions(frames=0, positions=positions))
    run = run_tool("--json", "--tolerant", "--frames", "1", path)
    assert json.loads(run.stdout)["frames"]["1"][1] == ["nan", "nan", "nan"]
    for args, status, message in [
        (["--frames", "1,x", SAMPLE], 1, "--frames: 'x' is neither a frame index nor a range A:B"),
        (["--frames", "1::2", SAMPLE], 1, "'1::2' is neither a frame index nor a range A:B"),
        (["--frames", "6", SAMPLE], 1, "--frames: frame 6 is out of range: the file has 6 frames"),
        (["--frames", "-7", SAMPLE], 1, "frame -7 is out of range"),
        (["--frames", "3:1", SAMPLE], 1, "'3:1' selects no frame"),
        (["--csv", "--json", SAMPLE], 2, "excludes"),
        ([path], 1, "Lexing error"),
    ]:
        run = run_tool(*args)
        assert run.returncode == status and message in run.stderr, (args, run.stderr)
