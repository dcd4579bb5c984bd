"""What the Python tests share: where the sources, the tool and the corpus are."""
import os
import pathlib
import subprocess


SOURCE = pathlib.Path(os.environ.get("KINETRA_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
TOOL = os.environ.get("KINETRA_TOOL", str(SOURCE / "build" / "dev" / "tool" / "kinetra-bvh"))
SAMPLE = SOURCE / "examples" / "walk_sample.bvh"
# The real files the repository carries, and the extra set that may sit
# beside the repository.
BUNDLED_CORPUS = SOURCE / "tests" / "data" / "corpus"
EXTRA_CORPUS = pathlib.Path(os.environ.get("KINETRA_EXTRA_CORPUS", SOURCE.parent / "shared" / "corpus"))


def bundled_corpus_files():
    files = sorted(BUNDLED_CORPUS.rglob("*.bvh"))
    assert files, f"no corpus files under {BUNDLED_CORPUS}"
    return files


def corpus_key(path):
    """A corpus file's path under its corpus folder: bvhio/example.bvh."""
    path = pathlib.Path(path)
    return path.relative_to(BUNDLED_CORPUS if path.is_relative_to(BUNDLED_CORPUS) else EXTRA_CORPUS)


def corpus_files():
    """The bundled corpus files, and the extra set's files not bundled, by key."""
    files = {corpus_key(path): path for path in bundled_corpus_files()}
    if EXTRA_CORPUS.is_dir():
        for path in EXTRA_CORPUS.rglob("*.bvh"):
            files.setdefault(corpus_key(path), path)
    return [files[key] for key in sorted(files)]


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


def library_message(error):
    """The library's own message of a read's or a write's exception: a
    BvhError's .args[0] and a BvhOpenError's .message, whose str() add the
    file, the line at fault, hints or the system's reason."""
    import kinetra

    if isinstance(error, kinetra.BvhError):
        return error.args[0]
    if isinstance(error, kinetra.BvhOpenError):
        return error.message
    return str(error)
