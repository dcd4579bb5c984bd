"""Rotations in every form and motion edits from Python: the conversions and
resampling against scipy's Rotation and Slerp, and every corpus file posed
after a round trip through each form, a rotation-order change and
resampling."""
import warnings

import numpy as np
import pytest

import kinetra
from support import SAMPLE, corpus_files, corpus_key

ORDERS = ["XYZ", "XZY", "YXZ", "YZX", "ZXY", "ZYX"]
KINDS = ["quaternion", "matrix", "6d", "rotvec", "euler"]
SCIPY = "scipy (Debian's python3-scipy) is the independent implementation"


def corpus_motions(frames=300):
    files = corpus_files()
    motions = []
    for path, motion in zip(files, kinetra.read_many(files, tolerant=True)):
        if not isinstance(motion, kinetra.Motion) or motion.motion is None or motion.frame_count < 2:
            continue
        if not motion.frame_time > 0:
            continue
        kinds_fit = all(node.channels is None or len(node.channel_kinds) == node.channels.stop - node.channels.start
                        for node in motion.nodes)
        if kinds_fit:
            motions.append((corpus_key(path), motion[:frames]))
    assert len(motions) >= 10
    return motions


def size_of(positions):
    return max(1.0, float(np.nanmax(np.abs(positions))))


def assert_same_poses(edited, original, what):
    a = edited.world_positions(dtype=np.float64)
    b = original.world_positions(dtype=np.float64)
    assert a.shape == b.shape, what
    finite = np.isfinite(b)
    np.testing.assert_allclose(a[finite], b[finite], rtol=0, atol=1e-5 * size_of(b[finite]), err_msg=str(what))


def scipy_form(rotation, kind, order="XYZ"):
    """What kinetra gives for `kind`, from a scipy Rotation."""
    if kind == "quaternion":
        return rotation.as_quat()[..., [3, 0, 1, 2]]
    if kind == "matrix":
        return rotation.as_matrix()
    if kind == "6d":
        m = rotation.as_matrix()
        return np.concatenate([m[..., :, 0], m[..., :, 1]], axis=-1)
    if kind == "rotvec":
        return rotation.as_rotvec()
    return rotation.as_euler(order, degrees=True)


def scipy_rotation(values, kind, order="XYZ"):
    from scipy.spatial.transform import Rotation

    values = np.asarray(values, dtype=np.float64)
    if kind == "quaternion":
        return Rotation.from_quat(values.reshape(-1, 4)[:, [1, 2, 3, 0]])
    if kind == "matrix":
        return Rotation.from_matrix(values.reshape(-1, 3, 3))
    if kind == "6d":
        flat = values.reshape(-1, 6)
        x, y = flat[:, :3], flat[:, 3:]
        return Rotation.from_matrix(np.stack([x, y, np.cross(x, y)], axis=-1))
    if kind == "rotvec":
        return Rotation.from_rotvec(values.reshape(-1, 3))
    return Rotation.from_euler(order, values.reshape(-1, 3), degrees=True)


def assert_same_rotations(a, b, tolerance):
    """Two scipy Rotations agree (q and -q alike)."""
    np.testing.assert_allclose((a.inv() * b).magnitude(), 0, atol=tolerance)


def random_rotations(count, seed):
    from scipy.spatial.transform import Rotation

    return Rotation.random(count, random_state=seed)


@pytest.mark.parametrize("order", ORDERS)
def test_every_conversion_matches_scipy(order):
    pytest.importorskip("scipy", reason=SCIPY)
    rotations = random_rotations(500, 11)
    for source in KINDS:
        values = scipy_form(rotations, source, order)
        for target in KINDS:
            converted = kinetra.convert_rotations(values, source, target, order)
            expected = scipy_form(rotations, target, order)
            assert converted.shape == expected.shape, (source, target)
            if target == "quaternion":
                # q and -q are one rotation: compare with the sign of w.
                sign = np.where(converted[:, :1] * expected[:, :1] < 0, -1.0, 1.0)
                np.testing.assert_allclose(converted * sign, expected, atol=1e-9, err_msg=f"{source}->{target}")
            else:
                np.testing.assert_allclose(converted, expected, atol=1e-7, err_msg=f"{source}->{target}")
            single = kinetra.convert_rotations(values.astype(np.float32), source, target, order, dtype=np.float32)
            assert single.dtype == np.float32
            assert_same_rotations(scipy_rotation(single, target, order), rotations, 1e-5)


def test_euler_to_euler_and_leading_shapes():
    pytest.importorskip("scipy", reason=SCIPY)
    rotations = random_rotations(24, 5)
    angles = rotations.as_euler("ZXY", degrees=True).reshape(2, 3, 4, 3)
    converted = kinetra.convert_rotations(angles, "euler", "euler", ("ZXY", "YZX"))
    assert converted.shape == (2, 3, 4, 3)
    np.testing.assert_allclose(converted.reshape(-1, 3), rotations.as_euler("YZX", degrees=True), atol=1e-9)
    one = kinetra.convert_rotations(angles[0, 0, 0], "euler", "matrix", "ZXY")
    np.testing.assert_allclose(one, rotations[0].as_matrix(), atol=1e-12)


def test_every_thread_count_converts_to_the_same_numbers():
    # Enough rotations for several threads, and a count that is no multiple
    # of the blocks the threads take; smooth angles that wind past whole
    # turns for the continuous angles, several elements a frame.
    rng = np.random.default_rng(3)
    count = 70001
    values = {"euler": rng.uniform(-400, 400, (count, 3)), "rotvec": rng.uniform(-4, 4, (count, 3))}
    values["quaternion"] = kinetra.convert_rotations(values["euler"], "euler", "quaternion", "YXZ", threads=1)
    values["matrix"] = kinetra.convert_rotations(values["euler"], "euler", "matrix", "YXZ", threads=1)
    values["6d"] = kinetra.convert_rotations(values["euler"], "euler", "6d", "YXZ", threads=1)
    for source in KINDS:
        for target in KINDS:
            one = kinetra.convert_rotations(values[source], source, target, ("YXZ", "ZYX"), threads=1)
            for threads in (3, 0):
                many = kinetra.convert_rotations(values[source], source, target, ("YXZ", "ZYX"), threads=threads)
                assert np.array_equal(many, one), (source, target, threads)
    steps = np.arange(3000)[:, None, None] * np.array([1.3, -0.7, 2.9]) + np.arange(12)[None, :, None] * 10
    winding = kinetra.convert_rotations(steps, "euler", "quaternion", "ZXY", threads=1)
    one = kinetra.convert_rotations(winding, "quaternion", "euler", "XZY", continuous=True, threads=1)
    assert np.abs(one).max() > 1000
    for threads in (5, 0):
        many = kinetra.convert_rotations(winding, "quaternion", "euler", "XZY", continuous=True, threads=threads)
        assert np.array_equal(many, one), threads
    # A refused rotation is the first one, as on one thread.
    bad = values["quaternion"].copy()
    bad[[69000, 40000]] = 0
    with pytest.raises(ValueError, match="rotation 40000 \\(quaternion\\): a length of 0"):
        kinetra.convert_rotations(bad, "quaternion", "matrix", threads=0)
    with pytest.raises(ValueError, match="threads must be >= 0"):
        kinetra.convert_rotations(bad, "quaternion", "matrix", threads=-1)


def test_threads_kept_between_calls_serve_concurrent_callers_and_forked_children():
    # The module keeps its threads between calls: several Python threads
    # converting at once (the GIL released) each get their own numbers, and
    # a child made by fork, which has none of the parent's threads, converts
    # on threads of its own.
    import multiprocessing
    import threading

    rng = np.random.default_rng(8)
    # Frames of 16 elements: matrices in pieces of rotations, continuous
    # angles an element a thread at a time.
    arrays = [rng.normal(size=(3000 + 257 * n, 16, 4)) for n in range(4)]
    expected = [(kinetra.convert_rotations(a, "quaternion", "matrix", threads=1),
                 kinetra.convert_rotations(a, "quaternion", "euler", "YZX", continuous=True, threads=1))
                for a in arrays]
    wrong = []

    def convert_repeatedly(n):
        for _ in range(10):
            matrices = kinetra.convert_rotations(arrays[n], "quaternion", "matrix", threads=0)
            angles = kinetra.convert_rotations(arrays[n], "quaternion", "euler", "YZX", continuous=True, threads=0)
            if not (np.array_equal(matrices, expected[n][0]) and np.array_equal(angles, expected[n][1])):
                wrong.append(n)

    callers = [threading.Thread(target=convert_repeatedly, args=(n,)) for n in range(4)]
    for caller in callers:
        caller.start()
    for caller in callers:
        caller.join()
    assert wrong == []

    child = multiprocessing.get_context("fork").Process(target=convert_in_child, args=(arrays[0], expected[0][0]))
    child.start()
    child.join(60)
    if child.exitcode is None:
        child.kill()
    assert child.exitcode == 0, "the child hung or converted wrongly"


def convert_in_child(values, expected):
    for threads in (0, 3):
        if not np.array_equal(kinetra.convert_rotations(values, "quaternion", "matrix", threads=threads), expected):
            raise SystemExit(1)


@pytest.mark.filterwarnings("ignore:Gimbal lock detected")
def test_continuous_euler_through_gimbal_lock_and_wraps():
    pytest.importorskip("scipy", reason=SCIPY)
    from scipy.spatial.transform import Rotation

    steps = np.arange(400)
    for order in ORDERS:
        # The middle angle sweeps through +90 and -90, the others through 180.
        angles = np.stack([150 + 0.5 * steps, 60 + 0.5 * steps, -150 - 0.25 * steps], axis=-1)
        quaternions = scipy_form(Rotation.from_euler(order, angles, degrees=True), "quaternion")
        continuous = kinetra.convert_rotations(quaternions, "quaternion", "euler", order, continuous=True)
        assert_same_rotations(scipy_rotation(continuous, "euler", order), scipy_rotation(quaternions, "quaternion"),
                              1e-9)
        principal = Rotation.from_quat(quaternions[:, [1, 2, 3, 0]]).as_euler(order, degrees=True)
        assert np.abs(np.diff(principal, axis=0)).max() > 90
        # Steps of 0.5: at the lock the first angle waits a frame.
        assert np.abs(np.diff(continuous, axis=0)).max() <= 1.0 + 1e-6, order


def test_local_and_world_rotations_of_every_corpus_file_match_scipy():
    pytest.importorskip("scipy", reason=SCIPY)
    from scipy.spatial.transform import Rotation

    for key, motion in corpus_motions(60):
        local = motion.local_rotations()
        local_rotation = scipy_rotation(local, "quaternion")
        world_matrices = motion.world_transforms()[..., :3, :3]
        world_rotation = Rotation.from_matrix(world_matrices.reshape(-1, 3, 3))
        for kind in KINDS:
            for order in ([None] if kind != "euler" else ["ZYX", "XZY"]):
                got = motion.local_rotations(kind, order=order, continuous=False)
                assert_same_rotations(scipy_rotation(got, kind, order or "XYZ"), local_rotation, 1e-7)
                got = motion.world_rotations(kind, order=order, continuous=False)
                assert_same_rotations(scipy_rotation(got, kind, order or "XYZ"), world_rotation, 1e-7)
                if kind == "euler":
                    with warnings.catch_warnings():
                        warnings.simplefilter("ignore")  # scipy's note on gimbal lock
                        expected = world_rotation.as_euler(order, degrees=True).reshape(got.shape)
                    # Away from gimbal lock the principal angles are scipy's.
                    clear = np.abs(np.abs(expected[..., 1]) - 90) > 1
                    np.testing.assert_allclose(got[clear], expected[clear], atol=1e-6, err_msg=str(key))


def rotation_columns(motion):
    """Each joint with three rotation channels: its motion columns of them."""
    for node in motion.nodes:
        if node.channels is None:
            continue
        columns = [c for c, kind in zip(range(node.channels.start, node.channels.stop), node.channel_kinds)
                   if kind.endswith("rotation")]
        if len(columns) == 3:
            yield node, columns


def test_continuous_angles_step_no_more_than_the_files_own_on_every_corpus_file():
    for key, motion in corpus_motions(3000):
        angles = motion.local_rotations("euler")
        joint_index = {name: j for j, name in enumerate(motion.skeleton.labels)}
        own = continuous = 0.0
        for node, columns in rotation_columns(motion):
            own = max(own, float(np.abs(np.diff(motion.motion[:, columns].astype(np.float64), axis=0)).max()))
            steps = np.abs(np.diff(angles[:, joint_index[node.name]], axis=0))
            continuous = max(continuous, float(steps.max()))
        assert continuous <= own + 1e-3, key


@pytest.mark.parametrize("kind", KINDS)
def test_every_corpus_file_through_each_form_and_from_rotations(kind):
    for key, motion in corpus_motions(200):
        skeleton = motion.skeleton
        world = motion.world_positions(dtype=np.float64)
        roots = world[:, skeleton.parents == -1]
        # The local translation of the other joints with position channels.
        positions = []
        for j, node in enumerate(sorted((n for n in motion.nodes if not n.is_end_site), key=lambda n: n.id)):
            kinds = node.channel_kinds
            if node.parent_id == -1 or not any(k.endswith("position") for k in kinds):
                continue
            t = np.tile(np.array(node.offset, dtype=np.float64), (motion.frame_count, 1))
            for column, k in zip(range(node.channels.start, node.channels.stop), kinds):
                if k.endswith("position"):
                    t[:, "XYZ".index(k[0])] = motion.motion[:, column]
            positions.append(t)
        others = np.stack(positions, axis=1) if positions else None
        rotations = motion.local_rotations(kind, order="YXZ" if kind == "euler" else None)
        built = kinetra.Motion.from_rotations(motion, rotations, roots, motion.frame_time, kind=kind,
                                              order="YXZ" if kind == "euler" else None, positions=others)
        assert_same_poses(built, motion, key)
        if kind == "quaternion":
            # The Motion's skeleton alone (names, parents, offsets) gives the same poses where
            # only the roots have position channels.
            if others is None:
                alone = kinetra.Motion.from_rotations(motion.skeleton, rotations, roots, motion.frame_time)
                assert_same_poses(alone, motion, key)


@pytest.mark.parametrize("order", ["XYZ", "ZXY", "YZX"])
def test_rotation_order_change_keeps_every_corpus_pose(order):
    for key, motion in corpus_motions(300):
        changed = motion.with_rotation_order(order)
        assert_same_poses(changed, motion, key)
        for node in changed.nodes:
            rotations = "".join(k[0] for k in node.channel_kinds if k.endswith("rotation"))
            assert rotations in ("", order), (key, node.name)


def test_rotation_order_of_named_joints_only():
    motion = kinetra.read(SAMPLE)
    changed = motion.with_rotation_order("XYZ", joints=["Spine"])
    assert_same_poses(changed, motion, "Spine")
    spine = changed.joint("Spine")
    assert [k for k in spine.channel_kinds if k.endswith("rotation")] == ["Xrotation", "Yrotation", "Zrotation"]
    hips = motion.joint("Hips").channels
    np.testing.assert_array_equal(changed.motion[:, hips], motion.motion[:, hips])
    with pytest.raises(ValueError, match="no joint named 'Tail'"):
        motion.with_rotation_order("XYZ", joints=["Tail"])


def test_resampling_matches_scipy_slerp_and_copies_coinciding_frames():
    pytest.importorskip("scipy", reason=SCIPY)
    from scipy.spatial.transform import Rotation, Slerp

    for key, motion in corpus_motions(120):
        for factor in (2, 3):
            faster = motion.resample(frame_time=motion.frame_time / factor)
            duration = (motion.frame_count - 1) * motion.frame_time
            assert faster.frame_count == int(np.floor(duration / (motion.frame_time / factor) + 1e-6)) + 1, key
            np.testing.assert_array_equal(faster.motion[::factor], motion.motion[:len(faster.motion[::factor])])
            assert_same_poses(faster[::factor], motion[:len(faster.motion[::factor])], key)
            # Between frames: scipy's slerp of each joint's local rotation.
            source = motion.local_rotations()
            got = faster.local_rotations()
            times = np.arange(motion.frame_count, dtype=np.float64)
            wanted = np.arange(faster.frame_count, dtype=np.float64) / factor
            joint_index = {name: j for j, name in enumerate(motion.skeleton.labels)}
            for node, _ in rotation_columns(motion):
                j = joint_index[node.name]
                slerp = Slerp(times, Rotation.from_quat(source[:, j][:, [1, 2, 3, 0]]))
                expected = slerp(np.minimum(wanted, times[-1]))
                assert_same_rotations(scipy_rotation(got[:, j], "quaternion"), expected, 1e-5)


def test_resample_by_fps_and_bad_rates():
    motion = kinetra.read(SAMPLE)
    assert motion.resample(fps=motion.fps).frame_count == motion.frame_count
    for call in (lambda: motion.resample(fps=0), lambda: motion.resample(frame_time=-0.1),
                 lambda: motion.resample(), lambda: motion.resample(fps=30, frame_time=0.1),
                 lambda: motion.resample(fps=30, threads=-1)):
        with pytest.raises(ValueError):
            call()


def test_resampling_on_every_thread_count_gives_the_same_values():
    # The longest corpus file, as long as several threads' share.
    files = corpus_files()
    if not files:
        pytest.skip("no corpus files")
    motions = [m for m in kinetra.read_many(files, tolerant=True) if isinstance(m, kinetra.Motion)
               and m.motion is not None and m.frame_count >= 2 and m.frame_time > 0]
    longest = max(motions, key=lambda m: m.frame_count)
    for frame_time in (longest.frame_time / 2, longest.frame_time * 0.7):
        one = longest.resample(frame_time=frame_time).motion
        for threads in (4, 0):
            many = longest.resample(frame_time=frame_time, threads=threads).motion
            assert np.array_equal(many, one, equal_nan=True), (frame_time, threads)


def test_frame_slices_cuts_and_joins():
    motion = kinetra.read(SAMPLE)
    part = motion[1:5]
    assert part.frame_count == 4 and part.frame_time == motion.frame_time
    np.testing.assert_array_equal(part.motion, motion.motion[1:5])
    every = motion[::2]
    np.testing.assert_array_equal(every.motion, motion.motion[::2])
    assert every.frame_time == np.float32(motion.frame_time * 2)
    cut = motion.cut(start=motion.frame_time, end=3 * motion.frame_time)
    np.testing.assert_array_equal(cut.motion, motion.motion[1:4])
    joined = kinetra.concatenate([motion[:3], motion[3:]])
    np.testing.assert_array_equal(joined.motion, motion.motion)
    continued = kinetra.concatenate([motion, motion], continue_root=True)
    hips = motion.joint("Hips").channels
    root = [c for c, k in zip(range(hips.start, hips.stop), motion.joint("Hips").channel_kinds) if k.endswith("position")]
    np.testing.assert_allclose(continued.motion[motion.frame_count, root], motion.motion[-1, root], atol=1e-4)
    with pytest.raises(ValueError, match="step of 1 or more"):
        motion[::-1]
    with pytest.raises(TypeError):
        motion[3]


def test_bad_input_gets_clear_errors():
    motion = kinetra.read(SAMPLE)
    q = motion.local_rotations()
    roots = motion.world_positions(dtype=np.float64)[:, 0]
    bad = q.copy()
    bad[1, 2] = np.nan
    name = motion.skeleton.names[2]
    with pytest.raises(ValueError, match=f"joint '{name}' in frame 1: a NaN"):
        kinetra.Motion.from_rotations(motion, bad, roots, motion.frame_time)
    # Non-unit quaternions are normalised.
    scaled = kinetra.Motion.from_rotations(motion, q * 3, roots, motion.frame_time)
    assert_same_poses(scaled, motion, "scaled")
    with pytest.raises(ValueError, match="must have shape"):
        kinetra.Motion.from_rotations(motion, q[:, :-1], roots, motion.frame_time)
    with pytest.raises(ValueError, match="root_positions must have shape"):
        kinetra.Motion.from_rotations(motion, q, roots[:-1], motion.frame_time)
    with pytest.raises(ValueError, match="frame time must be more than 0"):
        kinetra.Motion.from_rotations(motion, q, roots, 0.0)
    with pytest.raises(ValueError, match=r"must have shape \(\.\.\., 4\)"):
        kinetra.convert_rotations(np.zeros((5, 3)), "quaternion", "matrix")
    with pytest.raises(ValueError, match="order must be given"):
        kinetra.convert_rotations(np.zeros((5, 3)), "euler", "matrix")
    with pytest.raises(ValueError, match="kind must be"):
        motion.local_rotations("axis-angle")
    with pytest.raises(ValueError, match="rotation 0 \\(quaternion\\): a length of 0"):
        kinetra.convert_rotations(np.zeros((1, 4)), "quaternion", "matrix")


def test_joins_of_different_skeletons_name_the_first_difference(tmp_path):
    motion = kinetra.read(SAMPLE)
    text = SAMPLE.read_text().replace("JOINT Spine", "JOINT Chest", 1)
    other = tmp_path / "other.bvh"
    other.write_text(text)
    with pytest.raises(ValueError, match="\\('Spine' in clip 1\\) is 'Chest' in clip 2"):
        kinetra.concatenate([motion, kinetra.read(other)])


def test_a_models_quaternions_written_as_a_bvh_file(tmp_path):
    # The README's example: a skeleton from names, parents and offsets.
    names = ["Hips", "Spine", "End Site"]
    parents = [-1, 0, 1]
    offsets = [[0, 0, 0], [0, 10, 0], [0, 5, 0]]
    quaternions = np.tile([1.0, 0.0, 0.0, 0.0], (30, 3, 1))
    quaternions[:, 1] = [np.cos(0.25), np.sin(0.25), 0, 0]
    root = np.zeros((30, 3))
    root[:, 0] = np.arange(30)
    made = kinetra.Motion.from_rotations((names, parents, offsets), quaternions, root, 1 / 30, order="ZXY")
    kinetra.write(tmp_path / "model.bvh", made)
    back = kinetra.read(tmp_path / "model.bvh")
    assert back.joint("Spine").channel_kinds == ["Zrotation", "Xrotation", "Yrotation"]
    np.testing.assert_allclose(back.local_rotations()[:, 1], quaternions[:, 1], atol=1e-6)
    np.testing.assert_allclose(back.motion[:, 0], root[:, 0])
