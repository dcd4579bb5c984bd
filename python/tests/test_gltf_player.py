"""glTF files checked by the format's own tools under Node.js: the Khronos
glTF validator (tests/interchange/node/validate.mjs) and three.js's
GLTFLoader and AnimationMixer (joint_positions.mjs).

First the checkers themselves, on a small animated skeleton that three.js's
GLTFExporter writes (export_skeleton.mjs): three.js must play back the
positions it posed, and a plain forward kinematics of the file's nodes in
numpy and scipy must agree with both. Then Kinetra's own exports of every
example and corpus file, and the way back from a three.js file to BVH;
those skip themselves, saying so, while the tool has no `gltf` command or
its `convert` reads no glTF.

Kinetra's export is in glTF's metres with +Y up. The expected positions are
the Python module's own: `to_units("m")` from the guessed units and
`with_up_axis("y")` from the guessed up axis. Where the units' guess is
unknown the scale the export chose is not known here, and the positions
are compared after the best scale about the origin; where the up axis's
guess is unknown, after the best similarity (scale, rotation, translation).
"""
import json
import pathlib
import re
import shutil
import struct
import subprocess

import numpy as np
import pytest

import kinetra
from support import SOURCE, TOOL, SAMPLE, corpus_files

NODE_TOOLS = SOURCE / "tests" / "interchange" / "node"
NODE = shutil.which("node")
if NODE is None:
    pytest.skip("node is not installed (Node.js 18 or later; scripts/install-packages installs Debian's where "
                "none is): glTF files are not checked by the validator or three.js", allow_module_level=True)
if not all((NODE_TOOLS / "node_modules" / name / "package.json").is_file() for name in ("three", "gltf-validator")):
    pytest.skip("tests/interchange/node/node_modules lacks three or gltf-validator (bash "
                "scripts/install-node-packages installs them from the lockfile): glTF files are not checked",
                allow_module_level=True)

# The three.js skeleton's bones, their parents, and its clip's keyframe times.
THREE_BONES = {"Hips": None, "Spine": "Hips", "Head": "Spine", "LeftArm": "Spine", "Left Hand": "LeftArm"}
THREE_KEYFRAMES = [0.0, 0.25, 0.75, 1.0]


def run_node(script, *args):
    return subprocess.run([NODE, str(NODE_TOOLS / script), *map(str, args)], capture_output=True, text=True,
                          timeout=60)


def node_json(script, *args):
    run = run_node(script, *args)
    assert run.returncode == 0, run.stderr
    return json.loads(run.stdout)


def validate(*files):
    """The validator's reports, one per file, and its exit status."""
    run = run_node("validate.mjs", *files)
    reports = [json.loads(line) for line in run.stdout.splitlines()]
    assert len(reports) == len(files), run.stderr
    return reports, run.returncode


def three_joints(path, times):
    """joint_positions.mjs --list: per skin joint its node, name, parent,
    children and world positions (times, 3) as three.js plays the file."""
    joints = node_json("joint_positions.mjs", path, "--times", ",".join(repr(float(t)) for t in times), "--list")
    for joint in joints:
        joint["positions"] = np.array(joint["positions"], dtype=np.float64)
    return joints


def export_three_skeleton(path, skeleton_only=False):
    printed = node_json("export_skeleton.mjs", path, *(["--skeleton-only"] if skeleton_only else []))
    printed["positions"] = {name: np.array(p) for name, p in printed["positions"].items()}
    return printed


def size_of(positions):
    """The diagonal of the box around all the positions (..., 3)."""
    flat = np.asarray(positions).reshape(-1, 3)
    return float(np.linalg.norm(flat.max(axis=0) - flat.min(axis=0)))


# A glTF read here, for the forward kinematics and the .gltf form.

def read_glb(path):
    data = pathlib.Path(path).read_bytes()
    magic, version, length = struct.unpack_from("<4sII", data)
    assert (magic, version, length) == (b"glTF", 2, len(data))
    json_length, json_kind = struct.unpack_from("<I4s", data, 12)
    assert json_kind == b"JSON"
    document = json.loads(data[20:20 + json_length])
    binary = b""
    if 20 + json_length < len(data):
        bin_length, bin_kind = struct.unpack_from("<I4s", data, 20 + json_length)
        assert bin_kind == b"BIN\0"
        binary = data[28 + json_length:28 + json_length + bin_length]
    return document, binary


def accessor(document, binary, index):
    """A float accessor's elements, (count, components)."""
    acc = document["accessors"][index]
    assert acc["componentType"] == 5126, "only float accessors are read here"
    width = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4, "MAT4": 16}[acc["type"]]
    view = document["bufferViews"][acc["bufferView"]]
    start = view.get("byteOffset", 0) + acc.get("byteOffset", 0)
    stride = view.get("byteStride", 4 * width)
    rows = [np.frombuffer(binary, "<f4", width, start + i * stride) for i in range(acc["count"])]
    return np.array(rows, dtype=np.float64).reshape(acc["count"], width)


def numpy_world_positions(document, binary, times):
    """Every node's world position (times, 3) by node index: the first
    animation's samplers evaluated here (LINEAR rotations by scipy's Slerp,
    translations and scales by linear interpolation, times held at the
    ends) and the node tree composed as T * R * S."""
    from scipy.spatial.transform import Rotation, Slerp

    times = np.asarray(times, dtype=np.float64)
    nodes = document["nodes"]
    local = {}
    for index, node in enumerate(nodes):
        assert "matrix" not in node, "only TRS nodes are composed here"
        local[index] = {
            "translation": np.tile(node.get("translation", [0.0, 0.0, 0.0]), (len(times), 1)),
            "rotation": np.tile(node.get("rotation", [0.0, 0.0, 0.0, 1.0]), (len(times), 1)),
            "scale": np.tile(node.get("scale", [1.0, 1.0, 1.0]), (len(times), 1)),
        }
    animation = document["animations"][0]
    for channel in animation["channels"]:
        sampler = animation["samplers"][channel["sampler"]]
        assert sampler.get("interpolation", "LINEAR") == "LINEAR"
        keys = accessor(document, binary, sampler["input"])[:, 0]
        values = accessor(document, binary, sampler["output"])
        held = np.clip(times, keys[0], keys[-1])
        path = channel["target"]["path"]
        if path == "rotation":
            sampled = Slerp(keys, Rotation.from_quat(values))(held).as_quat() if len(keys) > 1 else \
                np.tile(values[0], (len(times), 1))
        else:
            sampled = np.stack([np.interp(held, keys, values[:, k]) for k in range(3)], axis=1)
        local[channel["target"]["node"]][path] = sampled

    def matrices(index):
        m = np.tile(np.eye(4), (len(times), 1, 1))
        m[:, :3, :3] = Rotation.from_quat(local[index]["rotation"]).as_matrix() * local[index]["scale"][:, None, :]
        m[:, :3, 3] = local[index]["translation"]
        return m

    world = {}

    def visit(index, parent):
        world[index] = parent @ matrices(index)
        for child in nodes[index].get("children", []):
            visit(child, world[index])

    scene = document["scenes"][document.get("scene", 0)]
    for root in scene["nodes"]:
        visit(root, np.tile(np.eye(4), (len(times), 1, 1)))
    return {index: m[:, :3, 3] for index, m in world.items()}


def split_glb(glb, folder, stem, bin_uri=None):
    """The GLB as a .gltf with its buffer in a .bin beside it; the JSON's
    buffer URI is `bin_uri` where given."""
    document, binary = read_glb(glb)
    (folder / (stem + ".bin")).write_bytes(binary)
    document["buffers"][0]["uri"] = bin_uri or stem + ".bin"
    gltf = folder / (stem + ".gltf")
    gltf.write_text(json.dumps(document))
    return gltf


# The checkers, on three.js's own export.

@pytest.fixture(scope="module", params=["skinned", "skeleton-only"])
def three_export(request, tmp_path_factory):
    path = tmp_path_factory.mktemp("three") / (request.param + ".glb")
    return path, export_three_skeleton(path, skeleton_only=request.param == "skeleton-only")


def test_the_validator_passes_three_js_export(three_export):
    path, _ = three_export
    (report,), status = validate(path)
    assert (report["errors"], report["warnings"], status) == (0, 0, 0), report["messages"]


def test_three_js_plays_back_the_positions_it_exported(three_export):
    path, printed = three_export
    assert printed["parents"] == THREE_BONES
    joints = three_joints(path, printed["times"])
    # Names as in the file, the tree as made (the skeleton alone has no skin:
    # then every node is listed, the same five here).
    assert sorted(j["name"] for j in joints) == sorted(THREE_BONES)
    by_node = {j["node"]: j["name"] for j in joints}
    assert {j["name"]: by_node.get(j["parent"]) for j in joints} == THREE_BONES
    for joint in joints:
        np.testing.assert_allclose(joint["positions"], printed["positions"][joint["name"]], rtol=0, atol=1e-6,
                                   err_msg=joint["name"])


# Keyframes, between them, out of order and beyond both ends.
PLAYBACK_TIMES = [0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0, 0.3, 1.5, -0.5, 0.6]


def test_three_js_agrees_with_a_forward_kinematics_of_the_files_nodes(three_export):
    pytest.importorskip("scipy.spatial.transform", reason="python3-scipy evaluates the file's rotations")
    path, _ = three_export
    document, binary = read_glb(path)
    expected = numpy_world_positions(document, binary, PLAYBACK_TIMES)
    for joint in three_joints(path, PLAYBACK_TIMES):
        np.testing.assert_allclose(joint["positions"], expected[joint["node"]], rtol=0, atol=1e-6,
                                   err_msg=joint["name"])


def test_a_gltf_with_its_bin_beside_it_is_read_as_its_glb(three_export, tmp_path):
    glb, printed = three_export
    gltf = split_glb(glb, tmp_path, "figure")
    (report,), status = validate(gltf)
    assert (report["errors"], report["warnings"], status) == (0, 0, 0), report["messages"]
    for joint in three_joints(gltf, printed["times"]):
        np.testing.assert_allclose(joint["positions"], printed["positions"][joint["name"]], rtol=0, atol=1e-6)


def test_the_validator_reads_a_gltfs_buffer_and_no_file_outside_its_folder(tmp_path):
    glb = tmp_path / "figure.glb"
    export_three_skeleton(glb)
    _, binary = read_glb(glb)
    inside = tmp_path / "inside"
    inside.mkdir()
    (tmp_path / "outside.bin").write_bytes(binary)
    short = split_glb(glb, inside, "short")
    (inside / "short.bin").write_bytes(binary[:100])
    cases = [  # file, the error's code and pointer
        (short, "BUFFER_BYTE_LENGTH_MISMATCH", "/buffers/0"),
        (split_glb(glb, inside, "missing", bin_uri="absent.bin"), "IO_ERROR", "/buffers/0/uri"),
        (split_glb(glb, inside, "climbing", bin_uri="../outside.bin"), "IO_ERROR", "/buffers/0/uri"),
        (split_glb(glb, inside, "absolute", bin_uri="file://" + str(tmp_path / "outside.bin")), "IO_ERROR",
         "/buffers/0/uri"),
    ]
    reports, status = validate(*[case[0] for case in cases])
    assert status == 1
    for (path, code, pointer), report in zip(cases, reports):
        assert report["errors"] >= 1, path
        assert (code, pointer) in {(m["code"], m["pointer"]) for m in report["messages"]}, report["messages"]


def test_broken_files_are_reported_not_played(tmp_path):
    glb = tmp_path / "figure.glb"
    export_three_skeleton(glb)
    data = glb.read_bytes()
    document, binary = read_glb(glb)
    del document["animations"]
    still = tmp_path / "still.gltf"
    (tmp_path / "still.bin").write_bytes(binary)
    document["buffers"][0]["uri"] = "still.bin"
    still.write_text(json.dumps(document))
    (tmp_path / "cut.glb").write_bytes(data[:len(data) // 2])
    (tmp_path / "text.glb").write_text("not a glTF file")
    # file, what the validator says (errors, or a failure to read it at
    # all), what joint_positions says
    cases = [
        ("cut.glb", "errors", "three.js cannot load it"),
        ("text.glb", "failure", "three.js cannot load it"),
        ("still.gltf", None, "no animation"),
    ]
    reports, status = validate(*[tmp_path / name for name, _, _ in cases])
    assert status == 2
    for (name, verdict, message), report in zip(cases, reports):
        if verdict == "failure":
            assert "could not detect glTF format" in report["failure"], report
        else:
            assert (report["errors"] > 0) == (verdict == "errors"), (name, report["messages"])
        run = run_node("joint_positions.mjs", tmp_path / name, "--times", "0")
        assert run.returncode == 2 and message in run.stderr and run.stdout == "", (name, run.stderr)
    run = run_node("validate.mjs", tmp_path / "nowhere.glb")
    assert run.returncode == 2 and "ENOENT" in json.loads(run.stdout)["failure"]


# Kinetra's exports: skipped, saying so, until the tool writes glTF.

def tool_help(*command):
    return subprocess.run([TOOL, *command, "--help"], capture_output=True, text=True).stdout


def tool_writes_gltf():
    return re.search(r"^\s+gltf\s", tool_help(), re.M) is not None


def tool_reads_gltf():
    # The tool's convert names glTF among what it reads once it reads it.
    return re.search(r"\b(glb|gltf)\b", tool_help("convert"), re.I) is not None


needs_gltf_export = pytest.mark.skipif(not tool_writes_gltf(),
                                       reason="kinetra-bvh has no gltf command yet: nothing of Kinetra's to check")
needs_gltf_import = pytest.mark.skipif(not tool_reads_gltf(),
                                       reason="kinetra-bvh convert reads no glTF yet: no way back to check")


def export_with_tool(source, target, *options):
    tolerant = ["--tolerant"] if "--tolerant" in tool_help("gltf") else []
    run = subprocess.run([TOOL, "gltf", *tolerant, str(source), "-o", str(target), *options], capture_output=True,
                         text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert target.is_file()


def expected_positions(motion, frames):
    """Kinetra's world positions at `frames` in glTF's metres and +Y up, and
    what is left to fit: nothing, the scale (units unknown) or a similarity
    (up axis unknown)."""
    units, up = motion.guess_units(), motion.guess_up_axis()
    if units != "unknown":
        motion = motion.to_units("m", source=units)
    if up != "unknown":
        motion = motion.with_up_axis("y", source=up)
    fit = "similarity" if up == "unknown" else "scale" if units == "unknown" else None
    return motion.world_positions(frames=frames, dtype=np.float64), fit


def pair_joints(skeleton, joints):
    """Kinetra's joints paired with the skin's joints through the tree:
    roots in order, then each joint's children in order. Checks that the
    hierarchy matches and the joints' names (not the end sites') are the
    file's; returns the skin entry of each Kinetra joint."""
    names, parents, end_sites = skeleton.names, list(skeleton.parents), list(skeleton.end_sites)
    by_node = {joint["node"]: joint for joint in joints}
    paired = [None] * len(names)

    def pair(kinetra_children, skin_children):
        assert len(kinetra_children) == len(skin_children), \
            ([names[i] for i in kinetra_children], [by_node[n]["name"] for n in skin_children])
        for index, node in zip(kinetra_children, skin_children):
            if not end_sites[index]:
                assert by_node[node]["name"] == names[index]
            paired[index] = by_node[node]
            pair([i for i, p in enumerate(parents) if p == index],
                 [n for n in by_node[node]["children"] if n in by_node])

    pair([i for i, p in enumerate(parents) if p < 0], [j["node"] for j in joints if j["parent"] not in by_node])
    return paired


def fitted(source, target, fit):
    """`source` (n, 3) moved onto `target` by the best scale about the
    origin, or the best scale, rotation and translation (Umeyama's least
    squares)."""
    if fit == "scale":
        return source * ((source * target).sum() / (source * source).sum())
    mu_s, mu_t = source.mean(axis=0), target.mean(axis=0)
    s, t = source - mu_s, target - mu_t
    u, d, vt = np.linalg.svd(t.T @ s / len(s))
    sign = np.eye(3)
    sign[2, 2] = np.sign(np.linalg.det(u @ vt)) or 1.0
    rotation = u @ sign @ vt
    scale = np.trace(np.diag(d) @ sign) / (s ** 2).sum(axis=1).mean()
    return (scale * (rotation @ s.T)).T + mu_t


def check_three_poses_as_kinetra(motion, glb):
    count = motion.frame_count
    frames = sorted({0, count // 2, count - 1})
    times = [frame * motion.frame_time for frame in frames]
    joints = three_joints(glb, times)
    paired = pair_joints(motion.skeleton, joints)
    seen = np.stack([joint["positions"] for joint in paired], axis=1)  # (frames, joints, 3)
    expected, fit = expected_positions(motion, frames)
    if fit:
        expected = fitted(expected.reshape(-1, 3), seen.reshape(-1, 3), fit).reshape(expected.shape)
    size = size_of(seen)
    error = np.abs(seen - expected).max()
    assert error <= 1e-5 * size, "three.js's joints are %.3g off Kinetra's (skeleton size %.3g)" % (error, size)


def examples_and_corpus():
    return sorted((SOURCE / "examples").glob("*.bvh")) + corpus_files()


def read_tolerant(path):
    try:
        return kinetra.read(path, tolerant=True)
    except kinetra.BvhError as error:
        pytest.skip("the tolerant dialect does not read it: %s" % error)


@needs_gltf_export
def test_every_example_and_corpus_export_is_valid(tmp_path):
    exported = []
    for index, path in enumerate(examples_and_corpus()):
        try:
            kinetra.read(path, tolerant=True)
        except kinetra.BvhError:
            continue
        target = tmp_path / ("%03d.glb" % index)
        export_with_tool(path, target)
        exported.append((path, target))
    assert exported
    reports, _ = validate(*[target for _, target in exported])
    failing = ["%s: %d errors, %d warnings: %s" % (path, r["errors"], r["warnings"], r["messages"][:3])
               for (path, _), r in zip(exported, reports) if r["errors"] or r["warnings"]]
    assert not failing, "\n".join(failing)


@needs_gltf_export
@pytest.mark.parametrize("path", examples_and_corpus(), ids=lambda path: str(path.relative_to(path.parents[1])))
def test_three_js_poses_kinetras_export_as_kinetra_does(path, tmp_path):
    motion = read_tolerant(path)
    glb = tmp_path / "export.glb"
    export_with_tool(path, glb)
    check_three_poses_as_kinetra(motion, glb)


@needs_gltf_export
@pytest.mark.parametrize("suffix, options", [(".glb", ["--skeleton-only"]), (".gltf", [])])
def test_the_skeleton_alone_and_the_gltf_form_validate_and_play(suffix, options, tmp_path):
    target = tmp_path / ("sample" + suffix)
    export_with_tool(SAMPLE, target, *options)
    (report,), status = validate(target)
    assert (report["errors"], report["warnings"], status) == (0, 0, 0), report["messages"]
    check_three_poses_as_kinetra(kinetra.read(SAMPLE), target)


@pytest.mark.skipif(not hasattr(kinetra.Motion, "to_gltf"), reason="kinetra.Motion has no to_gltf yet")
def test_the_python_export_validates_and_plays(tmp_path):
    motion = kinetra.read(SAMPLE)
    target = tmp_path / "sample.glb"
    motion.to_gltf(target)
    (report,), status = validate(target)
    assert (report["errors"], report["warnings"], status) == (0, 0, 0), report["messages"]
    check_three_poses_as_kinetra(motion, target)


# The way back: a file three.js writes, and Kinetra's own export, read to BVH.

def check_imported_poses(motion, printed, rename=lambda name: name):
    """The imported motion at 8 frames a second has a frame at each of the
    three.js skeleton's sampled times (0 to 1 s in eighths); its joints are
    the bones, under `rename` of their names."""
    names = motion.skeleton.names
    assert motion.frame_count == 9 and motion.frame_time == pytest.approx(0.125)
    frames = [round(t * 8) for t in printed["times"]]
    poses = motion.world_positions(frames=frames, dtype=np.float64)
    size = size_of(list(printed["positions"].values()))
    for bone, positions in printed["positions"].items():
        name = rename(bone)
        assert names.count(name) == 1, (name, names)
        parent = motion.skeleton.parents[names.index(name)]
        assert (names[parent] if parent >= 0 else None) == (rename(THREE_BONES[bone]) if THREE_BONES[bone] else None)
        error = np.abs(poses[:, names.index(name)] - positions).max()
        assert error <= 1e-5 * size, "%s is %.3g off three.js's" % (name, error)


@needs_gltf_import
def test_three_js_export_converts_to_bvh_with_its_poses(tmp_path):
    glb = tmp_path / "figure.glb"
    printed = export_three_skeleton(glb)
    bvh = tmp_path / "figure.bvh"
    # "Left Hand" is no BVH name: the writer's sanitising makes it one.
    run = subprocess.run([TOOL, "convert", str(glb), "-o", str(bvh), "--fps", "8", "--sanitize-names"],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    check_imported_poses(kinetra.read(bvh), printed, rename=lambda name: name.replace(" ", "_"))


@needs_gltf_import
def test_a_name_bvh_cannot_hold_is_refused_without_sanitising(tmp_path):
    glb = tmp_path / "figure.glb"
    export_three_skeleton(glb)
    bvh = tmp_path / "figure.bvh"
    run = subprocess.run([TOOL, "convert", str(glb), "-o", str(bvh)], capture_output=True, text=True)
    assert run.returncode != 0 and "Left Hand" in run.stderr and "--sanitize-names" in run.stderr, run.stderr
    assert not bvh.exists()


@needs_gltf_export
@needs_gltf_import
def test_bvh_to_glb_to_bvh_keeps_names_tree_frames_and_poses(tmp_path):
    motion = kinetra.read(SAMPLE)
    glb, back = tmp_path / "sample.glb", tmp_path / "back.bvh"
    export_with_tool(SAMPLE, glb)
    run = subprocess.run([TOOL, "convert", str(glb), "-o", str(back)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    again = kinetra.read(back)
    joints = [i for i, end in enumerate(motion.skeleton.end_sites) if not end]
    assert [again.skeleton.names[i] for i in joints] == [motion.skeleton.names[i] for i in joints]
    assert list(again.skeleton.parents) == list(motion.skeleton.parents)
    assert again.frame_count == motion.frame_count
    assert again.frame_time == pytest.approx(motion.frame_time, rel=1e-6)
    # The way back may keep glTF's metres or give the source's centimetres
    # back: either scale, nothing else.
    assert motion.guess_units() == "cm" and motion.guess_up_axis() == "y"
    metres = motion.to_units("m", source="cm").world_positions(dtype=np.float64)
    seen = again.world_positions(dtype=np.float64)
    scale = (metres * seen).sum() / (metres * metres).sum()
    assert scale == pytest.approx(1.0, rel=1e-5) or scale == pytest.approx(100.0, rel=1e-5), scale
    expected = metres * (1.0 if scale < 10 else 100.0)
    error, size = np.abs(seen - expected).max(), size_of(seen)
    assert error <= 1e-5 * size, "the way back is %.3g off (skeleton size %.3g)" % (error, size)


@pytest.mark.skipif(not hasattr(kinetra, "read_gltf"), reason="kinetra has no read_gltf yet")
def test_three_js_export_reads_in_python_with_its_poses(tmp_path):
    glb = tmp_path / "figure.glb"
    printed = export_three_skeleton(glb)
    check_imported_poses(kinetra.read_gltf(glb, fps=8), printed)
