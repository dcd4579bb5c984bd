"""Motion.to_gltf: the GLB taken apart with struct and json, its structure
checked, and its joints' world positions evaluated here with numpy from the
nodes' TRS and the animation's keys, against the poser's positions of the
motion converted as the export says (scaled, then turned to +Y up)."""
import json
import os
import pathlib
import struct

import numpy as np
import pytest

import kinetra

from support import EXTRA_CORPUS, SAMPLE, bundled_corpus_files, corpus_key

pytestmark = pytest.mark.skipif(
    not hasattr(kinetra._kinetra, "_to_gltf"), reason="kinetra was built without Kinetra_Interchange (libtinygltf-dev)"
)

COMPONENTS = {"SCALAR": 1, "VEC3": 3, "VEC4": 4, "MAT4": 16}
FLOAT, UNSIGNED_SHORT, UNSIGNED_INT = 5126, 5123, 5125
DTYPES = {FLOAT: "<f4", UNSIGNED_SHORT: "<u2", UNSIGNED_INT: "<u4"}


def read_glb(path):
    """The JSON document and the binary chunk of a GLB file."""
    data = pathlib.Path(path).read_bytes()
    magic, version, length = struct.unpack_from("<4sII", data, 0)
    assert (magic, version, length) == (b"glTF", 2, len(data))
    json_length, json_type = struct.unpack_from("<II", data, 12)
    assert json_type == 0x4E4F534A and json_length % 4 == 0
    document = json.loads(data[20 : 20 + json_length].decode("utf-8"))
    binary = b""
    at = 20 + json_length
    if at < len(data):
        bin_length, bin_type = struct.unpack_from("<II", data, at)
        assert bin_type == 0x004E4942 and bin_length % 4 == 0
        binary = data[at + 8 : at + 8 + bin_length]
        assert len(binary) == bin_length
    return document, binary


def accessor(document, binary, index):
    """An accessor's values as a numpy array of shape (count, components)."""
    acc = document["accessors"][index]
    view = document["bufferViews"][acc["bufferView"]]
    assert view.get("byteOffset", 0) % 4 == 0 and "byteStride" not in view
    dtype = np.dtype(DTYPES[acc["componentType"]])
    count, width = acc["count"], COMPONENTS[acc["type"]]
    start = view.get("byteOffset", 0) + acc.get("byteOffset", 0)
    assert acc.get("byteOffset", 0) + count * width * dtype.itemsize <= view["byteLength"]
    return np.frombuffer(binary, dtype=dtype, count=count * width, offset=start).reshape(count, width)


def quaternion_matrices(q):
    """(n, 3, 3) rotation matrices of unit quaternions x, y, z, w."""
    x, y, z, w = q[:, 0], q[:, 1], q[:, 2], q[:, 3]
    return np.stack(
        [
            np.stack([1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)], axis=-1),
            np.stack([2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)], axis=-1),
            np.stack([2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)], axis=-1),
        ],
        axis=1,
    )


def evaluate(document, binary, frames):
    """(frames, nodes, 3): every node's world translation at each key of the
    animation (the rest pose, once per frame, without one)."""
    nodes = document["nodes"]
    translation = np.array([n.get("translation", [0.0, 0.0, 0.0]) for n in nodes], dtype=np.float64)
    rotation = np.array([n.get("rotation", [0.0, 0.0, 0.0, 1.0]) for n in nodes], dtype=np.float64)
    translation = np.repeat(translation[None], frames, axis=0)
    rotation = np.repeat(rotation[None], frames, axis=0)
    for animation in document.get("animations", [])[:1]:
        for channel in animation["channels"]:
            sampler = animation["samplers"][channel["sampler"]]
            assert sampler["interpolation"] == "LINEAR"
            values = accessor(document, binary, sampler["output"]).astype(np.float64)
            assert len(values) == frames
            target = channel["target"]
            if target["path"] == "rotation":
                rotation[:, target["node"]] = values
            else:
                assert target["path"] == "translation"
                translation[:, target["node"]] = values
    world = np.zeros((frames, len(nodes), 3))
    basis = np.zeros((frames, len(nodes), 3, 3))

    def visit(index, parent_basis, parent_origin):
        local = quaternion_matrices(rotation[:, index])
        origin = parent_origin + np.einsum("fij,fj->fi", parent_basis, translation[:, index])
        basis[:, index] = parent_basis @ local
        world[:, index] = origin
        for child in nodes[index].get("children", []):
            visit(child, basis[:, index], origin)

    for root in document["scenes"][document.get("scene", 0)]["nodes"]:
        visit(root, np.repeat(np.eye(3)[None], frames, axis=0), np.zeros((frames, 3)))
    return world


def expected_positions(motion, document, positions="replace"):
    """The poser's positions of the motion converted as the GLB's extras say."""
    extras = document["asset"]["extras"]
    converted = motion.scaled(extras["scale"]).with_up_axis("y", extras["sourceUpAxis"])
    if motion.motion is None or motion.frame_count == 0:
        return None
    return converted.world_positions(positions=positions, dtype=np.float64)


def check_structure(document, binary, motion, skeleton_only=False):
    assert document["asset"]["version"] == "2.0"
    assert document["asset"]["generator"] == f"Kinetra {kinetra.__version__}"
    joints = motion.skeleton.names
    nodes = document["nodes"]
    assert len(nodes) >= len(joints)
    # The tree is the skeleton's.
    parent_of = {child: index for index, node in enumerate(nodes) for child in node.get("children", [])}
    for index, parent in enumerate(motion.skeleton.parents):
        if parent >= 0:
            assert parent_of[index] == parent
        else:
            assert parent_of.get(index, len(joints)) >= len(joints)
    if skeleton_only:
        assert "skins" not in document and "meshes" not in document
    elif "skins" in document:
        (skin,) = document["skins"]
        assert skin["joints"] == list(range(len(joints)))
        matrices = accessor(document, binary, skin["inverseBindMatrices"]).reshape(-1, 4, 4)
        rest = evaluate({**document, "animations": []}, binary, 1)[0]
        # Column-major: the translation in the last four; the rest pose has no rotation.
        np.testing.assert_array_equal(matrices[:, :3, :3], np.repeat(np.eye(3)[None], len(joints), axis=0))
        np.testing.assert_allclose(matrices[:, 3, :3], -rest[: len(joints)], atol=1e-6)
        (mesh,) = document["meshes"]
        (primitive,) = mesh["primitives"]
        weights = accessor(document, binary, primitive["attributes"]["WEIGHTS_0"])
        np.testing.assert_array_equal(weights, np.tile([1.0, 0.0, 0.0, 0.0], (len(weights), 1)))
        position = document["accessors"][primitive["attributes"]["POSITION"]]
        values = accessor(document, binary, primitive["attributes"]["POSITION"])
        np.testing.assert_array_equal(position["min"], values.min(axis=0))
        np.testing.assert_array_equal(position["max"], values.max(axis=0))
    for animation in document.get("animations", []):
        for sampler in animation["samplers"]:
            times = accessor(document, binary, sampler["input"])[:, 0]
            acc = document["accessors"][sampler["input"]]
            assert acc["min"] == [times[0]] and acc["max"] == [times[-1]]
            assert np.all(np.diff(times) > 0)
        for channel in animation["channels"]:
            if channel["target"]["path"] == "rotation":
                q = accessor(document, binary, animation["samplers"][channel["sampler"]]["output"])
                np.testing.assert_allclose(np.linalg.norm(q.astype(np.float64), axis=1), 1.0, atol=1e-6)


def check_poses(motion, document, binary, positions="replace"):
    expected = expected_positions(motion, document, positions)
    if expected is None:
        assert "animations" not in document
        return
    actual = evaluate(document, binary, len(expected))[:, : expected.shape[1]]
    size = max(np.ptp(expected[0], axis=0).max(), 1e-9)
    assert np.abs(actual - expected).max() <= 1e-5 * size


def test_sample_exports_with_its_guesses(tmp_path):
    motion = kinetra.read(SAMPLE)
    report = motion.to_gltf(tmp_path / "walk.glb")
    document, binary = read_glb(tmp_path / "walk.glb")
    assert report["bytes"] == (tmp_path / "walk.glb").stat().st_size
    assert (report["scale"], report["source_units"], report["source_up_axis"]) == (0.01, "cm", "y")
    extras = document["asset"]["extras"]
    assert extras["source"] == "walk_sample.bvh"
    assert extras["frameCount"] == motion.frame_count
    assert extras["frameTime"] == pytest.approx(motion.frame_time)
    assert [n["name"] for n in document["nodes"][: len(motion.skeleton.names)]] == motion.skeleton.labels
    check_structure(document, binary, motion)
    check_poses(motion, document, binary)
    # The same world positions as the Python edits give.
    converted = motion.to_units("m", "cm").with_up_axis("y", "y").world_positions(dtype=np.float64)
    evaluated = evaluate(document, binary, motion.frame_count)[:, : converted.shape[1]]
    np.testing.assert_allclose(evaluated, converted, atol=1e-5 * np.ptp(converted[0], axis=0).max())


def test_the_animation_is_named_after_the_file_read(tmp_path):
    motion = kinetra.read(SAMPLE)
    made = kinetra.Motion.from_rotations(motion, motion.local_rotations("quaternion"),
                                         motion.world_positions(dtype=np.float64)[:, 0], motion.frame_time)
    for source, name in [(motion, "walk_sample"), (made, "motion")]:
        source.to_gltf(tmp_path / "out.glb")
        document, _ = read_glb(tmp_path / "out.glb")
        assert [animation["name"] for animation in document["animations"]] == [name]
        if hasattr(kinetra, "read_gltf"):
            assert kinetra.read_gltf(tmp_path / "out.glb", animation=name).frame_count == motion.frame_count


@pytest.mark.parametrize(
    "options",
    [
        {"units": "in", "up": "z"},
        {"units": "mm", "up": "-x", "skeleton_only": True},
        {"up": "-y", "add_positions": True},
        {"fps": 60},
    ],
    ids=lambda options: ",".join(f"{k}={v}" for k, v in options.items()),
)
def test_options_change_the_conversion(tmp_path, options):
    motion = kinetra.read(SAMPLE)
    report = motion.to_gltf(tmp_path / "walk.glb", **options)
    document, binary = read_glb(tmp_path / "walk.glb")
    check_structure(document, binary, motion, options.get("skeleton_only", False))
    if "units" in options:
        assert report["source_units"] == options["units"]
    if "up" in options:
        assert document["asset"]["extras"]["sourceUpAxis"] == options["up"]
    source = motion.resample(fps=options["fps"]) if "fps" in options else motion
    if "fps" in options:
        assert report["frames"] == source.frame_count
        assert report["frame_time"] == pytest.approx(1 / options["fps"])
    check_poses(source, document, binary, "add" if options.get("add_positions") else "replace")


def test_gltf_has_its_bin_beside(tmp_path):
    motion = kinetra.read(SAMPLE)
    report = motion.to_gltf(os.fsencode(tmp_path / "a walk.gltf"))
    document = json.loads((tmp_path / "a walk.gltf").read_text(encoding="utf-8"))
    binary = (tmp_path / "a walk.bin").read_bytes()
    assert document["buffers"] == [{"byteLength": len(binary), "uri": "a%20walk.bin"}]
    assert report["bytes"] == len(binary) + (tmp_path / "a walk.gltf").stat().st_size
    check_structure(document, binary, motion)
    check_poses(motion, document, binary)


def test_refusals_leave_no_file(tmp_path):
    motion = kinetra.read(SAMPLE)
    with pytest.raises(OSError, match="cannot write"):
        motion.to_gltf(tmp_path / "missing" / "walk.glb")
    with pytest.raises(ValueError, match="must end in .glb or .gltf"):
        motion.to_gltf(tmp_path / "walk.obj")
    with pytest.raises(ValueError, match="unknown unit"):
        motion.to_gltf(tmp_path / "walk.glb", units="parsec")
    with pytest.raises(ValueError, match="fps"):
        motion.to_gltf(tmp_path / "walk.glb", fps=-1)
    assert list(tmp_path.iterdir()) == []


def _corpus_motions(files):
    for path in files:
        try:
            yield kinetra.read(path, tolerant=True)
        except kinetra.BvhError:
            continue  # files the tolerant dialect refuses


@pytest.mark.parametrize("path", bundled_corpus_files(), ids=lambda path: str(corpus_key(path)))
def test_bundled_corpus_exports_match_the_poses(tmp_path, path):
    for motion in _corpus_motions([path]):
        motion.to_gltf(tmp_path / "out.glb")
        document, binary = read_glb(tmp_path / "out.glb")
        check_structure(document, binary, motion)
        check_poses(motion, document, binary)


def test_extra_corpus_exports_match_the_poses(tmp_path):
    if not EXTRA_CORPUS.is_dir():
        pytest.skip(f"the extra corpus is not present ({EXTRA_CORPUS})")
    bundled = {corpus_key(path) for path in bundled_corpus_files()}
    files = sorted(path for path in EXTRA_CORPUS.rglob("*.bvh") if corpus_key(path) not in bundled)
    for motion in _corpus_motions(files):
        motion.to_gltf(tmp_path / "out.glb")
        document, binary = read_glb(tmp_path / "out.glb")
        check_structure(document, binary, motion)
        check_poses(motion, document, binary)
