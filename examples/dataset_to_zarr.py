#!/usr/bin/env python3
"""Converts a folder of BVH files into one Zarr store of learning features.

Every file is normalised (--fps resamples, --units scales from the guessed
units, or from --assume-units where they cannot be guessed, --up turns the figure so that its guessed up axis points along the
one given) and its features computed; the store holds

  files/NNNNN/   one group per file read, in the sorted order of the paths:
                 an array per feature and attributes file, frame_time,
                 joints (the joint labels) and feet (the contact joints);
  index/         the index table, one row per file: arrays file, frames,
                 joints, frame_time, status ("ok" or "failed"), error and
                 group (its group's path, "" for a failed file).

Features (--features, comma-separated; default rotations6d,positions,contacts):

  rotations6d    (frames, joints, 6) float32: each joint's local rotation as
                 the first two columns of its matrix;
  positions      (frames, joints, 3) float32: world positions;
  contacts       (frames, feet) bool: foot contacts with Motion.foot_contacts'
                 defaults, the feet found by name;
  velocities     (frames, joints, 3) float32: world velocities per second;
  trajectory     (frames, 3) float32: the root's ground position and heading.

Run it here, one file after another:

    python3 examples/dataset_to_zarr.py FOLDER OUT.zarr --fps 30 --units m --up y

or on Dask, each task converting one file on a worker and writing its group
there (the workers must see FOLDER and OUT.zarr under the same paths; they
are made absolute before they are sent):

    python3 examples/dataset_to_zarr.py FOLDER OUT.zarr --scheduler tcp://HOST:8786
    python3 examples/dataset_to_zarr.py FOLDER OUT.zarr --local-cluster 4

Files that fail are listed on stderr, kept in the index with their error,
and make the exit status 1. The time taken goes to stderr.
"""
import argparse
import os
import pathlib
import sys
import time

import numpy as np

import kinetra

FEATURES = ("rotations6d", "positions", "contacts", "velocities", "trajectory")
DEFAULT_FEATURES = "rotations6d,positions,contacts"


def normalised(motion, fps=None, units=None, up=None, assume_units=None):
    """The motion resampled, scaled and stood up as asked; assume_units: the
    units of a file whose units cannot be guessed."""
    if up:
        motion = motion.with_up_axis(up)
    if units:
        guessed = motion.guess_units() != "unknown"
        motion = motion.to_units(units, None if guessed or not assume_units else assume_units)
    if fps:
        motion = motion.resample(fps=fps)
    return motion


def features_of(motion, features, up=None):
    """The arrays of `features` of a normalised motion, by name, and the
    foot joints of its contacts."""
    arrays, feet = {}, []
    for feature in features:
        if feature == "rotations6d":
            arrays[feature] = motion.local_rotations(kind="6d", dtype=np.float32)
        elif feature == "positions":
            arrays[feature] = motion.world_positions(dtype=np.float32)
        elif feature == "contacts":
            feet = motion.foot_joints()
            arrays[feature] = (motion.foot_contacts(joints=feet, up=up) if feet else
                               np.zeros((max(motion.frame_count, 0), 0), dtype=bool))
        elif feature == "velocities":
            arrays[feature] = motion.velocities(dtype=np.float32, up=up)
        elif feature == "trajectory":
            arrays[feature] = motion.root_trajectory(up=up).astype(np.float32)
        else:
            raise ValueError(f"unknown feature {feature!r}")
    return arrays, feet


def convert_file(index, path, folder, out, features, fps=None, units=None, up=None, tolerant=False,
                 assume_units=None):
    """Reads, normalises and converts the file `path` (absolute) into the
    group files/<index> of the store `out`; returns its index row."""
    import zarr

    row = {"file": os.path.relpath(path, folder), "frames": 0, "joints": 0, "frame_time": 0.0,
           "status": "failed", "error": "", "group": ""}
    try:
        motion = normalised(kinetra.read(path, tolerant=tolerant), fps, units, up, assume_units)
        if motion.motion is None:
            raise ValueError("the file has no MOTION section")
        arrays, feet = features_of(motion, features, up)
        name = f"files/{index:05d}"
        group = zarr.open_group(out, mode="a").create_group(name, overwrite=True)
        for feature, values in arrays.items():
            # Chunks of up to 4096 frames, whole in the other axes (none empty:
            # a file without feet has (frames, 0) contacts).
            chunks = (max(1, min(len(values), 4096)),) + tuple(max(1, n) for n in values.shape[1:])
            group.array(feature, values, chunks=chunks)
        group.attrs.update(file=row["file"], frame_time=float(motion.frame_time), joints=motion.skeleton.labels,
                           feet=feet, features=list(arrays))
        row.update(frames=motion.frame_count, joints=len(motion.skeleton), frame_time=float(motion.frame_time),
                   status="ok", group=name)
    except Exception as error:  # noqa: BLE001  every failure is the file's, kept in the index
        row["error"] = f"{type(error).__name__}: {error}"
    return row


def _prepare_worker():
    """Imports on a worker what its tasks use, once, before the first task."""
    import zarr  # noqa: F401

    import kinetra  # noqa: F401,F811


def _convert_on(client, paths, options, timings, started):
    client.run(_prepare_worker)
    timings["cluster"] = time.perf_counter() - started
    return client.gather(client.map(convert_file, range(len(paths)), paths, **options, pure=False))


def write_index(out, rows):
    import zarr

    index = zarr.open_group(out, mode="a").create_group("index", overwrite=True)
    for column, dtype in [("file", str), ("frames", np.int64), ("joints", np.int64), ("frame_time", np.float64),
                          ("status", str), ("error", str), ("group", str)]:
        values = [row[column] for row in rows]
        index.array(column, np.array(values, dtype=object if dtype is str else dtype),
                    dtype=dtype if dtype is not str else str)
    index.attrs["columns"] = ["file", "frames", "joints", "frame_time", "status", "error", "group"]


def run(folder, out, features, fps=None, units=None, up=None, tolerant=False, scheduler=None, local_cluster=0,
        assume_units=None, timings=None):
    """Converts every .bvh file under `folder` into the store `out`; returns
    the index rows in the sorted order of the paths. timings (a dict), where
    given, gets "cluster": the seconds spent starting or joining the cluster
    and importing kinetra and zarr on its workers."""
    timings = {} if timings is None else timings
    timings["cluster"] = 0.0
    import zarr

    folder = os.path.abspath(folder)  # the same on workers in other working directories
    out = os.path.abspath(out)
    paths = sorted(str(p) for p in pathlib.Path(folder).rglob("*.bvh"))
    root = zarr.open_group(out, mode="w")
    root.create_group("files")
    root.attrs.update(folder=folder, features=list(features), fps=fps, units=units, up=up, assume_units=assume_units)
    options = dict(folder=folder, out=out, features=list(features), fps=fps, units=units, up=up, tolerant=tolerant,
                   assume_units=assume_units)
    if not scheduler and not local_cluster:
        rows = [convert_file(i, path, **options) for i, path in enumerate(paths)]
    else:
        import cloudpickle
        from distributed import Client, LocalCluster

        # Workers need kinetra and zarr installed, not this script: its functions travel by value.
        cloudpickle.register_pickle_by_value(sys.modules[__name__])
        started = time.perf_counter()
        if scheduler:
            with Client(scheduler, timeout=60) as client:
                rows = _convert_on(client, paths, options, timings, started)
        else:
            with LocalCluster(n_workers=local_cluster, threads_per_worker=1, host="127.0.0.1",
                              dashboard_address=None) as cluster, Client(cluster, timeout=60) as client:
                client.wait_for_workers(local_cluster)
                rows = _convert_on(client, paths, options, timings, started)
    write_index(out, rows)
    return rows


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder", help="folder searched for .bvh files, sub-folders included")
    parser.add_argument("out", help="the Zarr store to write (a folder, replaced)")
    parser.add_argument("--fps", type=float, help="resample every file to this many frames per second")
    parser.add_argument("--units", choices=["m", "cm", "mm", "in", "ft"], help="scale every file to these units")
    parser.add_argument("--assume-units", choices=["m", "cm", "mm", "in", "ft"],
                        help="with --units: the units of the files whose units cannot be guessed (else they fail)")
    parser.add_argument("--up", help="turn every figure so that it stands along this axis (x, y, z, -x, -y, -z)")
    parser.add_argument("--features", default=DEFAULT_FEATURES,
                        help=f"comma-separated, of {', '.join(FEATURES)} (default {DEFAULT_FEATURES})")
    parser.add_argument("--tolerant", action="store_true", help="read the tolerant dialect")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS", help="a running Dask scheduler, such as tcp://host:8786")
    where.add_argument("--local-cluster", metavar="WORKERS", type=int, default=0,
                       help="start a Dask LocalCluster of this many worker processes on 127.0.0.1")
    args = parser.parse_args(argv)
    features = [f for f in args.features.split(",") if f]
    unknown = [f for f in features if f not in FEATURES]
    if unknown or not features:
        parser.error(f"--features: unknown {', '.join(unknown)} (of {', '.join(FEATURES)})" if unknown
                     else "--features: none given")

    start = time.perf_counter()
    timings = {}
    rows = run(args.folder, args.out, features, args.fps, args.units, args.up, args.tolerant, args.scheduler,
               args.local_cluster, args.assume_units, timings)
    elapsed = time.perf_counter() - start
    failed = [row for row in rows if row["status"] != "ok"]
    where = args.scheduler or (f"LocalCluster of {args.local_cluster}" if args.local_cluster else "this process")
    for row in failed:
        print(f"failed: {row['file']}: {row['error']}", file=sys.stderr)
    cluster = f" ({timings['cluster']:.3f} s of it reaching the cluster)" if timings["cluster"] else ""
    print(f"converted {len(rows) - len(failed)} of {len(rows)} files ({len(failed)} failed) with {where} "
          f"in {elapsed:.3f} s{cluster}", file=sys.stderr)
    return 1 if failed or not rows else 0


if __name__ == "__main__":
    sys.exit(main())
