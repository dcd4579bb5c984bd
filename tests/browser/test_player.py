"""The HTML player of `kinetra-bvh view`, opened in a real browser: Debian's
chromium, headless. Screenshots show the skeleton where the posed joints
project, in the bones' colours; the page logs nothing to its console.

The fixture has no rotations, so its world positions are the root's
translation plus the offsets down the chain, worked out here by hand.
"""
import base64
import html.parser
import json
import math
import os
import re
import shutil
import struct
import subprocess
import tempfile
import zlib

import pytest

CHROMIUM = shutil.which("chromium")
if CHROMIUM is None:
    pytest.skip("chromium is not installed (Debian's chromium; .ci/run installs it): "
                "the player is not tested in a browser", allow_module_level=True)
Image = pytest.importorskip("PIL.Image", reason="python3-pil is needed to read the screenshots")

TOOL = os.environ["KINETRA_TOOL"]
WIDTH, HEIGHT = 800, 600
BAR = 52  # the control bar under the canvas, in CSS pixels
BONE_COLOURS = {"centre": (0xF2, 0xC1, 0x4E), "left": (0x4E, 0xA1, 0xF2), "right": (0xF2, 0x60, 0x5A)}

# name, parent, offset; None for an end site's name
JOINTS = [
    ("Hips", -1, (0.0, 90.0, 0.0)),
    ("Chest", 0, (0.0, 30.0, 0.0)),
    ("Head", 1, (0.0, 25.0, 2.0)),
    (None, 2, (0.0, 15.0, 0.0)),
    ("LeftArm", 1, (20.0, 0.0, 0.0)),
    (None, 4, (25.0, -20.0, 0.0)),
    ("RightArm", 1, (-20.0, 0.0, 0.0)),
    (None, 6, (-25.0, -20.0, 0.0)),
    ("L_Leg", 0, (10.0, -5.0, 0.0)),
    (None, 8, (0.0, -80.0, 0.0)),
    ("R_Leg", 0, (-10.0, -5.0, 0.0)),
    (None, 10, (0.0, -80.0, 5.0)),
]
SIDES = ["centre", "centre", "centre", "centre", "left", "left", "right", "right", "left", "left", "right", "right"]
ROOT_PATH = [(0.0, 0.0, 0.0), (30.0, 2.0, -20.0), (60.0, 0.0, -40.0), (90.0, 2.0, -60.0)]
FRAME_TIME = 0.05


def fixture_text():
    lines = ["HIERARCHY"]

    def block(index, depth):
        name, _, offset = JOINTS[index]
        pad = "  " * depth
        head = ("ROOT " if depth == 0 else "JOINT ") + name if name else "End Site"
        lines.append(pad + head)
        lines.append(pad + "{")
        lines.append(pad + "  OFFSET %.4f %.4f %.4f" % offset)
        if index == 0:
            lines.append(pad + "  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation")
        elif name:
            lines.append(pad + "  CHANNELS 3 Zrotation Xrotation Yrotation")
        for child, (_, parent, _) in enumerate(JOINTS):
            if parent == index:
                block(child, depth + 1)
        lines.append(pad + "}")

    block(0, 0)
    channels = 6 + 3 * (sum(1 for name, _, _ in JOINTS if name) - 1)
    lines += ["MOTION", "Frames: %d" % len(ROOT_PATH), "Frame Time: %.6f" % FRAME_TIME]
    for x, y, z in ROOT_PATH:
        # The root's Y position channel replaces its OFFSET's 90.
        lines.append(" ".join("%.4f" % v for v in [x, 90.0 + y, z] + [0.0] * (channels - 3)))
    return "\n".join(lines) + "\n"


def world_positions(frame):
    positions = []
    for index, (_, parent, offset) in enumerate(JOINTS):
        if parent < 0:
            x, y, z = ROOT_PATH[frame]
            positions.append((x, 90.0 + y, z))
        else:
            positions.append(tuple(p + o for p, o in zip(positions[parent], offset)))
    return positions


def camera_projection():
    """The player's opening camera: fitted to all frames' joints, looking along
    -Z from a little above (pitch 0.2), vertical field of view 40 degrees."""
    every = [p for f in range(len(ROOT_PATH)) for p in world_positions(f)]
    low = [min(p[k] for p in every) for k in range(3)]
    high = [max(p[k] for p in every) for k in range(3)]
    target = [(a + b) / 2 for a, b in zip(low, high)]
    radius = math.dist(low, high) / 2
    fov = math.radians(40)
    distance = radius / math.sin(fov / 2) * 1.05
    pitch = 0.2
    eye = (target[0], target[1] + distance * math.sin(pitch), target[2] + distance * math.cos(pitch))
    forward = (0.0, -math.sin(pitch), -math.cos(pitch))
    right = (1.0, 0.0, 0.0)
    up = (0.0, math.cos(pitch), -math.sin(pitch))
    height = HEIGHT - BAR
    focal = height / 2 / math.tan(fov / 2)

    def project(p):
        d = [a - b for a, b in zip(p, eye)]
        depth = sum(a * b for a, b in zip(d, forward))
        across = sum(a * b for a, b in zip(d, right))
        upward = sum(a * b for a, b in zip(d, up))
        return (WIDTH / 2 + across * focal / depth, height / 2 - upward * focal / depth)

    return project


def browser_arguments(profile):
    arguments = [CHROMIUM, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--enable-logging=stderr", "--v=0", "--hide-scrollbars",
                 "--window-size=%d,%d" % (WIDTH, HEIGHT), "--virtual-time-budget=5000"]
    if os.geteuid() == 0:  # chromium's sandbox refuses to run as root
        arguments.append("--no-sandbox")
    return arguments


def open_page(url, *action):
    """Runs chromium on `url` with `action` (--screenshot=..., --dump-dom);
    returns its standard output and the console lines it logged."""
    with tempfile.TemporaryDirectory() as profile:
        run = subprocess.run(browser_arguments(profile) + list(action) + [url], capture_output=True,
                             text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    console = [line for line in run.stderr.splitlines() if ":CONSOLE" in line]
    return run.stdout, console


@pytest.fixture(scope="module")
def player(tmp_path_factory):
    folder = tmp_path_factory.mktemp("player")
    source = folder / "fixture.bvh"
    source.write_text(fixture_text())
    page = folder / "fixture.html"
    run = subprocess.run([TOOL, "view", str(source), "-o", str(page)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return page


def screenshot(page, frame, folder):
    image_path = folder / ("%s-frame%d.png" % (page.stem, frame))
    _, console = open_page(page.as_uri() + "#frame=%d" % frame, "--screenshot=" + str(image_path))
    assert console == [], "the page logged to its console:\n" + "\n".join(console)
    image = Image.open(image_path).convert("RGB")
    assert image.size == (WIDTH, HEIGHT)
    return image


def near_colour(pixel, colour, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def colour_near(image, point, colour, radius):
    x0, y0 = point
    for dy in range(-radius, radius + 1):
        for dx in range(-radius, radius + 1):
            x, y = int(round(x0 + dx)), int(round(y0 + dy))
            if 0 <= x < WIDTH and 0 <= y < HEIGHT - BAR and near_colour(image.getpixel((x, y)), colour):
                return True
    return False


@pytest.mark.parametrize("frame", [0, 3])
def test_skeleton_is_drawn_where_the_joints_project_in_the_bones_colours(player, frame, tmp_path):
    image = screenshot(player, frame, tmp_path)
    project = camera_projection()
    positions = world_positions(frame)
    points = [project(p) for p in positions]
    for index, point in enumerate(points):
        assert 0 < point[0] < WIDTH and 0 < point[1] < HEIGHT - BAR, "joint %d projects off the canvas" % index
        # A joint's dot sits where its bones meet: some bone colour is right beside it.
        assert any(colour_near(image, point, colour, 7) for colour in BONE_COLOURS.values()), \
            "no bone drawn near joint %d at %s in frame %d" % (index, point, frame)
    for index, (_, parent, _) in enumerate(JOINTS):
        if parent < 0:
            continue
        middle = [(a + b) / 2 for a, b in zip(points[parent], points[index])]
        assert colour_near(image, middle, BONE_COLOURS[SIDES[index]], 2), \
            "bone to joint %d is not drawn in its %s colour at %s" % (index, SIDES[index], middle)


def test_frames_differ_and_the_readout_names_the_frame(player, tmp_path):
    first, later = screenshot(player, 0, tmp_path), screenshot(player, 3, tmp_path)
    canvas = (0, 0, WIDTH, HEIGHT - BAR)
    assert list(first.crop(canvas).getdata()) != list(later.crop(canvas).getdata())

    class Readout(html.parser.HTMLParser):
        def __init__(self):
            super().__init__()
            self.inside, self.text = False, ""

        def handle_starttag(self, tag, attrs):
            self.inside = dict(attrs).get("id") == "readout"

        def handle_endtag(self, tag):
            self.inside = False

        def handle_data(self, data):
            if self.inside:
                self.text += data

    dom, console = open_page(player.as_uri() + "#frame=3", "--dump-dom")
    assert console == []
    readout = Readout()
    readout.feed(dom)
    assert readout.text == "frame 3 / 3 \u00b7 0.150 s"


def test_embedded_positions_unpack_to_the_pose_and_draw_the_same_unpacked(player, tmp_path):
    # Unpacked here as the page's format is stated: deflate, four byte planes,
    # each word XORed with the same coordinate's in the frame before.
    text = player.read_text(encoding="utf-8")
    found = re.search(r'<script type="application/json" id="kinetra-data">(.*?)</script>', text, re.S)
    data = json.loads(found.group(1))
    assert data["encoding"] == "deflate-xor-shuffle"
    planes = zlib.decompress(base64.b64decode(data["positions"]))
    count, stride = len(planes) // 4, len(data["joints"]) * 3
    words = [planes[i] | planes[count + i] << 8 | planes[2 * count + i] << 16 | planes[3 * count + i] << 24
             for i in range(count)]
    for i in range(stride, count):
        words[i] ^= words[i - stride]
    values = struct.unpack("<%df" % count, struct.pack("<%dI" % count, *words))
    assert count == len(ROOT_PATH) * stride
    for frame in range(len(ROOT_PATH)):
        for joint, expected in enumerate(world_positions(frame)):
            at = frame * stride + 3 * joint
            assert values[at:at + 3] == pytest.approx(expected, abs=1e-4), (frame, joint)

    # Builds without zlib embed the floats as they are: the same page so
    # packed draws the same pixels.
    data["encoding"] = "float32-le"
    data["positions"] = base64.b64encode(struct.pack("<%dI" % count, *words)).decode()
    plain = tmp_path / "plain.html"
    plain.write_text(text[:found.start(1)] + json.dumps(data).replace("</", "<\\/") + text[found.end(1):],
                     encoding="utf-8")
    packed_image, plain_image = screenshot(player, 3, tmp_path), screenshot(plain, 3, tmp_path)
    assert list(packed_image.getdata()) == list(plain_image.getdata())


def test_console_errors_are_seen():
    # The check above would pass on a browser that logged nothing at all.
    with tempfile.TemporaryDirectory() as folder:
        page = os.path.join(folder, "broken.html")
        with open(page, "w") as out:
            out.write("<!doctype html><script>console.error('seen'); null.x;</script>")
        _, console = open_page("file://" + page, "--dump-dom")
    assert any("seen" in line for line in console)
    assert any("Uncaught TypeError" in line for line in console)


def test_a_file_name_that_opens_a_script_leaves_the_player_playing(tmp_path):
    """After "<!--", a "<script" in the page's data would hold the data's
    element open past its end tag: the player's code would become data and
    the canvas stay blank."""
    source = tmp_path / "<!--<script>.bvh"
    source.write_text(fixture_text())
    page = tmp_path / "named.html"
    run = subprocess.run([TOOL, "view", str(source), "-o", str(page)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    image = screenshot(page, 0, tmp_path)
    project = camera_projection()
    for index, point in enumerate(project(p) for p in world_positions(0)):
        assert any(colour_near(image, point, colour, 7) for colour in BONE_COLOURS.values()), \
            "no bone drawn near joint %d" % index
