"""Motion._repr_html_ in a real browser (Debian's chromium, headless), as a
notebook's output cell holds it: the player plays inside its sandboxed
iframe, draws the skeleton in the bones' colours and logs nothing."""
import os
import shutil
import subprocess
import tempfile

import numpy as np
import pytest

import kinetra
from kinetra import _notebook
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


def screenshot(markup, folder):
    page = folder / "cell.html"
    page.write_text(f"<!doctype html><html><body style='margin: 0'>{markup}</body></html>", encoding="utf-8")
    image = folder / "cell.png"
    with tempfile.TemporaryDirectory() as profile:
        arguments = [CHROMIUM, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--user-data-dir=" + profile, "--enable-logging=stderr", "--v=0", "--hide-scrollbars",
                     f"--window-size={WIDTH},{HEIGHT}", "--virtual-time-budget=5000", "--screenshot=" + str(image)]
        if os.geteuid() == 0:  # chromium's sandbox refuses to run as root
            arguments.append("--no-sandbox")
        run = subprocess.run(arguments + [page.as_uri()], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    console = [line for line in run.stderr.splitlines() if ":CONSOLE" in line]
    assert console == [], "the page logged to its console:\n" + "\n".join(console)
    return np.asarray(Image.open(image).convert("RGB"), dtype=np.int16)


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
    # Headless chromium now and then takes its screenshot before the
    # iframe's page has drawn (about one time in five here, however long
    # the virtual time): a few tries, each with a clean console.
    for _ in range(5):
        inside = screenshot(markup, tmp_path)[:480]  # the iframe's height
        drawn = [int((np.abs(inside - np.array(colour)) <= 40).all(axis=2).sum()) for colour in BONE_COLOURS]
        if min(drawn) >= 20:
            break
    assert min(drawn) >= 20, f"pixels near the bone colours (centre, left, right): {drawn}"
