"""kinetra.read_gltf against an independent evaluation of the glTF file:
node transforms composed with numpy, rotations interpolated with scipy's
Rotation and Slerp, so that the motion's world positions are checked
against glTF's own definition rather than against the library's poses."""
import base64
import json
import struct
import warnings

import numpy as np
import pytest

import kinetra

pytestmark = pytest.mark.skipif(not hasattr(kinetra, "read_gltf"),
                                reason="the module is built without Kinetra_Interchange")

SCIPY = "scipy (Debian's python3-scipy) is the independent implementation"


def gltf_file(tmp_path, nodes, channels, skin=True, name="clip.gltf", animation_name="Clip"):
    """A .gltf with its buffer as a data URI. `channels` holds (node, path,
    times, values, interpolation) with numpy arrays."""
    blob = bytearray()
    views, accessors, samplers, targets = [], [], [], []

    def accessor(array, kind):
        array = np.ascontiguousarray(array, dtype="<f4")
        views.append({"buffer": 0, "byteOffset": len(blob), "byteLength": array.nbytes})
        blob.extend(array.tobytes())
        entry = {"bufferView": len(views) - 1, "componentType": 5126, "count": len(array), "type": kind}
        if kind == "SCALAR":
            entry["min"], entry["max"] = [float(array.min())], [float(array.max())]
        accessors.append(entry)
        return len(accessors) - 1

    for node, path, times, values, interpolation in channels:
        kind = "VEC4" if path == "rotation" else "VEC3"
        samplers.append({"input": accessor(times, "SCALAR"), "output": accessor(values, kind),
                         "interpolation": interpolation})
        targets.append({"sampler": len(samplers) - 1, "target": {"node": node, "path": path}})
    document = {
        "asset": {"version": "2.0"},
        "scene": 0,
        "scenes": [{"nodes": [i for i, node in enumerate(nodes) if not any(i in n.get("children", []) for n in nodes)]}],
        "nodes": nodes,
        "buffers": [{"byteLength": len(blob),
                     "uri": "data:application/octet-stream;base64," + base64.b64encode(bytes(blob)).decode()}],
        "bufferViews": views,
        "accessors": accessors,
        "animations": [{"name": animation_name, "samplers": samplers, "channels": targets}],
    }
    if skin:
        document["skins"] = [{"joints": list(range(len(nodes)))}]
    path = tmp_path / name
    path.write_text(json.dumps(document))
    return path


def quaternion(axis, degrees):
    axis = np.asarray(axis, dtype=float) / np.linalg.norm(axis)
    half = np.radians(degrees) / 2
    return [*(axis * np.sin(half)), np.cos(half)]


def evaluate(nodes, channels, times):
    """World positions (len(times), nodes, 3) as glTF defines them."""
    from scipy.spatial.transform import Rotation, Slerp

    world = np.zeros((len(times), len(nodes), 3))
    parents = {child: i for i, node in enumerate(nodes) for child in node.get("children", [])}
    for f, t in enumerate(times):
        local = []
        for i, node in enumerate(nodes):
            translation = np.array(node.get("translation", [0, 0, 0]), dtype=float)
            rotation = Rotation.from_quat(node.get("rotation", [0, 0, 0, 1]))
            scale = np.array(node.get("scale", [1, 1, 1]), dtype=float)
            for target, path, keys, values, interpolation in channels:
                if target != i:
                    continue
                keys = np.asarray(keys, dtype=float)
                at = min(max(t, keys[0]), keys[-1])
                if interpolation == "STEP":
                    k = np.searchsorted(keys, at, side="right") - 1
                    value = np.asarray(values)[k]
                    if path == "rotation":
                        rotation = Rotation.from_quat(value)
                    else:
                        translation = np.asarray(value, dtype=float)
                elif path == "rotation":
                    rotation = Slerp(keys, Rotation.from_quat(values))([at])[0]
                else:
                    values = np.asarray(values, dtype=float)
                    translation = np.array([np.interp(at, keys, values[:, a]) for a in range(3)])
            matrix = np.eye(4)
            matrix[:3, :3] = rotation.as_matrix() * scale
            matrix[:3, 3] = translation
            local.append(matrix)
        worlds = [None] * len(nodes)
        for i in range(len(nodes)):  # parents come first in these files
            worlds[i] = local[i] if i not in parents else worlds[parents[i]] @ local[i]
            world[f, i] = worlds[i][:3, 3]
    return world


# A leg: hip above the origin turned about y at rest, a knee with a rest
# rotation about x and a scale on the hip, a foot; the hip's translation and
# the knee's rotation animated at uneven times.
LEG = [
    {"name": "Hip", "translation": [0.1, 1.0, 0.2], "rotation": quaternion([0, 1, 0], 30), "scale": [1.5, 1.5, 1.5],
     "children": [1]},
    {"name": "Knee", "translation": [0.0, -0.45, 0.05], "rotation": quaternion([1, 0, 0], 20), "children": [2]},
    {"name": "Foot", "translation": [0.0, -0.4, 0.1]},
]


def leg_channels(interpolation):
    times = np.array([0.0, 0.3, 0.5, 1.2])
    knee = np.array([quaternion([1, 0.2, 0], a) for a in (0, 60, 100, 10)])
    hip = np.array([[0.1, 1.0, 0.2], [0.3, 1.1, 0.2], [0.4, 0.9, 0.5], [0.0, 1.0, 0.0]])
    return [(1, "rotation", times, knee, interpolation), (0, "translation", times[[0, 1, 3]], hip[[0, 1, 3]],
                                                          interpolation)]


@pytest.mark.parametrize("interpolation", ["LINEAR", "STEP"])
@pytest.mark.parametrize("fps", [None, 24])
def test_world_positions_match_the_gltf_evaluated_independently(tmp_path, interpolation, fps):
    pytest.importorskip("scipy", reason=SCIPY)
    channels = leg_channels(interpolation)
    motion = kinetra.read_gltf(gltf_file(tmp_path, LEG, channels), fps=fps)
    if fps is None:
        # Uneven keyframes: the smallest step, 0.2 s, stretched to fit 1.2 s.
        assert motion.frame_count == 7
    else:
        assert motion.frame_count == int(1.2 * 24 + 1e-6) + 1
        assert motion.frame_time == pytest.approx(1 / 24)
    times = np.arange(motion.frame_count) * motion.frame_time
    expected = evaluate(LEG, channels, times)
    got = motion.world_positions(dtype=np.float64)
    names = motion.skeleton.names
    # The Foot, a leaf, keeps its name, with an end site at its place.
    assert names == ["Hip", "Knee", "Foot", "End_Site"]
    np.testing.assert_allclose(got[:, :3], expected, rtol=0, atol=1e-5)
    np.testing.assert_allclose(got[:, 3], expected[:, 2], rtol=0, atol=1e-5)


def test_a_node_subtree_without_skin_and_the_rotation_order(tmp_path):
    pytest.importorskip("scipy", reason=SCIPY)
    nodes = [{"name": "Armature", "rotation": quaternion([1, 0, 0], -90), "children": [1]}] + [
        dict(node, children=[c + 1 for c in node.get("children", [])]) for node in LEG]
    channels = [(node + 1, path, t, v, i) for node, path, t, v, i in leg_channels("LINEAR")]
    motion = kinetra.read_gltf(gltf_file(tmp_path, nodes, channels, skin=False), rotation_order="XYZ", fps=10)
    expected = evaluate(nodes, channels, np.arange(motion.frame_count) * 0.1)
    np.testing.assert_allclose(motion.world_positions(dtype=np.float64)[:, :4], expected, rtol=0, atol=1e-5)
    kinds = {node.name: list(node.channel_kinds) for node in motion.nodes}
    assert kinds["Armature"] == ["Xposition", "Yposition", "Zposition", "Xrotation", "Yrotation", "Zrotation"]
    # The hip's translation is animated: position channels below the root.
    assert kinds["Hip"] == kinds["Armature"]
    assert kinds["Knee"] == ["Xrotation", "Yrotation", "Zrotation"]


def test_written_and_read_back_as_bvh(tmp_path):
    motion = kinetra.read_gltf(gltf_file(tmp_path, LEG, leg_channels("LINEAR")), scale=100)
    kinetra.write(tmp_path / "leg.bvh", motion)
    again = kinetra.read(tmp_path / "leg.bvh")
    np.testing.assert_allclose(again.world_positions(), motion.world_positions(), rtol=0, atol=1e-3)
    assert float(np.abs(motion.world_positions()).max()) > 50  # centimetres


def test_animation_chosen_and_what_is_not_carried(tmp_path):
    channels = leg_channels("LINEAR") + [(2, "scale", np.array([0.0, 1.0]), np.ones((2, 3)), "LINEAR")]
    path = gltf_file(tmp_path, LEG, channels)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        motion = kinetra.read_gltf(path, animation="Clip")
    assert motion.frame_count == 7
    assert [str(w.message) for w in caught if w.category is kinetra.GltfNotCarriedWarning] == [
        "the scale animation of node 2 'Foot' is not carried"]
    with pytest.warns(kinetra.GltfNotCarriedWarning):
        assert kinetra.read_gltf(path, animation=0) == motion


@pytest.mark.parametrize("spoil, kind", [
    (lambda d: d.pop("animations"), "no-animation"),
    (lambda d: d["accessors"][1].update(count=9), "accessor-out-of-range"),
    (lambda d: d["buffers"][0].update(uri="data:application/octet-stream;base64,AAAA"), "broken-buffer"),
    (lambda d: d["animations"][0]["samplers"][0].update(interpolation="BEZIER"), "bad-animation"),
    (lambda d: d.update(asset={}), "not-gltf"),
], ids=["no animation", "accessor out of range", "broken buffer", "bad interpolation", "no asset version"])
def test_rejected_files_raise_their_kind(tmp_path, spoil, kind):
    path = gltf_file(tmp_path, LEG, leg_channels("LINEAR"))
    document = json.loads(path.read_text())
    spoil(document)
    path.write_text(json.dumps(document))
    with pytest.raises(kinetra.GltfError) as raised:
        kinetra.read_gltf(path)
    assert raised.value.kind == kind, str(raised.value)
    assert raised.value.filename == str(path)
    assert str(raised.value).startswith(f"{path}: "), str(raised.value)


def glb_of(path):
    """The .gltf at `path` as GLB bytes: its JSON as the one chunk (the
    buffer stays a data URI)."""
    text = path.read_bytes()
    text += b" " * (-len(text) % 4)
    return (b"glTF" + struct.pack("<II", 2, 12 + 8 + len(text)) + struct.pack("<I", len(text)) + b"JSON" + text)


@pytest.mark.parametrize("name, spoil, kind", [
    ("walk.glb", lambda gltf: b"HIERARCHY\nROOT Hips\n", "not-gltf"),
    ("walk.glb", lambda gltf: glb_of(gltf)[:-40], "not-gltf"),
    ("walk.glb", lambda gltf: glb_of(gltf)[:12], "not-gltf"),
    # A message that quotes bytes which are no UTF-8.
    ("walk.gltf", lambda gltf: b'{"asset":{"version":"2.0"},"nodes":[{"name":"\xff"}]}', "not-gltf"),
    ("walk.gltf", lambda gltf: b'{"asset":{"version":"2.0"},"nodes":[{"name":"Hips"}]}', "no-animation"),
    ("walk\udcff.glb", lambda gltf: glb_of(gltf)[:-40], "not-gltf"),
], ids=["not glTF", "truncated GLB", "GLB header alone", "bytes no UTF-8", "no animation", "path no UTF-8"])
def test_failures_name_the_file(tmp_path, name, spoil, kind):
    gltf = gltf_file(tmp_path, LEG, leg_channels("LINEAR"))
    (tmp_path / "whole.glb").write_bytes(glb_of(gltf))
    assert kinetra.read_gltf(tmp_path / "whole.glb").frame_count == 7
    path = tmp_path / name
    path.write_bytes(spoil(gltf))
    with pytest.raises(kinetra.GltfError) as raised:
        kinetra.read_gltf(path)
    message = str(raised.value)
    assert raised.value.kind == kind, message
    assert message.startswith(f"{path}: ") and len(message) > len(f"{path}: ") + 4, message
    assert "in memory" not in message


def test_names_kept_or_mended_on_request(tmp_path):
    nodes = [dict(node) for node in LEG]
    nodes[1]["name"] = "left knee"
    kept = kinetra.read_gltf(gltf_file(tmp_path, nodes, leg_channels("LINEAR")))
    assert kept.skeleton.names[1] == "left knee"
    with pytest.raises(ValueError):
        kinetra.write(tmp_path / "kept.bvh", kept)
    assert kinetra.write(tmp_path / "kept.bvh", kept, sanitize_names=True)[0][2] == "left_knee"
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        motion = kinetra.read_gltf(gltf_file(tmp_path, nodes, leg_channels("LINEAR")), sanitize_names=True)
    assert motion.skeleton.names[1] == "left_knee"
    assert "renamed 'left knee' to 'left_knee'" in [str(w.message) for w in caught]


@pytest.mark.parametrize("arguments, error", [
    ({"animation": "Run"}, kinetra.GltfError if hasattr(kinetra, "GltfError") else None),
    ({"animation": 4}, kinetra.GltfError if hasattr(kinetra, "GltfError") else None),
    ({"animation": 1.5}, TypeError),
    ({"animation": -1}, ValueError),
    ({"fps": 0}, ValueError),
    ({"fps": "fast"}, TypeError),
    ({"rotation_order": "XXY"}, kinetra.GltfError if hasattr(kinetra, "GltfError") else None),
    ({"scale": -1}, ValueError),
])
def test_arguments(tmp_path, arguments, error):
    with pytest.raises(error):
        kinetra.read_gltf(gltf_file(tmp_path, LEG, leg_channels("LINEAR")), **arguments)


def test_a_missing_file_raises_file_not_found(tmp_path):
    with pytest.raises(FileNotFoundError):
        kinetra.read_gltf(tmp_path / "none.glb")
