"""A glTF file playing in three.js in a real browser: Debian's chromium,
headless, opens page/player.html from a small HTTP server on 127.0.0.1 (ES
modules do not load from file: URLs), which serves the page, three.js from
node/node_modules and the files under test. The page plays the file at
`#time=S` with a camera fitted to the clip and reports the joints' world
positions and the camera's matrices; the screenshot must show the figure
where the joints and the middles of the bones project, and background far
from them.

First on the skinned skeleton three.js's GLTFExporter writes
(node/export_skeleton.mjs), whose positions three.js under Node.js printed;
then on Kinetra's export, skipped while the tool has no gltf command.
"""
import functools
import http.server
import json
import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import threading

import pytest

HERE = pathlib.Path(__file__).resolve().parent
NODE_TOOLS = HERE / "node"
CHROMIUM = shutil.which("chromium")
NODE = shutil.which("node")
if CHROMIUM is None:
    pytest.skip("chromium is not installed (Debian's chromium; .ci/run installs it): glTF files are not "
                "played in a browser", allow_module_level=True)
if NODE is None or not (NODE_TOOLS / "node_modules" / "three" / "package.json").is_file():
    pytest.skip("node or tests/interchange/node/node_modules is missing (bash scripts/install-node-packages "
                "installs three.js from the lockfile): glTF files are not played in a browser",
                allow_module_level=True)
np = pytest.importorskip("numpy", reason="python3-numpy projects the joints")
Image = pytest.importorskip("PIL.Image", reason="python3-pil is needed to read the screenshots")

TOOL = os.environ.get("KINETRA_TOOL")
WINDOW = (800, 600)
BACKGROUND = (0x20, 0x30, 0x40)
THREE_FIGURE = (0xF2, 0xC1, 0x4E)  # export_skeleton.mjs's material
SAMPLE = HERE.parents[1] / "examples" / "walk_sample.bvh"


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


@pytest.fixture(scope="module")
def server(tmp_path_factory):
    """The page, three.js and a folder `files/` for the files under test,
    served on 127.0.0.1 for this module's tests only."""
    root = tmp_path_factory.mktemp("served")
    (root / "page").symlink_to(HERE / "page", target_is_directory=True)
    (root / "node_modules").symlink_to(NODE_TOOLS / "node_modules", target_is_directory=True)
    (root / "files").mkdir()
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(QuietHandler, directory=str(root)))
    thread = threading.Thread(target=httpd.serve_forever, daemon=True)
    thread.start()
    yield root / "files", "http://127.0.0.1:%d/page/player.html" % httpd.server_address[1]
    httpd.shutdown()
    httpd.server_close()
    thread.join(timeout=10)


def open_page(url, *action):
    """chromium's standard output for `url` with `action` (--dump-dom,
    --screenshot=...); fails on anything the page logged but the software
    GL driver's performance notes."""
    with tempfile.TemporaryDirectory() as profile:
        arguments = [CHROMIUM, "--headless", "--disable-gpu", "--enable-unsafe-swiftshader", "--disable-quic",
                     "--no-first-run", "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--user-data-dir=" + profile, "--enable-logging=stderr", "--v=0",
                     "--hide-scrollbars", "--window-size=%d,%d" % WINDOW, "--virtual-time-budget=10000"]
        if os.geteuid() == 0:  # chromium's sandbox refuses to run as root
            arguments.append("--no-sandbox")
        run = subprocess.run(arguments + list(action) + [url], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    console = [line for line in run.stderr.splitlines() if ":CONSOLE" in line and "GL Driver Message" not in line]
    assert console == [], "the page logged to its console:\n" + "\n".join(console)
    return run.stdout


def played(server, glb, time, folder):
    """The page's report and screenshot for `glb` at `time` seconds."""
    files, page = server
    shutil.copy(glb, files / glb.name)
    url = "%s#file=../files/%s&time=%r" % (page, glb.name, float(time))
    found = re.search(r'<pre id="report">(.*?)</pre>', open_page(url, "--dump-dom"), re.S)
    assert found, "the page wrote no report"
    report = json.loads(found.group(1).replace("&quot;", '"').replace("&lt;", "<").replace("&gt;", ">")
                        .replace("&amp;", "&"))
    assert "error" not in report, report["error"]
    image_path = folder / ("%s-%g.png" % (glb.stem, time))
    open_page(url, "--screenshot=" + str(image_path))
    image = Image.open(image_path).convert("RGB")
    assert image.size == WINDOW
    return report, image


def projector(report):
    """World points to canvas pixels by the page's camera matrices (three.js
    keeps them column by column)."""
    projection = np.array(report["projection"]).reshape(4, 4).T
    view = np.array(report["view"]).reshape(4, 4).T
    width, height = report["width"], report["height"]

    def project(point):
        clip = projection @ view @ np.append(np.asarray(point, dtype=np.float64), 1.0)
        x, y = clip[:2] / clip[3]
        return ((x + 1) / 2 * width, (1 - y) / 2 * height)

    return project


def is_figure(pixel, colour):
    if colour is None:  # any colour clearly not the background's
        return max(abs(a - b) for a, b in zip(pixel, BACKGROUND)) > 40
    return all(abs(a - b) <= 40 for a, b in zip(pixel, colour))


def figure_near(image, report, point, colour, radius):
    x0, y0 = point
    for dy in range(-radius, radius + 1):
        for dx in range(-radius, radius + 1):
            x, y = int(round(x0 + dx)), int(round(y0 + dy))
            if 0 <= x < report["width"] and 0 <= y < report["height"] and is_figure(image.getpixel((x, y)), colour):
                return True
    return False


def check_figure(report, image, colour, parents):
    """The figure's pixels at every joint and at the middle of every bone
    (`parents`: joint index to parent index or None), background in the
    corners, none outside the canvas."""
    project = projector(report)
    joints = report["joints"]
    width, height = report["width"], report["height"]
    has_children = {parent for parent in parents.values() if parent is not None}
    for index, joint in enumerate(joints):
        point = project(joint["world"])
        assert np.allclose(point, joint["screen"], atol=1e-3), joint["name"]
        assert 0 < point[0] < width and 0 < point[1] < height, "%s projects off the canvas" % joint["name"]
        if index not in has_children and parents.get(index) is not None:
            # A bone that ends here tapers to a point, narrower than a pixel
            # at its very end: look a tenth of the bone back from it.
            start = np.array(joints[parents[index]]["world"])
            point = project(start + 0.9 * (np.array(joint["world"]) - start))
        assert figure_near(image, report, point, colour, 3), "no figure at %s, %s" % (joint["name"], point)
    for index, parent in parents.items():
        if parent is None:
            continue
        middle = project((np.array(joints[index]["world"]) + joints[parent]["world"]) / 2)
        assert figure_near(image, report, middle, colour, 2), \
            "no figure along the bone to %s at %s" % (joints[index]["name"], middle)
    for corner in [(1, 1), (width - 2, 1), (1, height - 2), (width - 2, height - 2)]:
        assert not is_figure(image.getpixel(corner), None), "figure in the corner %s" % (corner,)
    assert image.getpixel((WINDOW[0] - 2, WINDOW[1] - 2)) == BACKGROUND, "the page is larger than its canvas"


def figure_pixels(image, report):
    return [image.getpixel((x, y)) for y in range(report["height"]) for x in range(report["width"])]


@pytest.fixture(scope="module")
def three_figure(tmp_path_factory):
    path = tmp_path_factory.mktemp("three") / "figure.glb"
    run = subprocess.run([NODE, str(NODE_TOOLS / "export_skeleton.mjs"), str(path)], capture_output=True,
                         text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    return path, json.loads(run.stdout)


@pytest.mark.parametrize("time", [0.0, 0.5, 1.0])
def test_three_js_export_plays_in_the_browser_as_under_node(server, three_figure, time, tmp_path):
    glb, printed = three_figure
    report, image = played(server, glb, time, tmp_path)
    names = [joint["name"] for joint in report["joints"]]
    assert sorted(names) == sorted(printed["parents"])
    at = printed["times"].index(time)
    for joint in report["joints"]:
        assert np.allclose(joint["world"], printed["positions"][joint["name"]][at], atol=1e-6), joint["name"]
    parents = {i: (names.index(printed["parents"][name]) if printed["parents"][name] else None)
               for i, name in enumerate(names)}
    check_figure(report, image, THREE_FIGURE, parents)


def test_the_figure_moves_with_the_time(server, three_figure, tmp_path):
    glb, _ = three_figure
    first_report, first = played(server, glb, 0.0, tmp_path)
    last_report, last = played(server, glb, 1.0, tmp_path)
    assert first_report["projection"] == last_report["projection"] and first_report["view"] == last_report["view"]
    assert figure_pixels(first, first_report) != figure_pixels(last, last_report)


def tool_writes_gltf():
    if not TOOL:
        return False
    help_text = subprocess.run([TOOL, "--help"], capture_output=True, text=True).stdout
    return re.search(r"^\s+gltf\s", help_text, re.M) is not None


@pytest.mark.skipif(not tool_writes_gltf(), reason="kinetra-bvh has no gltf command yet: no export to play")
@pytest.mark.parametrize("time", [0.0, 1.0])
def test_kinetras_export_plays_in_the_browser(server, time, tmp_path):
    glb = tmp_path / "walk_sample.glb"
    run = subprocess.run([TOOL, "gltf", str(SAMPLE), "-o", str(glb)], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    report, image = played(server, glb, time, tmp_path)
    document_nodes = gltf_node_tree(glb)
    nodes = [joint["node"] for joint in report["joints"]]
    parents = {i: (nodes.index(document_nodes[node]) if document_nodes.get(node) in nodes else None)
               for i, node in enumerate(nodes)}
    check_figure(report, image, None, parents)


def gltf_node_tree(glb):
    """Each node's parent node in a GLB's JSON."""
    data = glb.read_bytes()
    length = int.from_bytes(data[12:16], "little")
    document = json.loads(data[20:20 + length])
    return {child: index for index, node in enumerate(document["nodes"]) for child in node.get("children", [])}
