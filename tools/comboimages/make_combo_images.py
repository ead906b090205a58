#!/usr/bin/env python3
"""Draws the combo counter's pictures: the digits combo0.png ... combo9.png
(64 x 64, seven-segment figures with an outline on transparency) and the
background fire.png (256 x 128, a flame whose core is opaque). Everything is
computed here, so the pictures are the same on every build.

    make_combo_images.py OUTPUT_DIR
"""
import math
import os
import struct
import sys
import zlib


def write_png(path, width, height, pixels):
    """pixels: rows of (r, g, b, a) tuples."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)  # no filter
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    data += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


# Segments a-g as rectangles (x0, y0, x1, y1) in a 64 x 64 cell.
SEGMENTS = {
    "a": (18, 6, 46, 14),
    "b": (40, 8, 48, 32),
    "c": (40, 32, 48, 56),
    "d": (18, 50, 46, 58),
    "e": (16, 32, 24, 56),
    "f": (16, 8, 24, 32),
    "g": (18, 28, 46, 36),
}
DIGITS = ["abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg", "abcdfg"]
FILL = (255, 236, 120, 255)
OUTLINE = (120, 20, 0, 255)
OUTLINE_WIDTH = 2


def digit_pixels(digit):
    on = [SEGMENTS[s] for s in DIGITS[digit]]

    def inside(x, y, grow):
        return any(x0 - grow <= x < x1 + grow and y0 - grow <= y < y1 + grow for x0, y0, x1, y1 in on)

    rows = []
    for y in range(64):
        row = []
        for x in range(64):
            if inside(x, y, 0):
                row.append(FILL)
            elif inside(x, y, OUTLINE_WIDTH):
                row.append(OUTLINE)
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def fire_pixels(width=256, height=128):
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            # Distance from the centre of an ellipse filling the picture,
            # with flame tongues rising from its top.
            u = (x - width / 2) / (width / 2)
            v = (y - height * 0.55) / (height * 0.45)
            tongues = 0.18 * math.sin(u * 9.0) * max(0.0, -v)
            d = math.sqrt(u * u + v * v) + tongues
            if d < 0.8:
                alpha = 255
            elif d < 1.0:
                alpha = int(255 * (1.0 - d) / 0.2)
            else:
                alpha = 0
            heat = (y * 8 // height) / 7.0  # hotter at the bottom, in eight bands
            r = 255
            g = int(40 + 170 * heat)
            b = int(10 + 40 * heat)
            row.append((r, g, b, alpha))
        rows.append(row)
    return rows


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for digit in range(10):
        write_png(os.path.join(out, "combo%d.png" % digit), 64, 64, digit_pixels(digit))
    write_png(os.path.join(out, "fire.png"), 256, 128, fire_pixels())


if __name__ == "__main__":
    main()
