#!/usr/bin/python3
"""The candidate ranking written plainly with numpy: the yardstick for the
C++ kernel (bench/rank_vs_numpy.sh runs both on the same tiles).

For tile t and slot q, the 1068 candidates (267 source tiles in four
counter-clockwise quarter turns) in ascending order of their distance to the
tile over the pixels of quadrant q, ties by lower candidate index. The
distance sums the per-pixel Euclidean RGB distance, square root in double
rounded to single precision, in double precision.

Writes the lists of tiles FIRST..LAST as little-endian 16-bit values, the
layout of nearest.bin, and prints the ranking time per tile (loading, type
conversion and writing are left out, as they are in tilebreaker-cli rank's).
"""
import argparse
import struct
import sys
import time
import zlib

import numpy as np


def read_png_rgb(path):
    """8-bit RGB or RGBA, non-interlaced PNG -> uint8 array [h, w, 3]."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    pos, idat, header = 8, [], None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f"{path}: only 8-bit RGB/RGBA, non-interlaced")
    bpp = 3 if colour == 2 else 4
    raw = np.frombuffer(zlib.decompress(b"".join(idat)), np.uint8)
    stride = width * bpp
    rows = raw.reshape(height, stride + 1)
    out = np.zeros((height, stride), np.int32)
    for y in range(height):
        kind, line = rows[y, 0], rows[y, 1:].astype(np.int32)
        up = out[y - 1] if y else np.zeros(stride, np.int32)
        if kind == 0:
            out[y] = line
        elif kind == 2:
            out[y] = (line + up) & 255
        elif kind in (1, 3, 4):
            row = out[y]
            for x in range(stride):
                left = row[x - bpp] if x >= bpp else 0
                if kind == 1:
                    pred = left
                elif kind == 3:
                    pred = (left + up[x]) >> 1
                else:
                    upleft = up[x - bpp] if x >= bpp else 0
                    p = left + up[x] - upleft
                    pa, pb, pc = abs(p - left), abs(p - up[x]), abs(p - upleft)
                    pred = left if pa <= pb and pa <= pc else (up[x] if pb <= pc else upleft)
                row[x] = (line[x] + pred) & 255
        else:
            raise ValueError(f"{path}: bad filter {kind}")
    return out.reshape(height, width, bpp)[:, :, :3].astype(np.uint8)


def quadrant(side, q):
    h = side // 2
    xs = slice(h, side) if q in (1, 2) else slice(0, h)
    ys = slice(h, side) if q >= 2 else slice(0, h)
    return ys, xs


def quadrant_candidates(candidates, side):
    """The candidates' pixels of each quadrant as int32, made once: the type
    conversion is loading work, as it is for the C++ kernel's input."""
    out = []
    for q in range(4):
        ys, xs = quadrant(side, q)
        out.append(np.ascontiguousarray(candidates[:, ys, xs, :], dtype=np.int32))
    return out


def rank_tile(tile, quadrant_cands):
    """tile: int32 [side, side, 3]; quadrant_cands from quadrant_candidates."""
    lists = []
    for q in range(4):
        ys, xs = quadrant(tile.shape[0], q)
        diff = quadrant_cands[q] - tile[ys, xs, :]
        squared = (diff * diff).sum(axis=-1)
        distance = np.sqrt(squared.astype(np.float64)).astype(np.float32)
        sums = distance.astype(np.float64).sum(axis=(1, 2))
        lists.append(np.argsort(sums, kind="stable").astype("<u2"))
    return lists


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--dir", required=True)
    ap.add_argument("--tiles", default="0-99", help="FIRST-LAST")
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    first, last = (int(x) for x in a.tiles.split("-"))

    sources = [read_png_rgb(f"{a.dir}/original_tiles/{s:03d}.png") for s in range(267)]
    # Candidate 4s + r: source s turned r quarter turns counter-clockwise.
    candidates = np.stack([np.rot90(src, r) for src in sources for r in range(4)])
    tiles = [read_png_rgb(f"{a.dir}/unical/{t}.png").astype(np.int32)
             for t in range(first, last + 1)]
    quadrant_cands = quadrant_candidates(candidates, candidates.shape[1])

    # Only the ranking is timed; loading, conversion and writing are not, as
    # in tilebreaker-cli rank's "ms per tile".
    start = time.perf_counter()
    lists = [rank_tile(tile, quadrant_cands) for tile in tiles]
    seconds = time.perf_counter() - start
    with open(a.out, "wb") as out:
        for tile_lists in lists:
            for lst in tile_lists:
                out.write(lst.tobytes())
    n = len(tiles)
    print(f"numpy: ranked {n} tiles in {seconds:.2f} s ({seconds * 1000 / n:.3f} ms per tile)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
