"""Skeleton edits from Python, on every corpus file against a forward
kinematics written here in plain numpy (not the library's poser): scaled,
turned, mirrored, cut, in place, grounded, at the origin and rebased
motions keep the positions each edit states; the guesses; the refusals;
and the plot stood up by the up axis with ASF sides coloured."""
import os
import tempfile
import warnings

import numpy as np
import pytest

import kinetra
from support import corpus_files, corpus_key

ELEMENTARY = {
    "X": lambda c, s, o, z: [[o, z, z], [z, c, -s], [z, s, c]],
    "Y": lambda c, s, o, z: [[c, z, s], [z, o, z], [-s, z, c]],
    "Z": lambda c, s, o, z: [[c, -s, z], [s, c, z], [z, z, o]],
}


def numpy_fk(motion):
    """Keys (joint names, '<parent>/End<n>' for end sites) and world
    positions (frames, joints, 3), channel by channel down the chains."""
    nodes = sorted(motion.nodes, key=lambda node: node.id)
    index = {node.id: i for i, node in enumerate(nodes)}
    frames = motion.motion.shape[0]
    values = motion.motion.astype(np.float64)
    keys, ends = [], {}
    rotations = np.zeros((len(nodes), frames, 3, 3))
    positions = np.zeros((frames, len(nodes), 3))
    for i, node in enumerate(nodes):
        parent = index.get(node.parent_id, -1)
        if node.is_end_site:
            n = ends.get(parent, 0)
            ends[parent] = n + 1
            keys.append("%s/End%d" % (keys[parent], n))
        else:
            keys.append(node.name)
        t = np.tile(np.array(node.offset, dtype=np.float64), (frames, 1))
        r = np.tile(np.eye(3), (frames, 1, 1))
        if node.channels is not None:
            columns = range(*node.channels.indices(motion.stride))
            for column, kind in zip(columns, node.channel_kinds):
                v = values[:, column]
                if kind.endswith("position"):
                    t[:, "XYZ".index(kind[0])] = v
                else:
                    a = np.radians(v)
                    m = np.array(ELEMENTARY[kind[0]](np.cos(a), np.sin(a), np.ones(frames), np.zeros(frames)))
                    r = r @ np.moveaxis(m, 2, 0)
        if parent < 0:
            rotations[i], positions[:, i] = r, t
        else:
            rotations[i] = rotations[parent] @ r
            positions[:, i] = positions[:, parent] + np.einsum("fij,fj->fi", rotations[parent], t)
    return keys, positions


def rest_size(motion):
    skeleton = motion.skeleton
    offsets = np.asarray(skeleton.offsets, dtype=np.float64)
    rest = np.zeros_like(offsets)
    for j, p in enumerate(skeleton.parents):
        rest[j] = offsets[j] + (rest[p] if p >= 0 else 0)
    return max(float((rest.max(axis=0) - rest.min(axis=0)).max()), 1.0)


def by_key(keys, positions, wanted):
    return positions[:, [keys.index(k) for k in wanted]]


def strict_round_trip(motion):
    """The writer's strict output reads back to the same values and joints
    (end sites added where the file lacked them, names mended where they
    were no identifiers)."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "out.bvh")
        renames = kinetra.write(path, motion, sanitize_names=True, add_end_sites=True)
        back = kinetra.read(path)
    np.testing.assert_array_equal(back.motion, motion.motion)
    joints = lambda m: [(n.name, n.channel_kinds, n.offset) for n in m if not n.is_end_site]
    if not renames:
        assert joints(back) == joints(motion)


def corpus_motions():
    result = []
    for path, motion in zip(corpus_files(), kinetra.read_many(corpus_files(), tolerant=True)):
        if isinstance(motion, kinetra.Motion) and motion.motion is not None:
            result.append(pytest.param(motion, id=str(corpus_key(path))))
    return result


@pytest.mark.parametrize("motion", corpus_motions())
def test_corpus_edits_keep_their_stated_positions(motion):
    keys, before = numpy_fk(motion)
    tolerance = 1e-5 * rest_size(motion)

    k, p = numpy_fk(motion.scaled(3.0))
    np.testing.assert_allclose(by_key(k, p, keys), 3.0 * before, rtol=0, atol=3 * tolerance)

    turned = motion.with_up_axis("z", source="y")
    k, p = numpy_fk(turned)
    a = np.array([[1, 0, 0], [0, 0, -1], [0, 1, 0]], dtype=np.float64)
    np.testing.assert_allclose(by_key(k, p, keys), before @ a.T, rtol=0, atol=tolerance)
    strict_round_trip(turned)

    try:
        mirrored = motion.mirrored()
    except ValueError as error:
        assert "no left/right pairs found" in str(error)
    else:
        k, p = numpy_fk(mirrored)
        # Each joint of the mirror stands at the reflection of the joint at
        # its place in the file before, which had its partner's name.
        reflected = before * np.array([-1.0, 1.0, 1.0])
        np.testing.assert_allclose(p, reflected, rtol=0, atol=tolerance)
        assert sorted(k) == sorted(keys) and k != keys
        strict_round_trip(mirrored)

    up = motion.guess_up_axis()
    up = "y" if up == "unknown" else up
    axis, sign = "xyz".index(up[-1]), -1.0 if up.startswith("-") else 1.0
    ground_axes = [a for a in range(3) if a != axis]

    k, p = numpy_fk(motion.in_place(up=up))
    p = by_key(k, p, keys)
    np.testing.assert_allclose(p[:, :, axis], before[:, :, axis], rtol=0, atol=tolerance)
    expected = before[:, :, ground_axes] - before[:, :1, ground_axes] + before[:1, :1, ground_axes]
    np.testing.assert_allclose(p[:, :, ground_axes], expected, rtol=0, atol=tolerance)

    k, p = numpy_fk(motion.grounded(up=up))
    p = by_key(k, p, keys)
    assert abs(float((sign * p[:, :, axis]).min())) <= tolerance
    shift = p - before
    np.testing.assert_allclose(shift, np.broadcast_to(shift[0, 0], shift.shape), rtol=0, atol=tolerance)

    k, p = numpy_fk(motion.at_origin(up=up))
    p = by_key(k, p, keys)
    np.testing.assert_allclose(p[0, 0, ground_axes], 0.0, rtol=0, atol=tolerance)
    np.testing.assert_allclose(p[:, :, axis], before[:, :, axis], rtol=0, atol=tolerance)

    rest_frame = motion.frame_count // 2
    try:
        rebased = motion.rebased(rest_frame)
    except ValueError as error:
        assert "three rotation channels" in str(error)
    else:
        k, p = numpy_fk(rebased)
        np.testing.assert_allclose(by_key(k, p, keys), before, rtol=0, atol=tolerance)
        rotations = [n for n in rebased.nodes if n.channels is not None]
        for node in rotations:
            columns = list(range(*node.channels.indices(rebased.stride)))
            for column, kind in zip(columns, node.channel_kinds):
                if kind.endswith("rotation"):
                    assert rebased.motion[rest_frame, column] == 0.0, (node.name, kind)
        strict_round_trip(rebased)


def test_mixamo_clip_to_metres_z_up_without_prefix_fingers_or_travel():
    path = [p for p in corpus_files() if str(corpus_key(p)) == "bvh-python/test_freebvh.bvh"][0]
    motion = kinetra.read(path, tolerant=True)
    assert (motion.guess_up_axis(), motion.guess_units()) == ("y", "cm")
    clip = (motion.to_units("m").with_up_axis("z").renamed(strip_prefix="mixamorig:")
            .subset(drop="*Hand?*").in_place())
    assert (clip.guess_up_axis(), clip.guess_units()) == ("z", "m")
    names = [node.name for node in clip]
    assert "Hips" in names and "LeftHand" in names
    assert not [n for n in names if n.startswith("mixamorig:") or "HandIndex" in n or "HandThumb" in n]
    keys, before = numpy_fk(motion)
    k, after = numpy_fk(clip)
    hips = k.index("Hips")
    assert np.ptp(after[:, hips, 0]) == 0 and np.ptp(after[:, hips, 1]) == 0
    # The hand stands where it stood, turned, in metres, relative to the hips.
    a = np.array([[1, 0, 0], [0, 0, -1], [0, 1, 0]], dtype=np.float64)
    rel_before = (before[:, keys.index("mixamorig:LeftHand")] - before[:, keys.index("mixamorig:Hips")]) @ a.T / 100
    rel_after = after[:, k.index("LeftHand")] - after[:, hips]
    np.testing.assert_allclose(rel_after, rel_before, rtol=0, atol=1e-5)
    strict_round_trip(clip)


@pytest.mark.parametrize("call, message", [
    (lambda m: m.with_up_axis("w"), "unknown axis 'w'"),
    (lambda m: m.to_units("km"), "unknown unit 'km'"),
    (lambda m: m.subset(drop="*Finger*"), "cannot drop '*Finger*': it matches no joint"),
    (lambda m: m.subset(drop="Hips"), "cannot drop the root 'Hips'"),
    (lambda m: m.rebased(10 ** 6), "cannot rebase onto frame 1000000"),
    (lambda m: m.renamed({"Nope": "X"}), "cannot rename 'Nope'"),
])
def test_refusals_say_why(call, message):
    motion = kinetra.read(kinetra_sample())
    with pytest.raises(ValueError, match=message.replace("*", r"\*").replace("(", r"\(")):
        call(motion)


def kinetra_sample():
    from support import SAMPLE
    return SAMPLE


def test_a_fold_warns_with_the_largest_change():
    motion = kinetra.read(kinetra_sample())
    middle = [n for n in motion if n.parent is not None and [c for c in n.children if not c.is_end_site]][0]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        folded = motion.subset(drop=middle.name)
    assert middle.name not in [n.name for n in folded]
    assert caught and "folded %s" % middle.name in str(caught[0].message)


def test_plot_stands_z_up_figures_and_colours_asf_sides():
    matplotlib = pytest.importorskip("matplotlib", reason="python3-matplotlib is not installed: Motion.plot "
                                                          "is not drawn")
    matplotlib.use("Agg")
    import matplotlib.pyplot as pyplot

    motion = kinetra.read(kinetra_sample())
    z_up = motion.with_up_axis("z")
    assert z_up.guess_up_axis() == "z"
    upright, turned = motion.plot(views="front"), z_up.plot(views="front")
    lines = lambda f: {l.get_gid(): np.array(l.get_data()) for l in f.axes[0].get_lines() if l.get_gid()}
    a, b = lines(upright), lines(turned)
    assert a.keys() == b.keys()
    for gid in a:
        np.testing.assert_allclose(b[gid], a[gid], rtol=0, atol=1e-4)
    pyplot.close(upright)
    pyplot.close(turned)

    from kinetra._plot import body_side
    labels = {"lfemur", "rfemur", "lowerback", "lhipjoint", "rhipjoint"}
    assert [body_side(n, labels) for n in ["lfemur", "rfemur", "lowerback", "lhipjoint"]] == [
        "left", "right", "centre", "left"]
    assert body_side("lfemur") == "centre"  # no partner known: no side


@pytest.fixture(scope="module")
def long_clip():
    """tests/data/long_walk.bvh 128 times over: frames enough for the
    posing edits to share among several threads."""
    walk = kinetra.read(os.path.join(os.path.dirname(corpus_files()[0]), "..", "..", "long_walk.bvh"))
    clip = kinetra.concatenate([walk] * 128, continue_root=True)
    assert clip.frame_count >= 5 * 2048
    return clip


@pytest.mark.parametrize("edit", [
    lambda m, t: m.subset(drop="Chest", threads=t),  # folded into Head and the arms
    lambda m, t: m.subset(keep=["Hips", "Chest", "Head"], threads=t),
    lambda m, t: m.grounded(threads=t),
    lambda m, t: m.grounded("y", threads=t),
    lambda m, t: m.at_origin(threads=t),
    lambda m, t: m.rebased(700, threads=t),
], ids=["subset-fold", "subset-cut", "grounded", "grounded-up", "at_origin", "rebased"])
def test_posing_edits_give_the_same_motion_on_every_thread_count(long_clip, edit):
    results = []
    for threads in (1, 0, 3):
        with warnings.catch_warnings(record=True) as told:
            warnings.simplefilter("always")
            edited = edit(long_clip, threads)
        results.append((edited, [str(w.message) for w in told]))
    (one, one_told), *others = results
    for edited, told in others:
        assert told == one_told
        assert list(edited.skeleton.names) == list(one.skeleton.names)
        np.testing.assert_array_equal(edited.skeleton.offsets, one.skeleton.offsets, strict=True)
        assert edited.motion.tobytes() == one.motion.tobytes()
    with pytest.raises(ValueError, match="threads must be >= 0"):
        edit(long_clip, -1)
