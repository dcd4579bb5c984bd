"""examples/dataset_summary.py: the same tables from read_many here and from
a Dask LocalCluster of 2 workers on loopback."""
import os
import re
import subprocess
import sys

import numpy as np
import pytest

import kinetra
from support import BUNDLED_CORPUS, SOURCE, bundled_corpus_files, tool_output

pandas = pytest.importorskip("pandas", reason="pandas is not installed (Debian: python3-pandas)")
EXAMPLE = SOURCE / "examples" / "dataset_summary.py"


def summarise(tmp_path, name, *options):
    files, channels = tmp_path / f"{name}-files.csv", tmp_path / f"{name}-channels.csv"
    run = subprocess.run([sys.executable, str(EXAMPLE), str(BUNDLED_CORPUS), "--tolerant", "--files-csv", str(files),
                          "--channels-csv", str(channels), *options],
                         capture_output=True, text=True, timeout=240, env=dict(os.environ))
    assert run.returncode == 0, run.stderr
    count = len(bundled_corpus_files())
    assert re.search(rf"summarised {count} files with .* in [\d.]+ s", run.stderr), run.stderr
    # Read back with pandas' own CSV parser.
    return (pandas.read_csv(files, index_col="path", keep_default_na=False),
            pandas.read_csv(channels, index_col=["path", "joint", "channel"]))


def test_local_summary_matches_the_files(tmp_path):
    files, channels = summarise(tmp_path, "local")
    # Every corpus file reads tolerantly.
    assert len(files) == len(bundled_corpus_files()) and (files["error"] == "").all()
    for path in bundled_corpus_files()[::4]:
        motion = kinetra.read(path, tolerant=True)
        row = files.loc[str(path)]
        counts = re.search(r"roots: (\d+), joints: (\d+)", tool_output("info", "--tolerant", path))
        assert row["joints"] == int(counts[1]) + int(counts[2])
        assert row["frames"] == motion.frame_count
        ranges = channels.loc[str(path)]
        assert len(ranges) == motion.stride
        hips = motion.roots[0]
        for column, kind in zip(range(*hips.channels.indices(motion.stride)), hips.channel_kinds):
            low, high = ranges.loc[[(hips.name, kind)]].iloc[0]  # the first, should a name repeat
            assert np.float32(low) == motion.motion[:, column].min()
            assert np.float32(high) == motion.motion[:, column].max()


def test_a_dask_local_cluster_of_two_workers_gives_the_same_tables(tmp_path):
    for module, package in [("dask", "python3-dask"), ("distributed", "python3-distributed")]:
        pytest.importorskip(module, reason=f"{module} is not installed (Debian: {package})")
    local = summarise(tmp_path, "local")
    # Batches of 5 files: several tasks on each of the two workers.
    on_dask = summarise(tmp_path, "dask", "--local-cluster", "2", "--batch", "5")
    for here, there in zip(local, on_dask):
        pandas.testing.assert_frame_equal(here, there)


def test_paths_are_absolute_and_failed_files_are_told_with_exit_status_1(tmp_path):
    # Workers of a remote scheduler run elsewhere: a relative folder is sent
    # as absolute paths. A file that fails is listed and the run fails.
    folder = tmp_path / "set"
    folder.mkdir()
    (folder / "walk.bvh").write_bytes((SOURCE / "examples" / "walk_sample.bvh").read_bytes())
    (folder / "broken.bvh").write_bytes(b"ROOT x\n")
    files = tmp_path / "files.csv"
    run = subprocess.run([sys.executable, str(EXAMPLE), "set", "--files-csv", str(files)], cwd=tmp_path,
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 1, run.stderr
    table = pandas.read_csv(files, index_col="path", keep_default_na=False)
    assert sorted(table.index) == [str(folder / "broken.bvh"), str(folder / "walk.bvh")]
    assert table.loc[str(folder / "broken.bvh"), "error"] == "BvhError: Lexing error at line 1."
    assert f"failed: {folder / 'broken.bvh'}: BvhError: Lexing error at line 1." in run.stderr
    assert "1 of 2 files failed" in run.stderr
    # Without failures the status stays 0.
    (folder / "broken.bvh").unlink()
    assert subprocess.run([sys.executable, str(EXAMPLE), "set", "--files-csv", str(files)], cwd=tmp_path,
                          capture_output=True, timeout=120).returncode == 0
