"""The PNG writer of the demo data tools: 8 bits a channel, no filter, one
zlib stream. Standard library only, so the tools run on a bare Python.

A tool in a sibling folder imports it after putting this folder on its path:

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pngfile"))
    from pngfile import write_png
"""
import struct
import zlib

# Channels to PNG colour type: grey, grey and alpha, RGB, RGBA.
COLOR_TYPES = {1: 0, 2: 4, 3: 2, 4: 6}


def write_png(path, width, height, channels, pixel):
    """pixel(x, y) gives `channels` bytes (an int, for one channel)."""
    color_type = COLOR_TYPES[channels]
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            value = pixel(x, y)
            if isinstance(value, int):
                rows.append(value)
            else:
                rows.extend(value)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, color_type, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
                  + chunk(b"IEND", b""))
