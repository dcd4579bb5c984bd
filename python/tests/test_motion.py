"""The skeleton a user navigates, timing, and Motions that pickle and copy."""
import copy
import functools
import json
import multiprocessing
import pickle
import re

import numpy as np
import pytest

import kinetra
from support import SAMPLE, corpus_files, tool_output, two_roots


def tool_tree(path):
    """(depth, name, channel range or None, channel kinds) per node in file
    order, from the tool's indented tree."""
    nodes = []
    for line in tool_output("tree", "--tolerant", path).splitlines():
        depth = (len(line) - len(line.lstrip(" "))) // 2
        name = line.strip().split("  offset ")[0]
        found = re.search(r"channels (\d+)-(\d+)((?: \w+)*)$", line)
        if found:
            channels = slice(int(found[1]), int(found[2]) + 1, 1)
            nodes.append((depth, name, channels, found[3].split()))
        else:
            nodes.append((depth, name, None, []))
    return nodes


def depth(node):
    return 0 if node.parent is None else 1 + depth(node.parent)


def skeleton_files(tmp_path):
    return [SAMPLE, two_roots(tmp_path / "two_roots.bvh")] + corpus_files()[:8]


def test_nodes_in_file_order_with_parents_children_and_channels_as_the_tool_shows_them(tmp_path):
    for path in skeleton_files(tmp_path):
        motion = kinetra.read(path, tolerant=True)
        in_file_order = sorted(motion.nodes, key=lambda node: node.id)
        shown = [(depth(n), n.name, n.channels, n.channel_kinds) for n in in_file_order]
        assert shown == tool_tree(path), path
        for node in in_file_order:
            assert all(child.parent == node for child in node.children)
            assert [c.id for c in node.children] == sorted(n.id for n in motion.nodes if n.parent_id == node.id)
        # Iteration gives the roots and joints, no end sites, in file order.
        assert list(motion) == [n for n in in_file_order if not (n.parent is not None and n.channels is None)]
        assert all(not joint.is_end_site for joint in motion)
        assert motion.roots == [n for n in in_file_order if n.parent is None]


def test_two_roots(tmp_path):
    motion = kinetra.read(two_roots(tmp_path / "two.bvh"))
    assert [(root.name, root.tree_index, root.channels) for root in motion.roots] == [
        ("Hips", 0, slice(0, 6, 1)), ("Hips2", 1, slice(54, 60, 1))]
    assert motion.joint("Hips2").children[0].name == "Spine"
    assert motion.joint("Spine") == motion.roots[0].children[0]  # the first of a repeated name


def test_joint_by_name():
    motion = kinetra.read(SAMPLE)
    leg = motion.joint("LeftUpLeg")
    assert (leg.name, leg.parent.name, [c.name for c in leg.children]) == ("LeftUpLeg", "Hips", ["LeftLeg"])
    assert leg.channel_kinds == ["Zrotation", "Xrotation", "Yrotation"]
    columns = [i for i, name in enumerate(motion.columns) if name.startswith("LeftUpLeg.")]
    assert np.array_equal(motion.motion[:, leg.channels], motion.motion[:, columns])
    head_end = motion.joint("Head").children[0]
    assert head_end.is_end_site and head_end.channels is None and head_end.children == []


def test_names_that_are_not_utf8_read_as_latin1_as_the_tool_writes_them(tmp_path):
    # Two names that one replacement character would make one.
    text = SAMPLE.read_bytes().replace(b"LeftUpLeg", b"H\xfcfte", 1).replace(b"RightUpLeg", b"H\xe4fte", 1)
    path = tmp_path / "latin.bvh"
    path.write_bytes(text)
    motion = kinetra.read(path, tolerant=True)
    assert motion.joint("Hüfte").parent.name == "Hips"
    assert motion.joint("Häfte").parent.name == "Hips"
    dumped = json.loads(tool_output("dump", "--tolerant", path))
    assert [node.name for node in motion.nodes] == [node["name"] for node in dumped["nodes"]]
    assert "Hüfte" in motion.skeleton.names and "Hüfte.Zrotation" in motion.columns


@pytest.mark.parametrize("name, close", [
    ("LeftUpleg", ["LeftUpLeg"]),
    ("leftarm", ["LeftArm"]),
    ("End_Site", []),          # end sites are not joints
    ("Tail", []),
])
def test_joint_not_found_is_a_key_error_listing_close_names(name, close):
    with pytest.raises(KeyError) as caught:
        kinetra.read(SAMPLE).joint(name)
    text = caught.value.args[0]
    assert repr(name) in text
    for near in close:
        assert near in text.split("close names:")[1]
    if not close:
        assert "close names" not in text or "End_Site" not in text.split("close names:")[1]


def tool_timing(path):
    info = tool_output("info", "--tolerant", path)
    duration, rate = re.search(r"duration: ([\d.]+) s, frame rate: ([\d.]+) fps", info).groups()
    return float(duration), float(rate)


def test_fps_duration_and_path_as_the_tool_reports_them(tmp_path):
    for path in skeleton_files(tmp_path):
        motion = kinetra.read(str(path), tolerant=True)
        assert motion.path == str(path)
        if motion.motion is None:
            assert motion.duration == 0.0
            continue
        duration, rate = tool_timing(path)
        assert round(motion.duration, 3) == pytest.approx(duration, abs=1e-3), path
        assert round(motion.fps, 3) == pytest.approx(rate, abs=1e-3), path


def test_a_file_without_motion_has_no_duration(tmp_path):
    text = SAMPLE.read_text()
    path = tmp_path / "still.bvh"
    path.write_text(text[: text.index("MOTION")])
    motion = kinetra.read(path)
    assert (motion.duration, motion.fps, len(list(motion))) == (0.0, 0.0, 17)  # 1 root, 16 joints


def same_fields(a, b):
    """Field by field, beside ==, so that a wrong __eq__ cannot hide a loss."""
    assert (a.path, a.frame_count, a.stride, a.columns) == (b.path, b.frame_count, b.stride, b.columns)
    assert np.float32(a.frame_time).tobytes() == np.float32(b.frame_time).tobytes()
    assert (a.motion is None) == (b.motion is None)
    if a.motion is not None:
        assert a.motion.dtype == b.motion.dtype and a.motion.tobytes() == b.motion.tobytes()
    describe = lambda n: (n.name, n.id, n.parent_id, n.tree_index, np.float32(n.offset).tobytes(), n.channels,
                          n.channel_kinds)
    assert [describe(n) for n in a.nodes] == [describe(n) for n in b.nodes]
    assert [(w.kind, w.line, w.count) for w in a.warnings] == [(w.kind, w.line, w.count) for w in b.warnings]


def test_every_corpus_file_pickles_and_copies_to_an_equal_motion(tmp_path):
    motions = kinetra.read_many(skeleton_files(tmp_path) + corpus_files(), tolerant=True)
    assert any(m.warnings for m in motions)  # warnings are among what round-trips
    for motion in motions:
        for protocol in (2, pickle.HIGHEST_PROTOCOL):
            back = pickle.loads(pickle.dumps(motion, protocol=protocol))
            assert back == motion
            same_fields(back, motion)
        deep = copy.deepcopy(motion)
        assert deep == motion
        same_fields(deep, motion)
        node = motion.nodes[len(motion.nodes) // 2]
        assert pickle.loads(pickle.dumps(node)) == node
        assert [pickle.loads(pickle.dumps(w)) for w in motion.warnings] == motion.warnings


def test_equality_sees_every_part(tmp_path):
    motion = kinetra.read(SAMPLE)
    assert motion == kinetra.read(SAMPLE)
    changed = copy.deepcopy(motion)
    assert changed.motion is not motion.motion
    changed.motion[5, 53] += 1  # the copy's own array
    assert changed != motion and motion == kinetra.read(SAMPLE)
    assert kinetra.read(str(SAMPLE)) == motion  # the path as os.fspath gives it
    (tmp_path / "copy.bvh").write_bytes(SAMPLE.read_bytes())
    assert kinetra.read(tmp_path / "copy.bvh") != motion  # another path
    tolerant = kinetra.read(SAMPLE, tolerant=True)
    assert tolerant == motion  # the same file read the same way, no warnings
    # One offset changed, in a pickled state that is otherwise the same.
    state = list(motion.__getstate__())
    skeleton = list(state[0])
    nodes = list(skeleton[3])
    node = list(nodes[0])
    node[6] = (0.0, 93.5, 0.5)
    nodes[0] = tuple(node)
    skeleton[3] = nodes
    state[0] = tuple(skeleton)
    other = kinetra.Motion.__new__(kinetra.Motion)
    other.__setstate__(tuple(state))
    assert other != motion and other.nodes[0].offset == pytest.approx((0.0, 93.5, 0.5))


@pytest.mark.parametrize("state", [
    (),
    ((0.0, -1, -1, [(0, 1, b"x" * 81, -1, -1, 0, (0.0, 0.0, 0.0))], [], []), None, "x.bvh"),
    ((0.1, 2, 3, [], [], []), np.zeros((2, 4), dtype=np.float32), "x.bvh"),
    ((0.1, 2, 3, [], [], []), np.zeros((2, 3), dtype=np.float64), "x.bvh"),
    ((0.0, -1, -1, [(0, 1, b"a", -1, 0, 1, (0.0, 0.0, 0.0))], [[99]], []), None, "x.bvh"),
    ((0.0, -1, -1, [], [], [(999, 1, 1)]), None, "x.bvh"),
], ids=["empty", "long-name", "wrong-shape", "wrong-type", "channel-kind", "warning-kind"])
def test_states_that_no_motion_pickles_to_are_refused(state):
    other = kinetra.Motion.__new__(kinetra.Motion)
    with pytest.raises(ValueError, match="not a pickled kinetra"):
        other.__setstate__(state)


def test_pool_map_of_read_gives_what_read_many_gives(tmp_path):
    paths = skeleton_files(tmp_path)
    with multiprocessing.get_context("spawn").Pool(2) as pool:
        mapped = pool.map(functools.partial(kinetra.read, tolerant=True), paths)
    assert mapped == kinetra.read_many(paths, tolerant=True)
