"""Motion._repr_html_ in a real browser (Debian's chromium, headless), as a
notebook's output cell holds it: the player plays inside its sandboxed
iframe, draws the skeleton in the bones' colours and logs nothing."""
import io
import shutil

import numpy as np
import pytest

import kinetra
from kinetra import _notebook
from devtools_pipe import Browser
from support import SAMPLE

CHROMIUM = shutil.which("chromium")
if CHROMIUM is None:
    pytest.skip("chromium is not installed (Debian's chromium): the notebook player is not tested in a browser",
                allow_module_level=True)
Image = pytest.importorskip("PIL.Image", reason="python3-pil is needed to read the screenshots")
if not hasattr(kinetra._kinetra, "_player_page"):
    pytest.skip("kinetra is built without the tool, whose player the notebook view is", allow_module_level=True)

WIDTH, HEIGHT = 800, 600
# The player's bone colours: centre, left, right.
BONE_COLOURS = [(0xF2, 0xC1, 0x4E), (0x4E, 0xA1, 0xF2), (0xF2, 0x60, 0x5A)]


def drawn_colours(png):
    """Pixels near each bone colour within the iframe's height."""
    inside = np.asarray(Image.open(io.BytesIO(png)).convert("RGB"), dtype=np.int16)[:480]
    return [int((np.abs(inside - np.array(colour)) <= 40).all(axis=2).sum()) for colour in BONE_COLOURS]


@pytest.mark.parametrize("thinned", [False, True])
def test_the_inline_player_draws_the_skeleton_in_its_iframe(monkeypatch, tmp_path, thinned):
    motion = kinetra.read(SAMPLE)
    if thinned:
        # A small budget, so that the page stays small: 2400 frames shown as 60.
        monkeypatch.setattr(_notebook, "PLAYER_POSITION_LIMIT", 60 * len(motion.skeleton))
        long = motion[:]
        long.motion = np.tile(motion.motion, (400, 1))
        motion = long
    markup = motion._repr_html_()
    assert ("One frame in" in markup) == thinned
    page = tmp_path / "cell.html"
    page.write_text(f"<!doctype html><html><body style='margin: 0'>{markup}</body></html>", encoding="utf-8")
    # The player draws once it has inflated its positions, which takes real
    # time: screenshots until the skeleton shows, a minute at most.
    with Browser(CHROMIUM, page.as_uri(), WIDTH, HEIGHT) as browser:
        drawn, png = browser.wait_for(lambda png: min(drawn_colours(png)) >= 20)
    assert drawn, f"pixels near the bone colours (centre, left, right): {drawn_colours(png)}"
    assert browser.console() == [], "the page logged to its console:\n" + "\n".join(browser.console())
