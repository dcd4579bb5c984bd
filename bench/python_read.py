#!/usr/bin/env python3
"""Throughput and peak memory of the kinetra module from Python.

    PYTHONPATH=build/release/python/package /usr/bin/python3 bench/python_read.py [--runs N]

Reads every file of ../shared/corpus, or of the bundled tests/data/corpus
without it (tolerant, since the strict format
rejects most of them) and build/bench-data/generated-100MB.bvh (made by
bash bench/compare/run), with kinetra.read one file after another and with
kinetra.read_many. Each measurement is a fresh interpreter; peak memory is
its high-water mark less its resident size before the read, per MB of the
largest file.
"""
import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]


def status_kib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def measure(mode, paths):
    import kinetra  # imported before the baseline, with numpy

    kinetra.read(ROOT / "examples" / "walk_sample.bvh")  # the first call's own costs, out of the figure
    files = [str(p) for p in paths]
    baseline = status_kib("VmRSS")
    start = time.perf_counter()
    if mode == "read":
        for path in files:
            kinetra.read(path, tolerant=True)
    else:
        results = kinetra.read_many(files, tolerant=True)
        assert not any(isinstance(r, Exception) for r in results)
        del results
    seconds = time.perf_counter() - start
    print(seconds, status_kib("VmHWM") - baseline)


def run(mode, paths):
    output = subprocess.run([sys.executable, __file__, "--measure", mode, *map(str, paths)],
                            check=True, capture_output=True, text=True).stdout.split()
    return float(output[0]), int(output[1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--measure", nargs="+")
    args = parser.parse_args()
    if args.measure:
        measure(args.measure[0], args.measure[1:])
        return
    groups = []
    corpus = ROOT.parent / "shared" / "corpus"
    if corpus.is_dir():
        groups.append(("whole corpus (tolerant)", sorted(corpus.rglob("*.bvh"))))
    else:
        corpus = ROOT / "tests" / "data" / "corpus"
        print(f"NOTE: ../shared/corpus is missing: reading the bundled {corpus.relative_to(ROOT)}", file=sys.stderr)
        groups.append(("bundled corpus (tolerant)", sorted(corpus.rglob("*.bvh"))))
    generated = ROOT / "build" / "bench-data" / "generated-100MB.bvh"
    if generated.is_file():
        groups.append(("generated-100MB.bvh", [generated]))
    else:
        print(f"NOTE: {generated} is missing (bash bench/compare/run makes it)", file=sys.stderr)
    print(f"Median of {args.runs} runs, Python {sys.version.split()[0]}.\n")
    print("| files | MB | call | MB/s | peak RSS / MB |")
    print("|---|---:|---|---:|---:|")
    for name, paths in groups:
        total = sum(os.path.getsize(p) for p in paths) / 2**20
        largest = max(os.path.getsize(p) for p in paths) / 2**20
        for mode in ("read", "read_many"):
            samples = [run(mode, paths) for _ in range(args.runs)]
            seconds = statistics.median(s for s, _ in samples)
            peak = max(k for _, k in samples) / 1024
            call = "kinetra.read, one by one" if mode == "read" else "kinetra.read_many"
            print(f"| {name} | {total:.2f} | {call} | {total / seconds:.0f} | {peak / largest:.2f} |")


if __name__ == "__main__":
    main()
