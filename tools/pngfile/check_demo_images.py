#!/usr/bin/env python3
"""Checks that the demo's generated images are what their tools write now:
runs each tool into a fresh folder and compares every image it writes with
the one shipped under demo/: the same header and the same pixel rows (the
compressed bytes may differ from one zlib to another). Prints each file
that differs or is missing and exits 1 when there is any.

    python3 tools/pngfile/check_demo_images.py [repository root]
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

# Each tool and the demo folder its output is shipped in.
TOOLS = [
    ("tools/demoeffects/make_demo_effects.py", "demo/shared/scenes/effects"),
    ("tools/demoterrain/make_demo_terrain.py", "demo/shared/scenes/terrain"),
    ("tools/demofoliage/make_demo_density.py", "demo/shared/scenes/terrain"),
]


def png_content(path):
    """The IHDR bytes and the inflated IDAT data of a PNG, or None."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    header, packed, at = None, b"", 8
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            packed += body
        at += 12 + length
    try:
        return header, zlib.decompress(packed)
    except zlib.error:
        return None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    faults = []
    with tempfile.TemporaryDirectory(prefix="orvane-demo-images-") as work:
        for index, (tool, shipped) in enumerate(TOOLS):
            out = os.path.join(work, str(index))
            result = subprocess.run([sys.executable, os.path.join(root, tool), out],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            if result.returncode != 0:
                faults.append("%s failed: %s" % (tool, result.stderr.strip()))
                continue
            written = sorted(os.listdir(out))
            if not written:
                faults.append("%s wrote nothing" % tool)
            for name in written:
                theirs = os.path.join(root, shipped, name)
                if not os.path.exists(theirs):
                    faults.append("%s: %s is not shipped in %s" % (tool, name, shipped))
                elif png_content(os.path.join(out, name)) is None or \
                        png_content(os.path.join(out, name)) != png_content(theirs):
                    faults.append("%s: %s differs from %s" % (tool, name, theirs))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
