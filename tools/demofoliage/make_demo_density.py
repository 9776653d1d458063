#!/usr/bin/env python3
"""Writes the demo terrain's density map: 64 x 64 texels over its 40 x 40
units (texel 32 at the origin), one grey byte per texel. Bit 0 plants grass
tufts around the flat middle where the crates and the lamp stand, bit 1
lays the moss detail layer on a patch beside the lamp. Standard library
only.

    python3 tools/demofoliage/make_demo_density.py demo/shared/scenes/terrain
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pngfile"))
from pngfile import write_png  # noqa: E402

SIDE = 64
UNITS_PER_TEXEL = 40.0 / SIDE


def texel(x, y):
    # World x and z of the texel centre.
    wx = (x + 0.5 - SIDE / 2) * UNITS_PER_TEXEL
    wz = (y + 0.5 - SIDE / 2) * UNITS_PER_TEXEL
    r = math.hypot(wx, wz)
    value = 0
    # Grass from 3 units out, thinning in a few gaps.
    if r > 3 and math.sin(0.9 * wx) * math.cos(0.7 * wz) < 0.55:
        value |= 1
    # Moss beside the lamp (which stands at x -5, z 5).
    if math.hypot(wx + 6.5, wz - 3.5) < 3.0:
        value |= 2
    return value


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(folder, exist_ok=True)
    write_png(os.path.join(folder, "density.png"), SIDE, SIDE, 1, texel)


if __name__ == "__main__":
    main()
