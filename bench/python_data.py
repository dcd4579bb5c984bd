#!/usr/bin/env python3
"""The Python data path against the reads it builds on, in one run, the
measurements alternating round by round:

    PYTHONPATH=build/release/python/package /usr/bin/python3 bench/python_data.py [--rounds N]

  - kinetra.loads of a file's bytes (already in memory) against kinetra.read
    of the file, for build/bench-data/generated-100MB.bvh (made by bash
    bench/compare/run) and for every file of ../shared/corpus
    ($KINETRA_EXTRA_CORPUS where it lies elsewhere; else the bundled
    tests/data/corpus) one after another, tolerant;
  - Motion.velocities() and Motion.foot_contacts() of the 100 MB file (two
    leaf joints for feet: the generated names have none) against its read,
    each at one thread and at all cores (threads=0 for both sides);
  - examples/dataset_to_zarr.py's conversion of the corpus: the files one
    after another here against the same tasks on a running Dask LocalCluster
    of 2 worker processes (started once, before the rounds, and warmed by one
    conversion; reaching the cluster is timed apart).

Each figure is the median of the rounds; ratios are of medians.
"""
import argparse
import importlib.util
import os
import pathlib
import statistics
import sys
import tempfile
import time

import numpy as np

import kinetra

ROOT = pathlib.Path(__file__).resolve().parents[1]


def timed(function):
    start = time.perf_counter()
    function()
    return time.perf_counter() - start


def corpus_paths():
    corpus = pathlib.Path(os.environ.get("KINETRA_EXTRA_CORPUS", ROOT.parent / "shared" / "corpus"))
    if not corpus.is_dir():
        corpus = ROOT / "tests" / "data" / "corpus"
        print(f"NOTE: ../shared/corpus is missing: the bundled {corpus.relative_to(ROOT)} instead", file=sys.stderr)
    return corpus, sorted(str(p) for p in corpus.rglob("*.bvh"))


def leaf_joints(motion, count=2):
    skeleton = motion.skeleton
    parents = list(skeleton.parents)
    return [name for i, name in enumerate(skeleton.labels)
            if not skeleton.end_sites[i] and all(skeleton.end_sites[c] for c, p in enumerate(parents) if p == i)][:count]


def rounds_of(measures, rounds):
    """The median seconds of each named measure, alternating them in every round."""
    samples = {name: [] for name in measures}
    for _ in range(rounds):
        for name, function in measures.items():
            samples[name].append(timed(function))
    return {name: statistics.median(values) for name, values in samples.items()}


def row(name, seconds, against, against_name, goal):
    print(f"| {name} | {seconds * 1000:.1f} | {against_name} | {against * 1000:.1f} | {against / seconds:.2f}x | {goal} |")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    folder, corpus = corpus_paths()
    corpus_bytes = [pathlib.Path(p).read_bytes() for p in corpus]
    generated = ROOT / "build" / "bench-data" / "generated-100MB.bvh"
    print(f"Medians of {args.rounds} alternating rounds, Python {sys.version.split()[0]}, {os.cpu_count()} cores.\n")
    print("| measured | ms | against | ms | speed against it | goal |")
    print("|---|---:|---|---:|---:|---|")

    measures = {
        "corpus loads": lambda: [kinetra.loads(d, tolerant=True, name=p) for d, p in zip(corpus_bytes, corpus)],
        "corpus read": lambda: [kinetra.read(p, tolerant=True) for p in corpus],
    }
    if generated.is_file():
        data = generated.read_bytes()
        motion = kinetra.read(generated)
        feet = leaf_joints(motion)
        measures.update({
            "100 MB loads": lambda: kinetra.loads(data),
            "100 MB read": lambda: kinetra.read(generated),
            "100 MB velocities": lambda: motion.velocities(),
            "100 MB foot_contacts": lambda: motion.foot_contacts(joints=feet, up="y"),
            "100 MB read, all cores": lambda: kinetra.read(generated, threads=0),
            "100 MB velocities, all cores": lambda: motion.velocities(threads=0),
            "100 MB foot_contacts, all cores": lambda: motion.foot_contacts(joints=feet, up="y", threads=0),
        })
    else:
        print(f"NOTE: {generated} is missing (bash bench/compare/run makes it)", file=sys.stderr)
    got = rounds_of(measures, args.rounds)
    row(f"loads of the corpus's bytes ({len(corpus)} files)", got["corpus loads"], got["corpus read"],
        "read of the files", ">= 0.9x")
    if generated.is_file():
        row("loads of the 100 MB file's bytes", got["100 MB loads"], got["100 MB read"], "read of the file", ">= 0.9x")
        for threads in ("", ", all cores"):
            for feature in ("velocities", "foot_contacts"):
                row(f"{feature}() of the 100 MB file{threads}", got[f"100 MB {feature}{threads}"],
                    got[f"100 MB read{threads}"], f"its read{threads}", "> 1x (less time)")
    zarr_rounds(folder, corpus, args.rounds)


def zarr_rounds(folder, corpus, rounds):
    for module in ("zarr", "dask", "distributed"):
        if importlib.util.find_spec(module) is None:
            print(f"NOTE: {module} is not installed: no Zarr conversion figures", file=sys.stderr)
            return
    import cloudpickle
    import zarr
    from distributed import Client, LocalCluster

    found = importlib.util.spec_from_file_location("dataset_to_zarr", ROOT / "examples" / "dataset_to_zarr.py")
    example = importlib.util.module_from_spec(found)
    sys.modules["dataset_to_zarr"] = example
    found.loader.exec_module(example)
    cloudpickle.register_pickle_by_value(example)
    with tempfile.TemporaryDirectory() as scratch:
        options = dict(folder=str(folder), features=["rotations6d", "positions", "contacts"], tolerant=True)
        stores = {where: os.path.join(scratch, f"{where}.zarr") for where in ("here", "dask")}
        for store in stores.values():
            zarr.open_group(store, mode="w").create_group("files")

        def here():
            return [example.convert_file(i, p, out=stores["here"], **options) for i, p in enumerate(corpus)]

        started = time.perf_counter()
        with LocalCluster(n_workers=2, threads_per_worker=1, host="127.0.0.1", dashboard_address=None) as cluster, \
                Client(cluster, timeout=60) as client:
            client.wait_for_workers(2)
            client.run(example._prepare_worker)
            reach = time.perf_counter() - started

            def on_dask():
                return client.gather(client.map(example.convert_file, range(len(corpus)), corpus, out=stores["dask"],
                                                **options, pure=False))

            on_dask()  # the functions' first trip to the workers
            got = rounds_of({"here": here, "dask": on_dask}, rounds)
    row(f"Zarr conversion of the corpus on a LocalCluster of 2 (reached in {reach:.2f} s)", got["dask"], got["here"],
        "the same one after another here", ">= 0.33x (within 3x)")


if __name__ == "__main__":
    main()
