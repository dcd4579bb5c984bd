"""What the Python tests share: where the sources, the tool and the corpus are."""
import os
import pathlib
import subprocess

import pytest

SOURCE = pathlib.Path(os.environ.get("KINETRA_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
TOOL = os.environ.get("KINETRA_TOOL", str(SOURCE / "build" / "dev" / "tool" / "kinetra-bvh"))
SAMPLE = SOURCE / "examples" / "walk_sample.bvh"
CORPUS = SOURCE.parent / "shared" / "corpus"


def corpus_files():
    if not CORPUS.is_dir():
        if os.environ.get("KINETRA_SKIP_CORPUS"):
            pytest.skip("corpus folder missing")
        pytest.fail(f"the corpus folder {CORPUS} is missing (set KINETRA_SKIP_CORPUS=1 to skip)")
    return sorted(CORPUS.rglob("*.bvh"))


def tool_output(*args):
    """The tool's standard output for a run that succeeds."""
    return subprocess.run([TOOL, *map(str, args)], capture_output=True, check=True, text=True).stdout


def two_roots(path):
    """Writes the sample with its skeleton twice, the second root named
    'Hips2', as a file of two ROOT blocks; returns the path."""
    text = SAMPLE.read_text()
    hierarchy_end = text.index("MOTION")
    tree = text[len("HIERARCHY\n"):hierarchy_end]
    header, frames = text[hierarchy_end:].split("Frame Time:")
    time_line, *rows = frames.strip("\n").split("\n")
    doubled = [f"{row} {row}" for row in rows]
    path.write_text("HIERARCHY\n" + tree + tree.replace("ROOT Hips", "ROOT Hips2", 1) + header + "Frame Time:" +
                    time_line + "\n" + "\n".join(doubled) + "\n")
    return path
