#!/usr/bin/env python3
"""Seeds for the fuzz targets, cut from the repository's BVH files.

  make_seeds.py MAX_LEN OUT_DIR FILE...

Writes OUT_DIR/files/: each file as it is when it fits in MAX_LEN bytes,
else its hierarchy and as many whole frames as fit, with the Frames line
telling their number (line ends as the file has them), or, when the
hierarchy alone is too long, its first lines. And OUT_DIR/motion/: the
first MAX_LEN bytes of each file's frames, cut at a line end, for the
motion-run kernels.
"""
import os
import re
import sys


def cut_at_line_end(data, limit):
    if len(data) <= limit:
        return data
    end = data.rfind(b"\n", 0, limit)
    return data[: end + 1] if end >= 0 else data[:limit]


def shortened(data, limit):
    if len(data) <= limit:
        return data
    header = re.search(rb"MOTION\s+Frames:\s*(\d+)(\r?\n)Frame Time:[^\n]*\n", data)
    if header is None:
        return cut_at_line_end(data, limit)
    frames = data[header.end():].splitlines(keepends=True)
    head = data[: header.start(1)]
    tail = header.group(2) + data[header.end(1) + len(header.group(2)): header.end()]
    room = limit - len(head) - len(str(len(frames))) - len(tail)
    count = 0
    while count < len(frames) and len(frames[count]) <= room:
        room -= len(frames[count])
        count += 1
    if room >= 0:
        return head + str(count).encode() + tail + b"".join(frames[:count])
    return cut_at_line_end(data, limit)


def main():
    limit = int(sys.argv[1])
    out = sys.argv[2]
    for kind in ("files", "motion"):
        os.makedirs(os.path.join(out, kind), exist_ok=True)
    for path in sys.argv[3:]:
        with open(path, "rb") as f:
            data = f.read()
        name = path.replace(os.sep, "_")
        with open(os.path.join(out, "files", name), "wb") as f:
            f.write(shortened(data, limit))
        header = re.search(rb"Frame Time:[^\n]*\n", data)
        if header is not None and header.end() < len(data):
            with open(os.path.join(out, "motion", name), "wb") as f:
                f.write(cut_at_line_end(data[header.end():], limit))


if __name__ == "__main__":
    main()
