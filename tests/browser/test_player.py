"""The HTML player of `kinetra-bvh view`, opened in a real browser: Debian's
chromium, headless. Screenshots show the skeleton where the posed joints
project under the player's cameras (worked out here from the camera's stated
rule), in the bones' colours; the page logs nothing to its console.

The fixture has no rotations, so its world positions are the root's
translation plus the offsets down the chain, worked out here by hand.
"""
from player_support import *  # noqa: F401,F403


@pytest.mark.parametrize("frame", [0, 3])
def test_skeleton_is_drawn_where_the_joints_project_in_the_bones_colours(player, frame, tmp_path):
    image = screenshot(player, frame, tmp_path)
    project = camera_projection(frame)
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
    data = json.loads(found.group(1))["clips"][0]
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
    plain.write_text(text[:found.start(1)] + json.dumps({"clips": [data]}).replace("</", "<\\/") +
                     text[found.end(1):],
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

