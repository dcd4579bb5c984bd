"""examples/dataset_to_zarr.py: the store read back with zarr against the
features computed here, the index table, failures and the exit status, and
a Dask LocalCluster of 2 workers against the local run, value for value."""
import os
import re
import shutil
import subprocess
import sys

import numpy as np
import pytest

import kinetra
from support import BUNDLED_CORPUS, SAMPLE, SOURCE, bundled_corpus_files

zarr = pytest.importorskip("zarr", reason="zarr is not installed (Debian: python3-zarr)")
EXAMPLE = SOURCE / "examples" / "dataset_to_zarr.py"
NORMALISE = ["--tolerant", "--units", "m", "--assume-units", "cm", "--up", "y", "--fps", "30"]
ALL_FEATURES = "rotations6d,positions,contacts,velocities,trajectory"


def convert(folder, out, *options, cwd=None, status=0):
    run = subprocess.run([sys.executable, str(EXAMPLE), str(folder), str(out), *options], capture_output=True,
                         text=True, timeout=240, cwd=cwd, env=dict(os.environ))
    assert run.returncode == status, run.stderr
    return run.stderr


def index_table(store):
    index = zarr.open_group(str(store), mode="r")["index"]
    return {column: index[column][:].tolist() for column in index.attrs["columns"]}


def store_contents(store):
    """Every array and attribute of the store, by path."""
    contents = {}
    root = zarr.open_group(str(store), mode="r")

    def visit(name, item):
        contents[name] = (item[:], dict(item.attrs)) if isinstance(item, zarr.Array) else dict(item.attrs)

    root.visititems(visit)
    return dict(root.attrs), contents


def test_the_store_holds_each_files_normalised_features(tmp_path):
    out = tmp_path / "out.zarr"
    stderr = convert(BUNDLED_CORPUS, out, *NORMALISE, "--features", ALL_FEATURES)
    files = bundled_corpus_files()
    assert re.search(rf"converted {len(files)} of {len(files)} files \(0 failed\) with this process in", stderr)
    index = index_table(out)
    assert index["file"] == [str(p.relative_to(BUNDLED_CORPUS)) for p in sorted(files, key=str)]
    assert set(index["status"]) == {"ok"} and set(index["error"]) == {""}
    root = zarr.open_group(str(out), mode="r")
    for row, path in list(enumerate(sorted(files, key=str)))[::3]:
        motion = kinetra.read(path, tolerant=True).with_up_axis("y")
        source = None if motion.guess_units() != "unknown" else "cm"
        motion = motion.to_units("m", source).resample(fps=30)
        group = root[index["group"][row]]
        assert group.attrs["file"] == index["file"][row]
        assert index["frames"][row] == motion.frame_count and index["joints"][row] == len(motion.skeleton)
        assert index["frame_time"][row] == motion.frame_time == group.attrs["frame_time"]
        assert group.attrs["joints"] == motion.skeleton.labels
        assert np.array_equal(group["positions"][:], motion.world_positions(dtype=np.float32), equal_nan=True)
        assert np.array_equal(group["rotations6d"][:], motion.local_rotations(kind="6d", dtype=np.float32),
                              equal_nan=True)
        feet = group.attrs["feet"]
        assert feet == motion.foot_joints()
        contacts = group["contacts"][:]
        assert contacts.shape == (motion.frame_count, len(feet)) and contacts.dtype == np.bool_
        if feet:
            assert np.array_equal(contacts, motion.foot_contacts(up="y"))
        assert np.array_equal(group["velocities"][:], motion.velocities(dtype=np.float32), equal_nan=True)
        assert np.array_equal(group["trajectory"][:], motion.root_trajectory(up="y").astype(np.float32),
                              equal_nan=True)


def test_failed_files_are_listed_indexed_and_make_the_exit_status_one(tmp_path):
    folder = tmp_path / "clips"
    (folder / "deep").mkdir(parents=True)
    shutil.copy(SAMPLE, folder / "walk.bvh")
    (folder / "deep" / "broken.bvh").write_text("HIERARCHY\nROOT\n")
    out = tmp_path / "out.zarr"
    # A relative folder and store, from another working directory.
    stderr = convert("clips", "out.zarr", "--features", "positions", cwd=tmp_path, status=1)
    assert "failed: deep/broken.bvh: BvhError: " in stderr
    assert "converted 1 of 2 files (1 failed)" in stderr
    index = index_table(out)
    assert index["file"] == ["deep/broken.bvh", "walk.bvh"]
    assert index["status"] == ["failed", "ok"] and index["group"][0] == ""
    assert index["error"][0].startswith("BvhError: ") and index["frames"] == [0, 6]
    assert list(zarr.open_group(str(out), mode="r")[index["group"][1]].array_keys()) == ["positions"]
    # Files without guessable units fail unless their units are assumed.
    stderr = convert(BUNDLED_CORPUS, tmp_path / "units.zarr", "--tolerant", "--units", "m", "--features",
                     "positions", status=1)
    assert "give the source units" in stderr
    # An unknown feature is refused before any file is read.
    run = subprocess.run([sys.executable, str(EXAMPLE), str(folder), str(out), "--features", "angles"],
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 2 and "--features: unknown angles" in run.stderr


def test_a_dask_local_cluster_of_two_workers_writes_the_same_store(tmp_path):
    for module, package in [("dask", "python3-dask"), ("distributed", "python3-distributed")]:
        pytest.importorskip(module, reason=f"{module} is not installed (Debian: {package})")
    convert(BUNDLED_CORPUS, tmp_path / "local.zarr", *NORMALISE)
    stderr = convert(BUNDLED_CORPUS, tmp_path / "dask.zarr", *NORMALISE, "--local-cluster", "2")
    assert "with LocalCluster of 2 in" in stderr
    here_attrs, here = store_contents(tmp_path / "local.zarr")
    there_attrs, there = store_contents(tmp_path / "dask.zarr")
    assert here_attrs == there_attrs
    assert sorted(here) == sorted(there)
    for name, value in here.items():
        if isinstance(value, tuple):
            assert np.array_equal(value[0], there[name][0], equal_nan=value[0].dtype.kind == "f"), name
            assert value[0].dtype == there[name][0].dtype and value[1] == there[name][1], name
        else:
            assert value == there[name], name


def test_a_running_scheduler_gets_absolute_paths_from_another_working_directory(tmp_path):
    # The workers' working directory is this process's, not the script's:
    # relative paths sent to them would name nothing there.
    pytest.importorskip("distributed", reason="distributed is not installed (Debian: python3-distributed)")
    from distributed import LocalCluster

    folder = tmp_path / "clips"
    folder.mkdir()
    shutil.copy(SAMPLE, folder / "walk.bvh")
    assert os.getcwd() != str(tmp_path)
    with LocalCluster(n_workers=1, threads_per_worker=1, host="127.0.0.1", dashboard_address=None) as cluster:
        stderr = convert("clips", "out.zarr", "--features", "positions", "--scheduler", cluster.scheduler_address,
                         cwd=tmp_path)
    assert f"converted 1 of 1 files (0 failed) with {cluster.scheduler_address}" in stderr
    group = zarr.open_group(str(tmp_path / "out.zarr"), mode="r")["files/00000"]
    assert np.array_equal(group["positions"][:], kinetra.read(SAMPLE).world_positions())
