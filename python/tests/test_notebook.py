"""Motion._repr_html_ and show: the tool's HTML player, in an iframe, for
the same figure as the tool's view command draws."""
import html
import re
import subprocess
import sys
import types

import numpy as np
import pytest

import kinetra
from kinetra import _notebook
from support import SAMPLE, TOOL, corpus_files

if not hasattr(kinetra._kinetra, "_player_page"):
    pytest.skip("kinetra is built without the tool, whose player the notebook view is", allow_module_level=True)


def tool_page(path, *options):
    return subprocess.run([TOOL, "view", "-o", "-", "--tolerant", *map(str, options), str(path)],
                          capture_output=True, check=True).stdout.decode("utf-8")


def inner_page(markup):
    found = re.fullmatch(r'<iframe srcdoc="([^"]*)" sandbox="allow-scripts" style="[^"]*"></iframe>'
                         r'(?:\n<p class="kinetra-player-note">([^<]*)</p>)?', markup)
    assert found, markup[:300]
    return html.unescape(found[1]), html.unescape(found[2] or "")


def test_the_inline_player_is_the_tools_page_of_the_file():
    # Small files, each shown whole; the tool stands each figure up as the
    # notebook does.
    files = [SAMPLE] + [p for p in corpus_files() if p.stat().st_size < 400_000][:8]
    ups = set()
    for path in files:
        motion = kinetra.read(path, tolerant=True)
        ups.add(motion.guess_up_axis())
        page, note = inner_page(motion._repr_html_())
        assert note == "", path
        assert page == tool_page(path), path
    assert len(ups) > 1, "the files should stand along more than one up axis"


def test_a_file_without_motion_shows_its_rest_pose(tmp_path):
    text = SAMPLE.read_text()
    still = tmp_path / "walk_sample.bvh"
    still.write_text(text[: text.index("MOTION")])
    page, _ = inner_page(kinetra.read(still)._repr_html_())
    assert page == tool_page(still)


def test_a_long_clip_is_thinned_to_the_budget_and_says_so(tmp_path):
    motion = kinetra.read(SAMPLE)
    long = motion[:]
    long.motion = np.tile(motion.motion, (400, 1))  # 2400 frames
    joints = len(motion.skeleton)
    limit = 300 * joints
    page, note = _notebook.player_page(long, limit=limit)
    assert note == "One frame in 8 shown (300 of 2400 frames, at 3.75004 fps) to keep the page small."
    # The page of the thinned clip, written as a file and viewed by the tool.
    thinned = tmp_path / "walk_sample.bvh"
    kinetra.write(thinned, long[::8])
    assert page == tool_page(thinned)
    # The default budget bounds the notebook's page whatever the length.
    longer = motion[:]
    longer.motion = np.tile(motion.motion, (20000, 1))  # 120000 frames
    markup = longer._repr_html_()
    shown, note = inner_page(markup)
    assert note.startswith("One frame in ")
    shown_frames = int(re.search(r"\((\d+) of 120000 frames", note)[1])
    assert shown_frames * joints <= _notebook.PLAYER_POSITION_LIMIT
    assert len(markup) < 20_000_000


def test_show_displays_the_player_with_ipython_and_returns_it_without(monkeypatch):
    motion = kinetra.read(SAMPLE)
    monkeypatch.setitem(sys.modules, "IPython", None)
    monkeypatch.setitem(sys.modules, "IPython.display", None)
    assert motion.show() == motion._repr_html_()
    shown = []
    display = types.ModuleType("IPython.display")
    display.HTML = lambda markup: ("HTML", markup)
    display.display = shown.append
    ipython = types.ModuleType("IPython")
    ipython.display = display
    monkeypatch.setitem(sys.modules, "IPython", ipython)
    monkeypatch.setitem(sys.modules, "IPython.display", display)
    assert motion.show() is None
    assert shown == [("HTML", motion._repr_html_())]
