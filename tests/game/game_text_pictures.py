#!/usr/bin/env python3
"""Checks the stand-in game's texts in two screenshots of one frame.

  game_text_pictures.py OFF.bmp ON.bmp

Both pictures come from a 640x480 game shown full screen at 1280x720, with
the game's four texts and 146 short ones on a grid; OFF without custom
colours, ON with the default ones. The places below are worked out here
from the layout rules (anchors in 640x480 units, vertical distances scaled
by 720 / 720), not taken from the module:

- each text's glyphs start at its re-anchored place, in the game's colour
  in OFF and in its category's colour in ON (the status line has none);
- in ON each drawn text sits on the default background (black, alpha 80),
  found as the pixels that are OFF's darkened by 175 / 255: the darkened
  area starts exactly at the re-anchored place (a background in OFF too
  would leave no such pixels);
- of the 150 texts a frame sends, the first 100 are drawn: grid cells 0-95
  show a glyph (and a background in ON), cells 96-145 are the scene itself.
"""
import struct
import sys

CHAT_OUTPUT = (248, 236, 10)
CHAT_INPUT = (9, 249, 20)
SYSTEM_INFO = (29, 193, 228)

# text, re-anchored place, the game's colour, the colour with custom colours on
TEXTS = [
    ("chat line (20, 70)", (36, 100), (230, 230, 230), CHAT_OUTPUT),    # (20 - 16 + 32, (70 - 60) + 90)
    ("typed command (20, 40)", (22, 41), (255, 120, 105), CHAT_INPUT),  # (20 - 2 + 4, (40 - 2) + 3)
    ("system line (400, 50)", (832, 110), (255, 240, 60), SYSTEM_INFO),  # (400 - 432 + 864, (50 - 120) + 180)
    ("status line (10, 400)", (20, 552), (200, 255, 200), None),  # (10 - 10 + 20, (400 - 304) + 456)
]
GRID_COLOUR = (180, 180, 255)
GRID_SENT = 146
GRID_DRAWN = 100 - len(TEXTS)  # after the game's own four texts


def grid_cell(k):
    # the lower right quarter keeps its places
    x, y = 330 + 20 * (k % 15), 250 + 23 * ((k // 15) % 10)
    return x, y, x + 20, y + 23


def read_bmp(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"BM":
        raise ValueError(path + ": not a BMP")
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    if bits not in (24, 32):
        raise ValueError(path + ": %d bits a pixel" % bits)
    step = bits // 8
    stride = (width * step + 3) & ~3
    rows = []
    for row in range(abs(height)):
        y = abs(height) - 1 - row if height > 0 else row
        start = offset + y * stride
        line = data[start:start + width * step]
        rows.append([(line[i + 2], line[i + 1], line[i]) for i in range(0, width * step, step)])
    return width, abs(height), rows


def near(a, b, tolerance):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


class Picture:
    def __init__(self, path):
        self.width, self.height, self.rows = read_bmp(path)

    def at(self, x, y):
        if 0 <= x < self.width and 0 <= y < self.height:
            return self.rows[y][x]
        return None

    def pixels(self, box):
        x0, y0, x1, y1 = box
        for y in range(max(y0, 0), min(y1, self.height)):
            for x in range(max(x0, 0), min(x1, self.width)):
                yield x, y, self.rows[y][x]


def bounds(points):
    if not points:
        return None
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return min(xs), min(ys), max(xs) + 1, max(ys) + 1


def glyphs(picture, box, colour, tolerance=12):
    return [(x, y) for x, y, p in picture.pixels(box) if near(p, colour, tolerance)]


def darkened(off, on, box, exclude):
    """Pixels of ON that are OFF's under the background, away from glyphs."""
    found = []
    for x, y, p in on.pixels(box):
        q = off.at(x, y)
        if any(near(q, c, 60) or near(p, c, 60) for c in exclude):
            continue
        if near(p, tuple(v * 175 // 255 for v in q), 3) and not near(p, q, 3):
            found.append((x, y))
    return found


def main():
    off, on = Picture(sys.argv[1]), Picture(sys.argv[2])
    failures = []

    def check(what, ok, detail=""):
        print(("ok: " if ok else "FAILED: ") + what + (" (%s)" % detail if detail else ""))
        if not ok:
            failures.append(what)

    check("both pictures 1280x720", (off.width, off.height) == (on.width, on.height) == (1280, 720),
          "%dx%d, %dx%d" % (off.width, off.height, on.width, on.height))
    if failures:
        return 1

    for name, (x, y), own, custom in TEXTS:
        window = (x - 10, y - 10, x + 260, y + 40)
        shown = custom or own
        for label, picture, colour in (("off", off, own), ("on", on, shown)):
            found = glyphs(picture, window, colour)
            box = bounds(found)
            placed = box is not None and x <= box[0] <= x + 6 and y <= box[1] <= y + 12
            check("%s, %s: %d glyph pixels in %s starting at its place (%d, %d)"
                  % (name, label, len(found), colour, x, y),
                  len(found) >= 20 and placed, "glyphs from %s" % (box[:2],) if box else "none")
        if custom:
            check("%s, on: none left in the game's colour" % name, not glyphs(on, window, own))
        mask = darkened(off, on, window, [own, shown])
        box = bounds(mask)
        check("%s, on: its background starts exactly at (%d, %d)" % (name, x, y),
              box is not None and len(mask) >= 100 and box[:2] == (x, y),
              "%d pixels from %s" % (len(mask), box[:2]) if box else "none")

    drawn_glyphs = drawn_backgrounds = undrawn_untouched = 0
    for k in range(GRID_SENT):
        box = grid_cell(k)
        has_glyph = bool(glyphs(off, box, GRID_COLOUR)) and bool(glyphs(on, box, GRID_COLOUR))
        has_background = len(darkened(off, on, box, [GRID_COLOUR])) >= 20
        untouched = all(near(p, off.at(x, y), 2) for x, y, p in on.pixels(box))
        if k < GRID_DRAWN:
            drawn_glyphs += has_glyph
            drawn_backgrounds += has_background
        else:
            undrawn_untouched += not has_glyph and not has_background and untouched
    check("grid: the first %d of %d texts drawn" % (GRID_DRAWN, GRID_SENT), drawn_glyphs == GRID_DRAWN,
          "%d with glyphs" % drawn_glyphs)
    check("grid: each drawn one on its background", drawn_backgrounds == GRID_DRAWN,
          "%d with backgrounds" % drawn_backgrounds)
    check("grid: the %d after the hundredth text of the frame not drawn" % (GRID_SENT - GRID_DRAWN),
          undrawn_untouched == GRID_SENT - GRID_DRAWN, "%d untouched" % undrawn_untouched)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
