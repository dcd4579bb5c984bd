"""World positions of every frame: kinetra's posing against a vectorised
numpy float64 implementation of the same conventions, timed in the same run,
beside the read of each file.

    cmake --preset release && cmake --build --preset release
    PYTHONPATH=build/release/python/package /usr/bin/python3 bench/python_poses.py [--runs 5]

The generated 100 MB file is made once as build/bench-data/generated-100MB.bvh
(as bench/compare/run makes it); the corpus is ../shared/corpus/ (or, without
it, the bundled tests/data/corpus/), each file
read in the tolerant dialect. Times are the best of the runs; joint-frames/s
counts every joint, end sites included, of every frame, posed on one core
into float64 (the numpy implementation's type); float32 is the default call,
world_positions(); all cores is threads=0.
"""
import argparse
import pathlib
import subprocess
import sys
import time

import numpy as np

import kinetra

ROOT = pathlib.Path(__file__).resolve().parents[1]
GENERATED = ROOT / "build" / "bench-data" / "generated-100MB.bvh"
GENERATOR = ROOT / "build" / "release" / "bench" / "kinetra-generate-bvh"
# The extra corpus beside the repository where there is one, else the
# repository's own set.
CORPUS = ROOT.parent / "shared" / "corpus"
if not CORPUS.is_dir():
    CORPUS = ROOT / "tests" / "data" / "corpus"


def axis_rotations(axis, degrees):
    """(F, 3, 3) rotation matrices about `axis` ("X", "Y" or "Z")."""
    a = np.radians(degrees)
    c, s = np.cos(a), np.sin(a)
    m = np.zeros(a.shape + (3, 3))
    i = "XYZ".index(axis)
    j, k = (i + 1) % 3, (i + 2) % 3
    m[:, i, i] = 1.0
    m[:, j, j] = c
    m[:, k, k] = c
    m[:, k, j] = s
    m[:, j, k] = -s
    return m


def numpy_world_positions(motion):
    """(F, J, 3) float64, joints in file order; position channels replace
    the OFFSET components; R = R(c1) R(c2) R(c3) in CHANNELS order."""
    values = motion.motion.astype(np.float64)
    frames = values.shape[0]
    nodes = sorted(motion.nodes, key=lambda node: node.id)
    index_of_id = {node.id: i for i, node in enumerate(nodes)}
    rotations = [None] * len(nodes)
    positions = np.empty((frames, len(nodes), 3))
    for i, node in enumerate(nodes):
        t = np.broadcast_to(np.array(node.offset, dtype=np.float64), (frames, 3)).copy()
        rotation = None
        if node.channels is not None:
            columns = values[:, node.channels]
            for c, kind in enumerate(node.channel_kinds[: columns.shape[1]]):
                if kind.endswith("position"):
                    t[:, "XYZ".index(kind[0])] = columns[:, c]
                else:
                    step = axis_rotations(kind[0], columns[:, c])
                    rotation = step if rotation is None else rotation @ step
        if node.parent_id == -1:
            world, position = rotation, t
        else:
            parent = index_of_id[node.parent_id]
            parent_rotation = rotations[parent]
            position = positions[:, parent] + (t if parent_rotation is None else np.einsum("fij,fj->fi", parent_rotation, t))
            if parent_rotation is None:
                world = rotation
            else:
                world = parent_rotation if rotation is None else parent_rotation @ rotation
        rotations[i] = world
        positions[:, i] = position
    return positions


def best(runs, action):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        action()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    if not GENERATED.exists():
        GENERATED.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run([str(GENERATOR), "100", str(GENERATED)], check=True)
    paths = [GENERATED] + sorted(CORPUS.rglob("*.bvh"))
    print("| file | joints | frames | read ms | float64 ms | M joint-frames/s | numpy ms | x numpy | float32 ms "
          "| all cores ms |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    totals = np.zeros(6)
    for path in paths:
        try:
            motion = kinetra.read(path, tolerant=True)
        except (kinetra.BvhError, OSError):
            continue
        if motion.motion is None:
            continue
        runs = min(args.runs, 3) if path == GENERATED else args.runs
        read = best(runs, lambda: kinetra.read(path, tolerant=True))
        ours = best(runs, lambda: motion.world_positions(dtype=np.float64))
        reference = best(runs, lambda: numpy_world_positions(motion))
        default = best(runs, lambda: motion.world_positions())
        parallel = best(runs, lambda: motion.world_positions(dtype=np.float64, threads=0))
        # The two implementations agree, or the figures compare nothing.
        expected = numpy_world_positions(motion)
        got = motion.world_positions(dtype=np.float64)
        scale = max(1.0, float(np.nanmax(np.abs(expected))))
        if not np.allclose(got, expected, rtol=0, atol=1e-9 * scale, equal_nan=True):
            sys.exit(f"{path}: kinetra and numpy disagree")
        joint_frames = motion.frame_count * len(motion.skeleton)
        name = path.name if path == GENERATED else str(path.relative_to(CORPUS))
        print(f"| {name} | {len(motion.skeleton)} | {motion.frame_count} | {read * 1e3:.1f} | {ours * 1e3:.2f} | "
              f"{joint_frames / ours / 1e6:.1f} | {reference * 1e3:.1f} | {reference / ours:.0f} | {default * 1e3:.2f} | "
              f"{parallel * 1e3:.2f} |")
        if path != GENERATED:
            totals += [joint_frames, read, ours, reference, default, parallel]
    joint_frames, read, ours, reference, default, parallel = totals
    print(f"| corpus, all posed files | | | {read * 1e3:.1f} | {ours * 1e3:.2f} | {joint_frames / ours / 1e6:.1f} | "
          f"{reference * 1e3:.1f} | {reference / ours:.0f} | {default * 1e3:.2f} | {parallel * 1e3:.2f} |")


if __name__ == "__main__":
    main()
