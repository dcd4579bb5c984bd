#!/usr/bin/env python3
"""Summarises a folder of BVH files into two pandas DataFrames:

  files:    per file, its frames, duration, joints, warnings (and why it
            failed, for a file that could not be read);
  channels: per file, joint and channel, the range (min, max) of its values.

Run it here, reading with kinetra.read_many on every core:

    python3 examples/dataset_summary.py FOLDER [--tolerant]

or on a Dask cluster, each task reading a batch of files with read_many and
sending back only the small per-file figures, never the motion itself:

    python3 examples/dataset_summary.py FOLDER --scheduler tcp://HOST:8786
    python3 examples/dataset_summary.py FOLDER --local-cluster 4   # 4 workers on this machine

--files-csv and --channels-csv write the tables; otherwise a short view of
each is printed. The time taken goes to stderr, and so does each file that
failed, in which case the exit status is 1. Paths are made absolute, so that
workers in other working folders find the files.
"""
import argparse
import os
import pathlib
import sys
import time

import numpy as np
import pandas as pd

import kinetra


def summarise_batch(paths, tolerant=False, progress=False, threads=0):
    """The figures of each file of `paths`: a dict per file with small values
    and two float arrays of one value per motion channel."""
    figures = []
    for path, result in zip(paths, kinetra.read_many(paths, tolerant=tolerant, threads=threads, progress=progress)):
        entry = {"path": str(path), "frames": 0, "duration": 0.0, "joints": 0, "warnings": "", "error": ""}
        if isinstance(result, Exception):
            # The library's message: one line, without the context str() adds.
            message = result.args[0] if isinstance(result, kinetra.BvhError) else str(result)
            entry["error"] = f"{type(result).__name__}: {message}"
            figures.append(entry)
            continue
        entry.update(frames=max(result.frame_count, 0), duration=result.duration, joints=len(list(result)),
                     warnings=" ".join(f"{w.kind}x{w.count}" for w in result.warnings))
        if result.motion is not None:
            entry["labels"] = result.channel_labels
            entry["low"] = result.motion.min(axis=0)
            entry["high"] = result.motion.max(axis=0)
        figures.append(entry)
    return figures


def tables(figures):
    """The files and channels DataFrames of the figures of every file."""
    files = pd.DataFrame([{k: v for k, v in f.items() if k not in ("labels", "low", "high")} for f in figures])
    files = files.set_index("path").sort_index()
    rows = [(f["path"], joint, channel, low, high)
            for f in figures if "labels" in f
            for (joint, channel), low, high in zip(f["labels"], f["low"], f["high"])]
    channels = pd.DataFrame(rows, columns=["path", "joint", "channel", "min", "max"])
    channels = channels.set_index(["path", "joint", "channel"]).sort_index()
    return files, channels


def batches(paths, size):
    return [paths[start:start + size] for start in range(0, len(paths), size)]


def summarise_on_dask(client, paths, tolerant, batch_size):
    futures = client.map(summarise_batch, batches(paths, batch_size), tolerant=tolerant, pure=False)
    figures = []
    for batch in client.gather(futures):
        figures += batch
    return figures


def file_paths(folder):
    """The .bvh files under `folder`, as absolute paths: workers of a remote
    scheduler run in working folders of their own."""
    return sorted(os.path.abspath(p) for p in pathlib.Path(folder).rglob("*.bvh"))


def run(folder, tolerant=False, scheduler=None, local_cluster=0, batch_size=200):
    paths = file_paths(folder)
    if not scheduler and not local_cluster:
        return tables(summarise_batch(paths, tolerant=tolerant, progress=True))
    import cloudpickle
    from distributed import Client, LocalCluster

    # Workers need kinetra installed, not this script: its functions travel by value.
    cloudpickle.register_pickle_by_value(sys.modules[__name__])
    if scheduler:
        with Client(scheduler, timeout=60) as client:
            return tables(summarise_on_dask(client, paths, tolerant, batch_size))
    # Loopback only, no dashboard; each worker reads with one thread per core it has.
    with LocalCluster(n_workers=local_cluster, threads_per_worker=1, host="127.0.0.1",
                      dashboard_address=None) as cluster, Client(cluster, timeout=60) as client:
        return tables(summarise_on_dask(client, paths, tolerant, batch_size))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder", help="folder searched for .bvh files, sub-folders included")
    parser.add_argument("--tolerant", action="store_true", help="read the tolerant dialect")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS", help="a running Dask scheduler, such as tcp://host:8786")
    where.add_argument("--local-cluster", metavar="WORKERS", type=int, default=0,
                       help="start a Dask LocalCluster of this many worker processes on 127.0.0.1")
    parser.add_argument("--batch", type=int, default=200, help="files per Dask task (default 200)")
    parser.add_argument("--files-csv", help="write the per-file table here")
    parser.add_argument("--channels-csv", help="write the per-channel table here")
    args = parser.parse_args(argv)

    start = time.perf_counter()
    files, channels = run(args.folder, args.tolerant, args.scheduler, args.local_cluster, args.batch)
    elapsed = time.perf_counter() - start
    where = args.scheduler or (f"LocalCluster of {args.local_cluster}" if args.local_cluster else "read_many")
    failed = files[files["error"] != ""] if len(files) else files
    print(f"summarised {len(files)} files with {where} in {elapsed:.3f} s", file=sys.stderr)
    if args.files_csv:
        files.to_csv(args.files_csv)
    if args.channels_csv:
        channels.to_csv(args.channels_csv)
    if not (args.files_csv or args.channels_csv):
        print(files.to_string(max_rows=20))
        print(channels.to_string(max_rows=20))
    # A run in which files failed says which and ends with status 1.
    for path, row in failed.iterrows():
        print(f"failed: {path}: {row['error']}", file=sys.stderr)
    if len(failed):
        print(f"{len(failed)} of {len(files)} files failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
