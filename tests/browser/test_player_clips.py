"""The player's clips and controls in a real browser: several clips on one
timeline, overlaid and side by side; the address that opens and follows the
place; the key that saves the view; the sides of ASF's names.
"""
from player_support import *  # noqa: F401,F403


@pytest.mark.parametrize("layout", ["overlaid", "side by side"])
def test_two_clips_at_a_time_are_each_at_their_own_projected_joints(two_clips, layout, tmp_path):
    time = 0.15  # frame 3 of the first clip, frame 1 of the second
    page = two_clips
    if layout == "side by side":
        page = with_script(two_clips, "document.getElementById('layout').click();", "side.html")
    image_path = tmp_path / "two.png"
    _, console = open_page(page.as_uri() + "#time=%g" % time, "--screenshot=" + str(image_path))
    assert console == [], "\n".join(console)
    image = Image.open(image_path).convert("RGB")
    first = (fixture_frames(), FRAME_TIME)
    second = (fixture_frames(OTHER_PATH), OTHER_FRAME_TIME)
    if layout == "overlaid":
        projects = [projection([first, second], time)] * 2
    else:
        projects = [projection([first], time, pane=0, panes=2), projection([second], time, pane=1, panes=2)]
    for index, ((frames, frame_time), project) in enumerate(zip([first, second], projects)):
        points = [project(p) for p in frames[frame_at(time, frame_time, len(frames))]]
        low, high = (index * WIDTH / 2, (index + 1) * WIDTH / 2) if layout == "side by side" else (0, WIDTH)
        assert all(low < x < high and 0 < y < HEIGHT - BAR for x, y in points), (index, points)
        assert drawn_at(image, points) == [], "clip %d at %s" % (index, layout)
    dom, console = open_page(page.as_uri() + "#time=%g" % time, "--dump-dom")
    assert console == []
    assert re.search(r'id="readout">frame 3 / 4 \u00b7 0.150 s<', dom)


@pytest.mark.parametrize("hash, script, address, readout", [
    ("#time=0.15", "", "#frame=3&time=0.150", "frame 3 / 3 \u00b7 0.150 s"),
    ("#time=0.07", "", "#frame=1&time=0.070", "frame 1 / 3 \u00b7 0.070 s"),
    ("#frame=2", "", "#frame=2&time=0.100", "frame 2 / 3 \u00b7 0.100 s"),
    ("#frame=9", "", "#frame=3&time=0.150", "frame 3 / 3 \u00b7 0.150 s"),
    ("#frame=1", press("ArrowRight"), "#frame=2&time=0.100", "frame 2 / 3 \u00b7 0.100 s"),
    ("#frame=1", "document.getElementById('back').click();", "#frame=0&time=0.000", "frame 0 / 3 \u00b7 0.000 s"),
    # The page wrote "#frame=3&time=0.150"; the frame changed by hand wins.
    ("#time=0.15", "setTimeout(() => { location.hash = '#frame=1&time=0.150'; }, 200);", "#frame=1&time=0.050",
     "frame 1 / 3 \u00b7 0.050 s"),
])
def test_the_address_opens_and_follows_the_place(player, tmp_path, hash, script, address, readout):
    record = "setTimeout(() => { document.body.dataset.address = location.hash; }, 1000);"
    page = with_script(player, script + record, "address.html")
    dom, console = open_page(page.as_uri() + hash, "--dump-dom")
    assert console == []
    assert dom_attribute(dom, "address") == address
    assert re.search(r'id="readout">%s<' % re.escape(readout), dom)


def test_the_save_key_downloads_the_view_as_png(player, tmp_path):
    script = """
      HTMLAnchorElement.prototype.click = function () {
        fetch(this.href).then(r => r.arrayBuffer()).then(bytes => {
          const head = [...new Uint8Array(bytes.slice(0, 8))].join(",");
          document.body.dataset.saved = this.download + " " + head + " " + bytes.byteLength;
        });
      };
      setTimeout(() => { %s }, 300);""" % press("p")
    dom, console = open_page(with_script(player, script, "save.html").as_uri() + "#frame=2", "--dump-dom")
    assert console == []
    saved = dom_attribute(dom, "saved")
    assert saved is not None, "nothing was saved"
    name, head, size = saved.split(" ")
    assert name == "fixture-frame2.png"
    assert head == "137,80,78,71,13,10,26,10"  # the PNG signature
    assert int(size) > 1000



def test_asf_names_colour_their_sides(tmp_path):
    source = tmp_path / "asf.bvh"
    source.write_text(fixture_text().replace("L_Leg", "lfemur").replace("R_Leg", "rfemur")
                      .replace("LeftArm", "lhumerus").replace("RightArm", "rhumerus")
                      .replace("Chest", "lowerback"))
    page = make_page(tmp_path, "asf.html", [source])
    assert page_clips(page)[0]["sides"] == SIDES
    image = screenshot(page, 0, tmp_path)
    points = [camera_projection(0)(p) for p in world_positions(0)]
    for index, (_, parent, _) in enumerate(JOINTS):
        if parent >= 0:
            middle = [(a + b) / 2 for a, b in zip(points[parent], points[index])]
            assert colour_near(image, middle, BONE_COLOURS[SIDES[index]], 2), index



def test_a_walk_and_its_mirror_side_by_side(tmp_path):
    """The README's picture: the sample walk and its mirrored edit, each in its
    pane at its joints. With KINETRA_README_SCREENSHOT set to a PNG's path,
    the screenshot is written there (scripts/player-picture does)."""
    mirror = subprocess.run([TOOL, "convert", os.path.join(REPOSITORY, "examples", "walk_sample.bvh"), "--mirror",
                             "-o", str(tmp_path / "walk_mirrored.bvh")], capture_output=True, text=True)
    assert mirror.returncode == 0, mirror.stderr
    shutil.copy(os.path.join(REPOSITORY, "examples", "walk_sample.bvh"), tmp_path / "walk_sample.bvh")
    page = make_page(tmp_path, "walks.html", ["walk_sample.bvh", "walk_mirrored.bvh"])
    page = with_script(page, press("s"), "walks_side.html")
    time = 0.1
    image_path = tmp_path / "walks.png"
    _, console = open_page(page.as_uri() + "#time=%g" % time, "--screenshot=" + str(image_path))
    assert console == [], "\n".join(console)
    image = Image.open(image_path).convert("RGB")
    clips = page_clips(page)
    assert [c["file"] for c in clips] == ["walk_sample.bvh", "walk_mirrored.bvh"]
    for index, clip in enumerate(clips):
        frames, frame_time = clip["frames"], clip["frame_time"]
        project = projection([as_clip(clip)], time, pane=index, panes=2)
        points = [project(p) for p in frames[frame_at(time, frame_time, len(frames))]]
        assert all(index * WIDTH / 2 < x < (index + 1) * WIDTH / 2 for x, _ in points), index
        assert drawn_at(image, points) == [], "clip %d" % index
    target = os.environ.get("KINETRA_README_SCREENSHOT")
    if target:
        image.quantize(colors=64, method=Image.Quantize.FASTOCTREE).save(target, optimize=True)

