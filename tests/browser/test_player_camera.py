"""The player's cameras in a real browser: the following camera keeps a
travelling figure at its size where the whole-clip view shrinks it, the
whole-clip key fits every frame, and a Z-up file stands up by the guess.
"""
from player_support import *  # noqa: F401,F403

def test_the_whole_clip_key_fits_every_frame_and_marks_the_root(player, tmp_path):
    page = with_script(player, press("c"), "whole.html")
    image = screenshot(page, 3, tmp_path)
    project = camera_projection(3, follow=False)
    points = [project(p) for p in world_positions(3)]
    assert drawn_at(image, points) == []
    # Fitted to all frames, frame 3's root is off to the right of the middle,
    # where the following camera keeps it.
    assert points[0][0] > WIDTH / 2 + 20
    assert camera_projection(3)(world_positions(3)[0])[0] == pytest.approx(WIDTH / 2)
    assert colour_near(image, points[0], (255, 255, 255), 1), "the root is not marked"

def test_a_z_up_file_stands_up_by_the_guess(tmp_path):
    z_up = tmp_path / "z_up.bvh"
    z_up.write_text(fixture_text(turn=lambda p: (p[0], -p[2], p[1])))
    head, feet = 3, (9, 11)  # the head's end site, the legs' end sites
    for options, standing in [((), True), (("--up", "y"), False)]:
        page = make_page(tmp_path, "z_up.html", [z_up], *options)
        clip = page_clips(page)[0]
        project = projection([as_clip(clip)], 0.0)
        points = [project(p) for p in clip["frames"][0]]
        if standing:
            # Stood up, the figure is the Y-up fixture again.
            for got, expected in zip(clip["frames"][0], world_positions(0)):
                assert got == pytest.approx(expected, abs=1e-3)
            image = screenshot(page, 0, tmp_path)
            assert drawn_at(image, points) == []
            assert all(points[head][1] < points[f][1] - 100 for f in feet), points
        else:
            assert all(abs(clip["frames"][0][head][1] - clip["frames"][0][f][1]) < 10 for f in feet)

@pytest.mark.parametrize("which", ["corpus", "long_walk"])
def test_the_following_camera_keeps_a_travelling_figure_at_its_size(which, tmp_path):
    if which == "corpus":
        if not corpus_files():
            pytest.skip("no corpus of BVH files (tests/data/corpus or the shared corpus)")
        score, source = longest_travelling(tmp_path)
        print("the longest-travelling corpus file: %s, %.1f figure sizes" % (os.path.relpath(source), score))
    else:
        source = LONG_WALK
    page = make_page(tmp_path, "travel.html", [source], "--tolerant")
    clip = page_clips(page)[0]
    frames, frame_time = clip["frames"], clip["frame_time"]
    assert travel(clip) > 3, "%s travels only %.1f figure sizes" % (source, travel(clip))
    # The figure's height on the canvas, every frame, under the following
    # camera: steady, whatever the travel; the whole-clip view makes it small.
    # The figure is the followed joint and all below it (not a reference
    # root left at the origin).
    lead = figure_measure(frames, clip["tree"])[0]
    inside = below(clip["tree"], lead, len(frames[0]))
    canvas = HEIGHT - BAR
    heights, whole_heights = [], []
    for frame, joints in enumerate(frames):
        for follow, into in [(True, heights), (False, whole_heights)]:
            project = projection([as_clip(clip)], frame * frame_time, follow)
            ys = [project(p)[1] for p, keep in zip(joints, inside) if keep and all(map(math.isfinite, p))]
            into.append(max(ys) - min(ys))
    assert 0.25 * canvas < min(heights) and max(heights) < 0.95 * canvas, (min(heights), max(heights))
    assert max(whole_heights) < 0.6 * min(heights)
    for frame in [0, len(frames) // 2, len(frames) - 1]:
        image = screenshot(page, frame, tmp_path)
        project = projection([as_clip(clip)], frame * frame_time)
        points = [project(p) for p, keep in zip(frames[frame], inside) if keep and all(map(math.isfinite, p))]
        assert all(0 < x < WIDTH and 0 < y < canvas for x, y in points), frame
        missing = drawn_at(image, points, colours=figure_colours())
        assert len(missing) <= len(points) // 20, "frame %d: joints %s not drawn" % (frame, missing)


def test_a_z_up_corpus_walk_stands_up_by_the_guess(tmp_path):
    source = os.path.join(EXTRA_CORPUS, "makehuman", "zombieWalk1.bvh")
    if not os.path.exists(source):
        pytest.skip("the Z-up walk makehuman/zombieWalk1.bvh of the corpus beside the repository is not there")
    page = make_page(tmp_path, "zombie.html", [source], "--tolerant")
    text = page.read_text(encoding="utf-8")
    labels = [j["label"] for j in json.loads(re.search(r'id="kinetra-data">(.*?)</script>', text, re.S).group(1))
              ["clips"][0]["joints"]]
    head = next(i for i, name in enumerate(labels) if "head" in name.lower())
    feet = [i for i, name in enumerate(labels) if "foot" in name.lower()]
    assert feet, labels
    clip = page_clips(page)[0]
    frames, frame_time = clip["frames"], clip["frame_time"]
    for frame in [0, len(frames) // 2]:
        project = projection([as_clip(clip)], frame * frame_time)
        points = [project(p) for p in frames[frame]]
        assert all(points[head][1] < points[f][1] for f in feet), (frame, points[head], [points[f] for f in feet])
        image = screenshot(page, frame, tmp_path)
        missing = drawn_at(image, points, colours=figure_colours())
        assert len(missing) <= len(points) // 20, "frame %d: joints %s not drawn" % (frame, missing)
        # The MakeHuman names' _L/_R suffixes colour the sides.
        checked, hits = sides_drawn(image, points, clip, frame)
        assert checked >= 8 and hits >= 0.8 * checked, (checked, hits)


@pytest.mark.parametrize("trail", [True, False])
def test_the_root_trail_lies_faintly_on_the_ground_until_its_key(player, trail, tmp_path):
    page = player if trail else with_script(player, press("t"), "no_trail.html")
    image = screenshot(page, 0, tmp_path)
    project = camera_projection(0)
    # The first clip's trail: white at 30% over the background.
    faint = tuple(round(0.3 * 255 + 0.7 * c) for c in (0x1D, 0x20, 0x26))
    for a, b in zip(ROOT_PATH[1:], ROOT_PATH[2:]):
        middle = project(((a[0] + b[0]) / 2, 0.0, (a[2] + b[2]) / 2))  # on the ground, Y = 0
        seen = any(near_colour(image.getpixel((round(middle[0]) + dx, round(middle[1]) + dy)), faint, 15)
                   for dx in (-1, 0, 1) for dy in (-1, 0, 1))
        assert seen == trail, (middle, image.getpixel((round(middle[0]), round(middle[1]))))
