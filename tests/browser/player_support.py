"""What the player's browser tests share: the fixture (a skeleton without
rotations, so its world positions are the root's translation plus the
offsets down the chain, worked out here by hand), the player's cameras
worked out from their stated rule, chromium run headless, and the pages'
embedded clips read back.
"""
import base64
import glob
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

try:
    import numpy
except ImportError:  # the corpus is then searched more slowly
    numpy = None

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


def fixture_text(root_path=ROOT_PATH, frame_time=FRAME_TIME, turn=lambda p: p):
    """The fixture's file; `turn` maps each Y-up offset and root position to
    the file's own axes."""
    lines = ["HIERARCHY"]

    def block(index, depth):
        name, _, offset = JOINTS[index]
        pad = "  " * depth
        head = ("ROOT " if depth == 0 else "JOINT ") + name if name else "End Site"
        lines.append(pad + head)
        lines.append(pad + "{")
        lines.append(pad + "  OFFSET %.4f %.4f %.4f" % tuple(turn(offset)))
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
    lines += ["MOTION", "Frames: %d" % len(root_path), "Frame Time: %.6f" % frame_time]
    for x, y, z in root_path:
        # The root's Y position channel replaces its OFFSET's 90.
        lines.append(" ".join("%.4f" % v for v in list(turn((x, 90.0 + y, z))) + [0.0] * (channels - 3)))
    return "\n".join(lines) + "\n"


def world_positions(frame, root_path=ROOT_PATH):
    positions = []
    for index, (_, parent, offset) in enumerate(JOINTS):
        if parent < 0:
            x, y, z = root_path[frame]
            positions.append((x, 90.0 + y, z))
        else:
            positions.append(tuple(p + o for p, o in zip(positions[parent], offset)))
    return positions


MEASURED = {}


def lead_joint(tree, path_of, extent):
    """The joint the camera follows: the root, or where the root stays put
    (its path's diagonal within 1% of the clip's extent) and has one child
    joint that moves, that child. `tree` holds (parent, end site) per joint,
    `path_of(j)` the diagonal of joint j's path."""
    children = [i for i, (parent, end_site) in enumerate(tree or []) if parent == 0 and not end_site]
    if len(children) == 1 and path_of(0) <= 0.01 * extent and path_of(children[0]) > 0.01 * extent:
        return children[0]
    return 0


def below(tree, lead, count):
    inside = [False] * count
    for i in range(count):
        inside[i] = i == lead or (tree is not None and tree[i][0] >= 0 and inside[tree[i][0]])
    return inside


def figure_measure(frames, tree=None):
    """A clip's followed joint, its figure's size (the largest half diagonal
    of one frame's joints from that joint down) and how far their middle
    lies above the joint on average."""
    key = (id(frames), id(tree))
    if key not in MEASURED:
        MEASURED[key] = ((frames, tree), measure_frames(frames, tree))
    return MEASURED[key][1]


def box(points):
    return [min(p[k] for p in points) for k in range(3)], [max(p[k] for p in points) for k in range(3)]


def measure_frames(frames, tree):
    count = len(frames[0])
    extent = math.dist(*box([p for joints in frames for p in joints]))
    lead = lead_joint(tree, lambda j: math.dist(*box([joints[j] for joints in frames])), extent)
    inside = below(tree, lead, count) if tree else [True] * count
    size, rise = 0.0, 0.0
    for joints in frames:
        low, high = box([p for p, keep in zip(joints, inside) if keep])
        size = max(size, math.dist(low, high) / 2)
        rise += (low[1] + high[1]) / 2 - joints[lead][1]
    return lead, size, rise / len(frames)


def frame_at(time, frame_time, frame_count):
    return min(max(0, math.floor(time / frame_time + 1e-6)), frame_count - 1)


def projection(clips, time=0.0, follow=True, pane=0, panes=1, pitch=0.2):
    """The player's camera over the clips of one pane (each clip a list of
    frames of joint positions, its frame time and optionally its tree, as
    page_clips gives them). Following: aimed at the first clip's followed
    joint at `time`, raised by its mean rise, at 1.3 times the clips'
    largest size; whole clip: at the middle of every frame's joints,
    at 1.05 times the half diagonal. The distance puts that size within the
    narrower half field of view; the vertical one is 40 degrees."""
    height = HEIGHT - BAR
    left, right = round(pane * WIDTH / panes), round((pane + 1) * WIDTH / panes)
    width = right - left
    fov = math.radians(40)
    half = min(fov / 2, math.atan(math.tan(fov / 2) * width / height))
    if follow:
        frames, frame_time, tree = (tuple(clips[0]) + (None,))[:3]
        lead, _, rise = figure_measure(frames, tree)
        root = frames[frame_at(time, frame_time, len(frames))][lead]
        target = (root[0], root[1] + rise, root[2])
        distance = max(figure_measure(c[0], (tuple(c) + (None,))[2])[1] for c in clips) * 1.3 / math.sin(half)
    else:
        low, high = whole_extent(clips)
        target = [(a + b) / 2 for a, b in zip(low, high)]
        distance = math.dist(low, high) / 2 * 1.05 / math.sin(half)
    eye = (target[0], target[1] + distance * math.sin(pitch), target[2] + distance * math.cos(pitch))
    forward = (0.0, -math.sin(pitch), -math.cos(pitch))
    right_axis = (1.0, 0.0, 0.0)
    up = (0.0, math.cos(pitch), -math.sin(pitch))
    focal = height / 2 / math.tan(fov / 2)

    def project(p):
        d = [a - b for a, b in zip(p, eye)]
        depth = sum(a * b for a, b in zip(d, forward))
        across = sum(a * b for a, b in zip(d, right_axis))
        upward = sum(a * b for a, b in zip(d, up))
        return (left + width / 2 + across * focal / depth, height / 2 - upward * focal / depth)

    return project


def whole_extent(clips):
    key = tuple(id(c[0]) for c in clips)
    if key not in MEASURED:
        every = [p for c in clips for joints in c[0] for p in joints]
        MEASURED[key] = (clips, ([min(p[k] for p in every) for k in range(3)],
                                 [max(p[k] for p in every) for k in range(3)]))
    return MEASURED[key][1]


def fixture_frames(root_path=ROOT_PATH):
    return [world_positions(f, root_path) for f in range(len(root_path))]


def camera_projection(frame=0, follow=True):
    """The player's opening camera on the fixture: following its root, looking
    along -Z from a little above (pitch 0.2)."""
    return projection([(fixture_frames(), FRAME_TIME)], frame * FRAME_TIME, follow)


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



REPOSITORY = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LONG_WALK = os.path.join(REPOSITORY, "tests", "data", "long_walk.bvh")
# A second clip for the fixture's skeleton: another path, another frame rate.
OTHER_PATH = [(60.0, 0.0, 20.0), (40.0, 1.0, 20.0), (20.0, 0.0, 20.0)]
OTHER_FRAME_TIME = 0.1


def make_page(folder, name, sources, *options):
    page = folder / name
    run = subprocess.run([TOOL, "view"] + [str(s) for s in sources] + ["-o", name] + list(options),
                         capture_output=True, text=True, cwd=folder)
    assert run.returncode == 0, run.stderr
    return page


def with_script(page, script, name):
    """A copy of the page with `script` run after the page's own, once it has loaded."""
    text = page.read_text(encoding="utf-8")
    at = text.rindex("</body>")
    copy = page.parent / name
    copy.write_text(text[:at] + "<script>addEventListener('load', () => setTimeout(() => {" + script + "}, 300));</script>\n" + text[at:],
                    encoding="utf-8")
    return copy


def press(key):
    return "dispatchEvent(new KeyboardEvent('keydown', {key: '%s'}));" % key


def page_clips(page):
    """Each embedded clip: its file name, frame time, sides and frames of joint positions."""
    text = page.read_text(encoding="utf-8")
    data = json.loads(re.search(r'<script type="application/json" id="kinetra-data">(.*?)</script>', text,
                                re.S).group(1))
    clips = []
    for clip in data["clips"]:
        planes = zlib.decompress(base64.b64decode(clip["positions"]))
        count, stride = len(planes) // 4, len(clip["joints"]) * 3
        if numpy is not None:
            words = numpy.frombuffer(planes, dtype=numpy.uint8).reshape(4, count).astype(numpy.uint32)
            words = words[0] | words[1] << 8 | words[2] << 16 | words[3] << 24
            words = numpy.bitwise_xor.accumulate(words.reshape(-1, stride), axis=0).reshape(-1).tolist()
        else:
            words = [planes[i] | planes[count + i] << 8 | planes[2 * count + i] << 16 | planes[3 * count + i] << 24
                     for i in range(count)]
            for i in range(stride, count):
                words[i] ^= words[i - stride]
        values = struct.unpack("<%df" % count, struct.pack("<%dI" % count, *words))
        points = [values[i:i + 3] for i in range(0, count, 3)]
        joints = len(clip["joints"])
        frames = [points[f * joints:(f + 1) * joints] for f in range(clip["frameCount"])]
        clips.append({"file": clip["file"], "frame_time": clip["frameTime"], "frames": frames,
                      "sides": [j["side"] for j in clip["joints"]], "parents": [j["parent"] for j in clip["joints"]],
                      "tree": [(j["parent"], j["endSite"]) for j in clip["joints"]]})
    return clips


JOINT_COLOUR = (0xD8, 0xDB, 0xE0)  # the first clip's joint markers


def drawn_at(image, points, radius=7, colours=tuple(BONE_COLOURS.values())):
    """The joints with none of `colours` (the bones') within `radius` pixels."""
    return [i for i, p in enumerate(points) if not any(colour_near(image, p, colour, radius) for colour in colours)]


def figure_colours():
    """Bones and markers: where fingers crowd, their markers hide their bones."""
    return tuple(BONE_COLOURS.values()) + (JOINT_COLOUR, (255, 255, 255))


def sides_drawn(image, points, clip, frame):
    """The share of the left and right bones longer than 20 pixels whose
    middle is drawn in their side's colour."""
    checked = hits = 0
    for index, parent in enumerate(clip["parents"]):
        side = clip["sides"][index]
        if parent < 0 or side == "centre" or math.dist(points[parent], points[index]) < 20:
            continue
        checked += 1
        middle = [(a + b) / 2 for a, b in zip(points[parent], points[index])]
        hits += colour_near(image, middle, BONE_COLOURS[side], 2)
    return checked, hits


def dom_attribute(dom, name):
    found = re.search(r'<body[^>]*\bdata-%s="([^"]*)"' % name, dom)
    return html.unescape(found.group(1)) if found else None



def as_clip(clip):
    """A page's clip as projection takes it."""
    return clip["frames"], clip["frame_time"], clip["tree"]


def travel(clip):
    """How far the followed joint gets from where it starts, over the figure's size."""
    frames, tree = clip["frames"], clip["tree"]
    if numpy is None:
        lead, size, _ = figure_measure(frames, tree)
        start = frames[0][lead]
        far = max(math.hypot(f[lead][0] - start[0], f[lead][2] - start[2]) for f in frames
                  if all(map(math.isfinite, f[lead])))
        return far / max(1e-9, size)
    every = numpy.array(frames, dtype=float)
    if every.shape[0] == 0:
        return 0.0

    def diagonal(points):  # points: (..., 3)
        flat = points.reshape(-1, 3)
        return float(numpy.linalg.norm(numpy.nanmax(flat, axis=0) - numpy.nanmin(flat, axis=0)))

    lead = lead_joint(tree, lambda j: diagonal(every[:, j]), diagonal(every))
    figure = every[:, below(tree, lead, every.shape[1])]
    size = numpy.nanmax(numpy.linalg.norm(numpy.nanmax(figure, axis=1) - numpy.nanmin(figure, axis=1), axis=1)) / 2
    far = numpy.nanmax(numpy.hypot(every[:, lead, 0] - every[0, lead, 0], every[:, lead, 2] - every[0, lead, 2]))
    return float(far / max(1e-9, size))


# The larger set that may sit beside the repository, as for the reader's tests.
EXTRA_CORPUS = os.environ.get("KINETRA_EXTRA_CORPUS") or os.path.join(REPOSITORY, "..", "shared", "corpus")


def corpus_files():
    folders = [os.path.join(REPOSITORY, "tests", "data", "corpus"), EXTRA_CORPUS]
    found = {}
    for folder in folders:  # a file in both sets once
        for f in glob.glob(os.path.join(folder, "**", "*.bvh"), recursive=True):
            found.setdefault(os.path.relpath(f, folder), f)
    return sorted(found.values())


def longest_travelling(folder):
    best = None
    for index, source in enumerate(corpus_files()):
        if numpy is None and os.path.getsize(source) > 2 * 2**20:
            continue  # unpacked in pure Python, large files take too long
        page = folder / ("corpus%d.html" % index)
        run = subprocess.run([TOOL, "view", "--tolerant", source, "-o", str(page)], capture_output=True, text=True)
        if run.returncode != 0:
            continue
        clip = page_clips(page)[0]
        page.unlink()
        if len(clip["frames"]) < 2:
            continue
        score = travel(clip)
        if best is None or score > best[0]:
            best = (score, source)
    return best

