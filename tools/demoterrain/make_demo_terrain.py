#!/usr/bin/env python3
"""Writes the demo scene's terrain: a 65 x 65 heightmap (16-bit heights as a
grey-and-alpha PNG, high byte first), three detail textures and their weight
maps, and a global layer map (colour over the whole terrain, blended into the
distant colour map). Standard library only; run it again after changing the shapes here.

    python3 tools/demoterrain/make_demo_terrain.py demo/shared/scenes/terrain
"""
import math
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pngfile"))
from pngfile import write_png  # noqa: E402

SIDE = 65          # heightmap samples per side (2^6 + 1)
WEIGHT_SIDE = 64   # weight-map texels per side
DETAIL_SIDE = 32   # detail-texture texels per side


def height01(x, y):
    """0..1: flat in the middle (where the demo's crates stand), hills around."""
    u = (x / (SIDE - 1)) * 2 - 1
    v = (y / (SIDE - 1)) * 2 - 1
    r = math.hypot(u, v)
    rise = max(0.0, min(1.0, (r - 0.3) / 0.6))
    rise = rise * rise * (3 - 2 * rise)
    ripple = 0.5 + 0.25 * math.sin(5.1 * u + 1.3) * math.cos(4.3 * v - 0.7) + 0.25 * math.sin(9.7 * (u + v))
    return rise * (0.45 + 0.55 * ripple)


def weights(x, y):
    """Sand, grass and rock shares of the weight-map texel (x, y)."""
    hx = x / (WEIGHT_SIDE - 1) * (SIDE - 1)
    hy = y / (WEIGHT_SIDE - 1) * (SIDE - 1)
    h = height01(hx, hy)
    slope = abs(height01(min(hx + 1, SIDE - 1), hy) - height01(max(hx - 1, 0), hy)) + \
        abs(height01(hx, min(hy + 1, SIDE - 1)) - height01(hx, max(hy - 1, 0)))
    u = (x / (WEIGHT_SIDE - 1)) * 2 - 1
    v = (y / (WEIGHT_SIDE - 1)) * 2 - 1
    # A sandy path through the flat middle, rock on the heights and slopes.
    sand = max(0.0, 1.0 - abs(v - 0.35 * math.sin(2.5 * u)) / 0.12) * (1.0 - min(1.0, h * 4))
    rock = min(1.0, max(0.0, (h - 0.45) / 0.2) + slope * 6)
    grass = max(0.0, 1.0 - sand - rock)
    total = sand + grass + rock
    return sand / total, grass / total, rock / total


def detail(seed, base, spread):
    rng = random.Random(seed)
    noise = [[rng.uniform(-1, 1) for _ in range(DETAIL_SIDE)] for _ in range(DETAIL_SIDE)]

    def pixel(x, y):
        n = (noise[y][x] + noise[(y + 1) % DETAIL_SIDE][x] + noise[y][(x + 1) % DETAIL_SIDE]) / 3
        return bytes(max(0, min(255, int(c + n * spread))) for c in base)
    return pixel


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "demo/shared/scenes/terrain"
    os.makedirs(folder, exist_ok=True)

    def height_pixel(x, y):
        raw = int(round(height01(x, y) * 65535))
        return bytes((raw >> 8, raw & 0xFF))
    write_png(os.path.join(folder, "height.png"), SIDE, SIDE, 2, height_pixel)

    for index, name in enumerate(("sand", "grass", "rock")):
        write_png(os.path.join(folder, name + "Weight.png"), WEIGHT_SIDE, WEIGHT_SIDE, 1,
                  lambda x, y, i=index: bytes((int(round(weights(x, y)[i] * 255)),)))
    # Drier towards one corner, lusher towards the other.
    write_png(os.path.join(folder, "globalLayer.png"), WEIGHT_SIDE, WEIGHT_SIDE, 3,
              lambda x, y: bytes((150 + x, 170 + (y // 2), 90)))
    write_png(os.path.join(folder, "sand.png"), DETAIL_SIDE, DETAIL_SIDE, 3, detail(1, (205, 180, 120), 40))
    write_png(os.path.join(folder, "grass.png"), DETAIL_SIDE, DETAIL_SIDE, 3, detail(2, (70, 130, 50), 50))
    write_png(os.path.join(folder, "rock.png"), DETAIL_SIDE, DETAIL_SIDE, 3, detail(3, (120, 115, 110), 60))


if __name__ == "__main__":
    main()
