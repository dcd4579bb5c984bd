"""Rotation conversions: kinetra.convert_rotations against scipy's Rotation
on the same float64 arrays, timed in the same run, with the answers checked
to agree.

    cmake --preset release && cmake --build --preset release
    PYTHONPATH=build/release/python/package /usr/bin/python3 bench/python_rotations.py [--count 1000000] [--runs 5]

Each row converts `count` random rotations from one form into another
(Euler angles in ZXY, degrees; quaternions w, x, y, z for kinetra and x, y,
z, w for scipy, each in its own convention; 6D as the matrix's first two
columns, which scipy reaches through as_matrix). Times are the best of the
runs; kinetra's on `--threads` threads (0, the default: one per core, as
convert_rotations does unless told otherwise) and on one; scipy's on one
core, its time including making its Rotation from the array, as a user's
call does. "new array" is what a new array of the result's size costs on
one thread, numpy's empty and a fill: page faults and writes that any
conversion into a new array pays (glibc maps arrays above 32 MB afresh
for each one, so a 48 or 72 MB result faults in every page, each call).
"""
import argparse
import time

import numpy as np

import kinetra

try:
    from scipy.spatial.transform import Rotation
except ImportError:  # the comparison needs it
    raise SystemExit("bench/python_rotations.py needs scipy (Debian: apt-get install python3-scipy)")


def best(function, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        result = function()
        times.append(time.perf_counter() - start)
    return min(times), result


def six_d(matrices):
    return np.concatenate([matrices[:, :, 0], matrices[:, :, 1]], axis=-1)


def from_six_d(values):
    x, y = values[:, :3], values[:, 3:]
    x = x / np.linalg.norm(x, axis=1, keepdims=True)
    y = y - np.sum(x * y, axis=1, keepdims=True) * x
    y = y / np.linalg.norm(y, axis=1, keepdims=True)
    return Rotation.from_matrix(np.stack([x, y, np.cross(x, y)], axis=-1))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--count", type=int, default=1_000_000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--threads", type=int, default=0)
    arguments = parser.parse_args()
    rotations = Rotation.random(arguments.count, random_state=3)
    forms = {
        "euler": rotations.as_euler("ZXY", degrees=True),
        "quaternion": rotations.as_quat()[:, [3, 0, 1, 2]].copy(),
        "matrix": rotations.as_matrix(),
        "6d": six_d(rotations.as_matrix()),
        "rotvec": rotations.as_rotvec(),
    }
    scipy_from = {
        "euler": lambda v: Rotation.from_euler("ZXY", v, degrees=True),
        "quaternion": lambda v: Rotation.from_quat(v[:, [1, 2, 3, 0]]),
        "matrix": Rotation.from_matrix,
        "6d": from_six_d,
        "rotvec": Rotation.from_rotvec,
    }
    scipy_to = {
        "euler": lambda r: r.as_euler("ZXY", degrees=True),
        "quaternion": lambda r: r.as_quat()[:, [3, 0, 1, 2]],
        "matrix": lambda r: r.as_matrix(),
        "6d": lambda r: six_d(r.as_matrix()),
        "rotvec": lambda r: r.as_rotvec(),
    }
    threads = arguments.threads
    print(f"{arguments.count} rotations, float64, best of {arguments.runs}, kinetra on threads={threads}")
    print("| from | to | kinetra ms | 1 thread ms | scipy ms | x scipy | new array ms |")
    print("|---|---|---:|---:|---:|---:|---:|")
    for source, values in forms.items():
        for target in forms:
            if target == source:
                continue
            ours, converted = best(
                lambda: kinetra.convert_rotations(values, source, target, "ZXY", threads=threads), arguments.runs)
            single, _ = best(lambda: kinetra.convert_rotations(values, source, target, "ZXY", threads=1),
                             arguments.runs)
            theirs, _ = best(lambda: scipy_to[target](scipy_from[source](values)), arguments.runs)
            fresh, _ = best(lambda: np.empty(forms[target].shape).fill(0.0), arguments.runs)
            # Both are the same rotations.
            angle = (scipy_from[target](converted).inv() * rotations).magnitude()
            assert angle.max() < 1e-6, (source, target, angle.max())
            print(f"| {source} | {target} | {ours * 1e3:.1f} | {single * 1e3:.1f} | {theirs * 1e3:.1f} "
                  f"| {theirs / ours:.1f} | {fresh * 1e3:.1f} |")
    ours, _ = best(lambda: kinetra.convert_rotations(forms["quaternion"], "quaternion", "euler", "ZXY",
                                                     continuous=True, threads=threads), arguments.runs)
    print(f"| quaternion | euler, continuous | {ours * 1e3:.1f} | | | | |")


if __name__ == "__main__":
    main()
