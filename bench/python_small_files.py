#!/usr/bin/env python3
"""Small files: kinetra.read_many against kinetra-bvh check on the same files.

    PYTHONPATH=build/release/python/package /usr/bin/python3 bench/python_small_files.py \
        [--copies 10000] [--file tests/data/corpus/bvhio/example.bvh] [--runs 5] [--tool build/release/tool/kinetra-bvh]

Copies one small corpus file --copies times into build/bench-data/small-files
(removed afterwards), then reads them all, on every core, with the tool's
check command (its own timing, reading only) and with read_many over the
list of paths, in a fresh interpreter each time; prints the median of each
in files per second and their ratio. With 10,000 copies of a 3 KB file,
turning the reads into Python objects must not dominate.
"""
import argparse
import os
import pathlib
import re
import shutil
import statistics
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]


def measure(folder):
    import time

    import kinetra

    paths = sorted(str(p) for p in pathlib.Path(folder).iterdir())
    kinetra.read_many(paths[:10])  # the first call's own costs, out of the figure
    start = time.perf_counter()
    results = kinetra.read_many(paths, tolerant=False)
    seconds = time.perf_counter() - start
    assert not any(isinstance(r, Exception) for r in results)
    print(len(paths) / seconds)


def tool_rate(tool, folder):
    summary = subprocess.run([tool, "check", str(folder)], check=True, capture_output=True, text=True).stdout
    return float(re.search(r"\(([\d.]+) files/s", summary)[1])


def python_rate(folder):
    output = subprocess.run([sys.executable, __file__, "--measure", str(folder)], check=True, capture_output=True,
                            text=True).stdout
    return float(output)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--copies", type=int, default=10_000)
    parser.add_argument("--file", default=str(ROOT / "tests" / "data" / "corpus" / "bvhio" / "example.bvh"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--tool", default=str(ROOT / "build" / "release" / "tool" / "kinetra-bvh"))
    parser.add_argument("--measure")
    args = parser.parse_args()
    if args.measure:
        measure(args.measure)
        return
    folder = ROOT / "build" / "bench-data" / "small-files"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    try:
        for i in range(args.copies):
            shutil.copyfile(args.file, folder / f"copy{i:05d}.bvh")
        tool, module = [], []
        for _ in range(args.runs):  # interleaved, so that both see the same machine
            tool.append(tool_rate(args.tool, folder))
            module.append(python_rate(folder))
    finally:
        shutil.rmtree(folder)
    size = os.path.getsize(args.file)
    print(f"{args.copies} copies of {pathlib.Path(args.file).name} ({size} bytes), {os.cpu_count()} cores, "
          f"median of {args.runs} runs:")
    print("| reader | files/s |")
    print("|---|---:|")
    print(f"| kinetra-bvh check | {statistics.median(tool):.0f} |")
    print(f"| kinetra.read_many | {statistics.median(module):.0f} |")
    print(f"read_many / check: {statistics.median(module) / statistics.median(tool):.2f}")


if __name__ == "__main__":
    main()
