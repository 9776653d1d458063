#!/usr/bin/env python3
"""Writes the demo terrain's density map: 64 x 64 texels over its 20 x 20
units (texel 32 at the origin), one grey byte per texel. Bit 0 plants grass
tufts on a ring around the crates and lamp, bit 1 lays the moss detail layer
on a patch behind the lamp. Standard library only.

    python3 tools/demofoliage/make_demo_density.py demo/shared/scenes/terrain
"""
import math
import os
import struct
import sys
import zlib

SIDE = 64
UNITS_PER_TEXEL = 20.0 / SIDE


def write_grey_png(path, side, value):
    rows = bytearray()
    for y in range(side):
        rows.append(0)
        rows.extend(value(x, y) for x in range(side))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", side, side, 8, 0, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
                  + chunk(b"IEND", b""))


def texel(x, y):
    # World x and z of the texel centre.
    wx = (x + 0.5 - SIDE / 2) * UNITS_PER_TEXEL
    wz = (y + 0.5 - SIDE / 2) * UNITS_PER_TEXEL
    r = math.hypot(wx, wz)
    value = 0
    # Grass from 2.5 units out, thinning in a few gaps.
    if r > 2.5 and math.sin(1.7 * wx) * math.cos(1.3 * wz) < 0.55:
        value |= 1
    # Moss behind the lamp (which stands at x -3, z 2).
    if math.hypot(wx + 4.5, wz + 2.5) < 2.5:
        value |= 2
    return value


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(folder, exist_ok=True)
    write_grey_png(os.path.join(folder, "density.png"), SIDE, texel)


if __name__ == "__main__":
    main()
