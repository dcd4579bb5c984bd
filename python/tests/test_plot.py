"""Motion.plot: the sheet drawn with matplotlib, checked against the posed
positions, and its clear error where matplotlib is missing."""
import html.parser
import json
import os
import subprocess
import sys

import numpy
import pytest

import kinetra
import support

SOURCE_DIR = os.environ.get("KINETRA_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
SAMPLE = os.path.join(SOURCE_DIR, "examples", "walk_sample.bvh")
PLANES = {"front": lambda p: (p[0], p[1]), "side": lambda p: (-p[2], p[1]), "top": lambda p: (p[0], -p[2])}


@pytest.fixture(scope="module")
def pyplot():
    matplotlib = pytest.importorskip("matplotlib", reason="python3-matplotlib is not installed: Motion.plot "
                                                          "is not drawn")
    matplotlib.use("Agg")
    import matplotlib.pyplot
    return matplotlib.pyplot


def bones_of(axes):
    return {line.get_gid(): line for line in axes.get_lines() if (line.get_gid() or "").startswith("bone-")}


@pytest.mark.parametrize("frame, views", [(0, ("front", "side", "top")), (4, ("top",)), (2, "side,front")])
def test_each_panel_draws_every_bone_between_the_posed_joints(pyplot, frame, views):
    motion = kinetra.read(SAMPLE)
    figure = motion.plot(frame=frame, views=views)
    names = views.split(",") if isinstance(views, str) else list(views)
    assert [axes.get_title() for axes in figure.axes] == names
    positions = numpy.asarray(motion.world_positions(frames=[frame]))[0]
    parents = list(motion.skeleton.parents)
    spans = set()
    for axes, view in zip(figure.axes, names):
        bones = bones_of(axes)
        assert sorted(bones) == sorted("bone-%d" % j for j, p in enumerate(parents) if p >= 0)
        for gid, line in bones.items():
            joint = int(gid.split("-")[1])
            xs, ys = line.get_data()
            expected = [PLANES[view](positions[parents[joint]]), PLANES[view](positions[joint])]
            numpy.testing.assert_allclose(list(zip(xs, ys)), expected, rtol=0, atol=1e-4)
        spans.add(round(axes.get_xlim()[1] - axes.get_xlim()[0], 6))
        spans.add(round(axes.get_ylim()[1] - axes.get_ylim()[0], 6))
    assert len(spans) == 1, "the panels are not drawn at one scale"
    if getattr(motion, "path", None):
        assert "walk_sample.bvh" in figure._suptitle.get_text()
    assert "frame %d" % frame in figure._suptitle.get_text()
    pyplot.close(figure)


def test_draws_into_given_axes_and_rejects_what_does_not_fit(pyplot):
    motion = kinetra.read(SAMPLE)
    figure, axes = pyplot.subplots(1, 2)
    assert motion.plot(ax=axes, views=("front", "top")) is figure
    assert all(bones_of(a) for a in axes)
    with pytest.raises(ValueError, match="one Axes per view"):
        motion.plot(ax=axes[0], views=("front", "top"))
    with pytest.raises(ValueError, match="unknown view 'back'"):
        motion.plot(views=("front", "back"))
    with pytest.raises(IndexError):
        motion.plot(frame=6)
    pyplot.close("all")


def test_missing_matplotlib_gives_a_clear_import_error():
    # matplotlib made unimportable in a fresh interpreter.
    code = ("import sys; sys.modules['matplotlib'] = None; sys.modules['matplotlib.pyplot'] = None\n"
            "import kinetra\n"
            "try:\n"
            "    kinetra.read(%r).plot()\n"
            "except ImportError as e:\n"
            "    print(e)\n" % SAMPLE)
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=os.environ)
    assert run.returncode == 0, run.stderr
    assert "needs matplotlib" in run.stdout and "python3-matplotlib" in run.stdout


class PlayerData(html.parser.HTMLParser):
    """The JSON of the tool's HTML player page: the script kinetra-data."""

    def __init__(self):
        super().__init__()
        self.inside, self.text = False, []

    def handle_starttag(self, tag, attrs):
        self.inside = tag == "script" and dict(attrs).get("id") == "kinetra-data"

    def handle_endtag(self, tag):
        self.inside = False

    def handle_data(self, data):
        if self.inside:
            self.text.append(data)


def test_bones_take_the_sides_the_tool_draws_for_every_corpus_file():
    from kinetra._plot import body_sides

    if not os.path.exists(support.TOOL):
        pytest.skip("the tool is not built: no player page to compare with")
    files = support.bundled_corpus_files() + [support.SOURCE / "tests" / "data" / "long_walk.bvh"]
    page = PlayerData()
    page.feed(support.tool_output("view", "--tolerant", *files, "-o", "-"))
    clips = json.loads("".join(page.text))["clips"]
    assert len(clips) == len(files)
    sided = set()
    for path, clip in zip(files, clips):
        skeleton = kinetra.read(path, tolerant=True).skeleton
        joints = clip["joints"]
        assert list(skeleton.labels) == [j["label"] for j in joints], path
        sides = body_sides(skeleton.labels, [int(p) for p in skeleton.parents], [bool(e) for e in skeleton.end_sites])
        assert sides == [j["side"] for j in joints], path
        sided.update(sides)
    assert sided == {"left", "right", "centre"}
