#!/usr/bin/env python3
"""Measures the stand-in game's screen pictures (24-bit BMP files) for the
settings window check. One measurement per call, printed as one line:

  gui_pictures.py window PICTURE           -> "window W H" or "window none"
  gui_pictures.py ink PICTURE X0 Y0 X1 Y1   -> "ink N": bright (text) pixels
  gui_pictures.py diff A B X0 Y0 X1 Y1      -> "diff CHANGED OFF_EDGE MAX"
  gui_pictures.py png PICTURE OUT.png [X0 Y0 X1 Y1 [ZOOM]]
                                            -> writes a PNG copy (of a region,
                                               each pixel ZOOM times)

The window is found from its own drawing: it opens at the top left corner,
its background is an almost opaque dark grey, so down its left padding
column (x 2) and along the padding row under the menu bar it is dark
wherever the game's scene is not; the first lighter pixel is its border.
Regions are half-open: X0 <= x < X1, Y0 <= y < Y1.

diff counts the pixels whose colour differs between A and B, those of them
that lie where A is flat (no neighbour within 2 pixels differs from it by
more than 8 levels in a channel: an edge-smoothing filter has no business
there), and the largest change of a channel.
"""
import struct
import sys
import zlib

DARK = 45  # every channel at most this: the window's background over the scene


class Picture:
    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        if data[:2] != b"BM":
            raise ValueError("%s is not a BMP file" % path)
        offset = struct.unpack_from("<I", data, 10)[0]
        self.width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
        if bits != 24:
            raise ValueError("%s has %d bits per pixel" % (path, bits))
        self.height = abs(height)
        stride = (self.width * 3 + 3) & ~3
        rows = []
        for y in range(self.height):
            source = self.height - 1 - y if height > 0 else y
            start = offset + source * stride
            rows.append(data[start:start + self.width * 3])
        self.rows = rows

    def rgb(self, x, y):
        row = self.rows[y]
        return row[3 * x + 2], row[3 * x + 1], row[3 * x]


def dark(c):
    return max(c) <= DARK


def window(p, menu_bottom=44):
    padding_row = menu_bottom + 4
    if not dark(p.rgb(2, padding_row)):
        return None
    right = 2
    while right < p.width and dark(p.rgb(right, padding_row)):
        right += 1
    bottom = padding_row
    while bottom < p.height and dark(p.rgb(2, bottom)):
        bottom += 1
    return right + 1, bottom + 1  # the border is the window's last pixel


def ink(p, x0, y0, x1, y1):
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if min(p.rgb(x, y)) >= 160)


def flat_at(p, x, y):
    c = p.rgb(x, y)
    for dy in range(-2, 3):
        for dx in range(-2, 3):
            nx, ny = x + dx, y + dy
            if 0 <= nx < p.width and 0 <= ny < p.height:
                n = p.rgb(nx, ny)
                if max(abs(n[i] - c[i]) for i in range(3)) > 8:
                    return False
    return True


def diff(a, b, x0, y0, x1, y1):
    changed = off_edge = biggest = 0
    for y in range(y0, y1):
        if a.rows[y][3 * x0:3 * x1] == b.rows[y][3 * x0:3 * x1]:
            continue
        for x in range(x0, x1):
            ca, cb = a.rgb(x, y), b.rgb(x, y)
            if ca != cb:
                changed += 1
                biggest = max(biggest, max(abs(ca[i] - cb[i]) for i in range(3)))
                if flat_at(a, x, y):
                    off_edge += 1
    return changed, off_edge, biggest


def write_png(p, path, x0=0, y0=0, x1=None, y1=None, zoom=1):
    x1 = p.width if x1 is None else x1
    y1 = p.height if y1 is None else y1
    lines = []
    for y in range(y0, y1):
        line = b"\0" + bytes(v for x in range(x0, x1) for v in p.rgb(x, y) * zoom)
        lines.extend([line] * zoom)
    raw = b"".join(lines)
    width, height = (x1 - x0) * zoom, (y1 - y0) * zoom

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        f.write(chunk(b"IEND", b""))


def main(argv):
    what = argv[1]
    if what == "window":
        found = window(Picture(argv[2]))
        print("window none" if found is None else "window %d %d" % found)
    elif what == "ink":
        print("ink %d" % ink(Picture(argv[2]), *map(int, argv[3:7])))
    elif what == "diff":
        print("diff %d %d %d" % diff(Picture(argv[2]), Picture(argv[3]), *map(int, argv[4:8])))
    elif what == "png":
        write_png(Picture(argv[2]), argv[3], *map(int, argv[4:9]))
    else:
        raise SystemExit("unknown measurement %s" % what)


if __name__ == "__main__":
    main(sys.argv)
