#!/usr/bin/env python3
"""Writes the demo scene's small textures: the flame sprite of the lamp's
fire, the rain drop streak, and the crate planks. Standard
library only; run it again after changing the shapes here.

    python3 tools/demoeffects/make_demo_effects.py demo/shared/scenes/effects
"""
import math
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pngfile"))
from pngfile import write_png  # noqa: E402


def clamp(value):
    return max(0, min(255, int(value)))


def flame(x, y, side=32):
    """A soft round blob, white-yellow in the middle, orange at the rim,
    its alpha falling to nothing at the edge."""
    u = (x + 0.5) / side * 2 - 1
    v = (y + 0.5) / side * 2 - 1
    r = min(1.0, math.hypot(u, v * 0.85))
    core = max(0.0, 1.0 - r)
    alpha = core * core * (3 - 2 * core)
    return bytes((255, clamp(120 + 135 * core), clamp(30 + 200 * core * core), clamp(255 * alpha)))


def drop(x, y, width=8, height=32):
    """A thin vertical streak, brightest in its lower part."""
    u = abs((x + 0.5) / width * 2 - 1)
    v = (y + 0.5) / height
    alpha = max(0.0, 1.0 - u * 1.6) * (0.3 + 0.7 * v)
    return bytes((200, 215, 255, clamp(255 * alpha)))


def crate_texture(seed=7, side=64):
    """Planks with dark seams and a frame, a little grain noise."""
    rng = random.Random(seed)
    grain = [rng.uniform(-1, 1) for _ in range(side * side)]

    def pixel(x, y):
        frame = x < 5 or y < 5 or x >= side - 5 or y >= side - 5
        seam = (y % 16) in (0, 1) and not frame
        shade = 0.55 if seam else (0.8 if frame else 1.0)
        n = grain[y * side + x] * 12 + 8 * math.sin(x * 0.7 + (y // 16) * 2.1)
        return bytes((clamp((190 + n) * shade), clamp((130 + n * 0.8) * shade), clamp((70 + n * 0.5) * shade)))
    return pixel


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "demo/shared/scenes/effects"
    os.makedirs(folder, exist_ok=True)
    write_png(os.path.join(folder, "flame.png"), 32, 32, 4, flame)
    write_png(os.path.join(folder, "drop.png"), 8, 32, 4, drop)
    write_png(os.path.join(folder, "crate.png"), 64, 64, 3, crate_texture())


if __name__ == "__main__":
    main()
