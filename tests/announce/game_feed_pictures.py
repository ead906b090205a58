#!/usr/bin/env python3
"""Checks the settings window's feed items in the stand-in game's screenshots.

  game_feed_pictures.py --font FACE.ttc --case game|gamenoimage --closed BEFORE.bmp --open AFTER.bmp
  game_feed_pictures.py --font FACE.ttc --case game|gamenoimage --buttons

BEFORE is the screen before Shift+F1, AFTER with the window open; the game
runs at 1280x720 windowed, so the overlay's font is 16 pixels at scale 1
and its window sits at (0, 0). The document is the one feed_bed.py serves
for the case. Where things must be is worked out here, not read from the
module: the overlay library's default layout (title and menu bars 16 + 2 * 3
pixels, window padding 8, item spacing 8 x 4, button padding 4 x 3) and the
advance widths of the test bed's face at 16 pixels (scaled by ascent minus
descent, summed and rounded up, as the overlay library measures text):

- the announcement line "公告: <announcement>" is the second line of the
  window, its ink ending where its advances end, and the version line moved
  below it;
- the help page's first separator under its seven texts (one of three
  lines), and between it and the second the image, exactly its 128x64
  pattern of 32-pixel squares at the window's left padding, or nothing;
- under the second separator one row per friend link: "name url" ending where
  its advances end, and on the same line its button, 22 pixels high and the
  width of "浏览" plus its padding, with the label's ink inside;
- before Shift+F1, neither the window nor the pattern.

With --buttons it prints where each link's button will be (its middle, a
line each), for the clicks.
"""
import argparse
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "game"))
sys.path.insert(0, HERE)
from game_text_pictures import read_bmp  # noqa: E402
import feed_bed  # noqa: E402

FONT_PIXELS = 16
PADDING = 8
SPACING_X, SPACING_Y = 8, 4
FRAME_PAD_X, FRAME_PAD_Y = 4, 3
BAR = FONT_PIXELS + 2 * FRAME_PAD_Y
LINE_PITCH = FONT_PIXELS + SPACING_Y
CONTENT_TOP = 2 * BAR + PADDING  # under the title and menu bars
BUTTON_HEIGHT = FONT_PIXELS + 2 * FRAME_PAD_Y
# The dark style's colours as they come out over the game: the title bar of
# the focused window, a separator line, a button.
TITLE = (41, 74, 122)
SEPARATOR = (65, 65, 73)
VERSION_TEXT = "当前版本: 6.5.9"
# The help page's items above its first separator, in lines each: the
# introduction, the hot keys (one text of three lines), five more lines.
HELP_ITEM_LINES = [1, 3, 1, 1, 1, 1, 1]
BUTTON_LABEL = "浏览"
# The last glyph's ink may stop short of its advance by its side bearing.
INK_SHORT = 4


class FaceMetrics:
    """Advance widths of one face of a TrueType collection (or font)."""

    def __init__(self, path, pixels, index=0):
        with open(path, "rb") as f:
            data = f.read()
        base = struct.unpack_from(">I", data, 12 + 4 * index)[0] if data[:4] == b"ttcf" else 0
        tables = {}
        for i in range(struct.unpack_from(">H", data, base + 4)[0]):
            tag, _, offset, _ = struct.unpack_from(">4sIII", data, base + 12 + 16 * i)
            tables[tag] = offset
        hhea = tables[b"hhea"]
        ascent, descent = struct.unpack_from(">hh", data, hhea + 4)
        metrics = struct.unpack_from(">H", data, hhea + 34)[0]
        self.scale = pixels / (ascent - descent)
        self.advances = [struct.unpack_from(">H", data, tables[b"hmtx"] + 4 * i)[0] for i in range(metrics)]
        self.glyphs = self._unicode_map(data, tables[b"cmap"])

    @staticmethod
    def _unicode_map(data, cmap):
        for i in range(struct.unpack_from(">H", data, cmap + 2)[0]):
            platform, encoding, offset = struct.unpack_from(">HHI", data, cmap + 4 + 8 * i)
            sub = cmap + offset
            if (platform, encoding) not in ((3, 1), (0, 3)) or struct.unpack_from(">H", data, sub)[0] != 4:
                continue
            count = struct.unpack_from(">H", data, sub + 6)[0] // 2
            ends = struct.unpack_from(">%dH" % count, data, sub + 14)
            starts = struct.unpack_from(">%dH" % count, data, sub + 16 + 2 * count)
            deltas = struct.unpack_from(">%dh" % count, data, sub + 16 + 4 * count)
            range_at = sub + 16 + 6 * count
            ranges = struct.unpack_from(">%dH" % count, data, range_at)
            glyphs = {}
            for k in range(count):
                for c in range(starts[k], min(ends[k], 0xFFFE) + 1):
                    if ranges[k] == 0:
                        glyphs[c] = (c + deltas[k]) & 0xFFFF
                    else:
                        g = struct.unpack_from(">H", data, range_at + 2 * k + ranges[k] + 2 * (c - starts[k]))[0]
                        glyphs[c] = (g + deltas[k]) & 0xFFFF if g else 0
            return glyphs
        raise ValueError("no Unicode character map")

    def width(self, text):
        total = 0.0
        for ch in text:
            glyph = self.glyphs.get(ord(ch), 0)
            total += self.advances[min(glyph, len(self.advances) - 1)] * self.scale
        return math.floor(total + 0.99999)


def near(a, b, tolerance):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def is_ink(p):
    return min(p) >= 110


def is_blue(p):
    return p[2] - p[0] >= 50 and p[2] >= 90


def is_header(p):
    # Fainter than a button: the header colour at a lower alpha.
    return p[2] - p[0] >= 35 and p[2] >= 70


class Screen:
    def __init__(self, path):
        self.width, self.height, self.rows = read_bmp(path)

    def ink_extent(self, top, x0=0, x1=None):
        """Leftmost and rightmost ink of a text line box, or None."""
        xs = [x for y in range(top, min(top + FONT_PIXELS, self.height))
              for x in range(x0, x1 or self.width) if is_ink(self.rows[y][x])]
        return (min(xs), max(xs)) if xs else None

    def count(self, colour, tolerance=3, box=None):
        x0, y0, x1, y1 = box or (0, 0, self.width, self.height)
        return sum(1 for y in range(y0, y1) for x in range(x0, x1) if near(self.rows[y][x], colour, tolerance))

    def separators(self):
        """Rows drawn as a separator line over the window's width."""
        return [y for y in range(CONTENT_TOP, self.height)
                if sum(near(self.rows[y][x], SEPARATOR, 12) for x in range(20, 1000)) >= 950]


class Checks:
    def __init__(self):
        self.failed = 0

    def __call__(self, ok, what):
        print(("ok: " if ok else "FAILED: ") + what)
        self.failed += 0 if ok else 1
        return ok


def first_separator():
    """Under the three lines, the help header and the help page's texts."""
    top = CONTENT_TOP + 3 * LINE_PITCH + BAR + SPACING_Y
    return top + sum(lines * FONT_PIXELS + SPACING_Y for lines in HELP_ITEM_LINES)


def link_rows(face, document, image):
    """(button left, top, width) of each friend link's button."""
    second = first_separator() + SPACING_Y + (feed_bed.PATTERN_CELL * 2 + SPACING_Y if image else 0)
    width = face.width(BUTTON_LABEL) + 2 * FRAME_PAD_X
    return [(PADDING + face.width(link["name"] + " " + link["url"]) + SPACING_X,
             second + SPACING_Y + i * (BUTTON_HEIGHT + SPACING_Y), width) for i, link in enumerate(document["friends"])]


def check_line(check, screen, face, index, text, what):
    top = CONTENT_TOP + index * LINE_PITCH
    end = PADDING + face.width(text)
    extent = screen.ink_extent(top, 0, 1000)
    check(extent is not None and PADDING <= extent[0] <= PADDING + 4 and end - INK_SHORT <= extent[1] < end,
          "%s: ink of \"%s\" in the line box at y %d from x %d to %d (found %s)" % (what, text, top, PADDING, end,
                                                                                 extent))


def check_pattern(check, screen, top, present):
    cell, columns = feed_bed.PATTERN_CELL, feed_bed.PATTERN_COLUMNS
    colours = feed_bed.PATTERN_COLOURS
    width, height = cell * columns, cell * (len(colours) // columns)
    if not present:
        found = [screen.count(c) for c in colours]
        check(max(found) < cell, "no square of the pattern anywhere (pixels of its colours: %s)" % found)
        return
    x0 = PADDING
    for i, colour in enumerate(colours):
        box = (x0 + cell * (i % columns), top + cell * (i // columns))
        box += (box[0] + cell, box[1] + cell)
        inside = screen.count(colour, 3, box)
        check(inside == cell * cell, "square %d of the image, %s, fills (%d, %d)-(%d, %d): %d of %d pixels" %
              ((i, colour) + box + (inside, cell * cell)))
    # Exactly that size: its colours stop at its edges.
    outside = [screen.count(c) - screen.count(c, 3, (x0, top, x0 + width, top + height)) for c in colours]
    check(max(outside) < cell, "the image's colours nowhere outside its %dx%d (pixels: %s)" % (width, height, outside))


def check_friend(check, screen, row, link, what):
    left, top, width = row
    text = link["name"] + " " + link["url"]
    text_end = left - SPACING_X
    right, bottom = left + width - 1, top + BUTTON_HEIGHT - 1
    rows = screen.rows
    across, down = range(left, right + 1), range(top, bottom + 1)
    edges = ([rows[top][x] for x in across] + [rows[bottom][x] for x in across] +
             [rows[y][left] for y in down] + [rows[y][right] for y in down])
    beside = ([rows[y][left - 1] for y in down] + [rows[y][right + 1] for y in down] +
              [rows[top - 1][x] for x in across] + [rows[bottom + 1][x] for x in across])
    check(all(is_blue(p) for p in edges) and not any(is_blue(p) for p in beside),
          "%s: the button \"%s\" is the rectangle (%d, %d)-(%d, %d)" % (what, BUTTON_LABEL, left, top, right, bottom))
    label = sum(is_ink(rows[y][x]) for y in range(top, bottom) for x in range(left, right))
    check(label >= 20, "%s: the button's label drawn inside it (%d ink pixels)" % (what, label))
    extent = screen.ink_extent(top + FRAME_PAD_Y, 0, left)
    check(extent is not None and PADDING <= extent[0] <= PADDING + 4 and text_end - INK_SHORT <= extent[1] < text_end,
          "%s: ink of \"%s\" from x %d to %d before the button (found %s)" % (what, text, PADDING, text_end, extent))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--font", required=True)
    parser.add_argument("--case", required=True, choices=["game", "gamenoimage"])
    parser.add_argument("--closed")
    parser.add_argument("--open")
    parser.add_argument("--buttons", action="store_true", help="print the middle of each link's button and stop")
    args = parser.parse_args()
    image = args.case == "game"
    document = feed_bed.game_document("https://image/pattern.png" if image else None)
    face = FaceMetrics(args.font, FONT_PIXELS)
    rows = link_rows(face, document, image)
    if args.buttons:
        for left, top, width in rows:
            print(left + width // 2, top + BUTTON_HEIGHT // 2)
        return 0
    if not args.closed or not args.open:
        parser.error("--closed and --open are needed")
    check = Checks()

    closed = Screen(args.closed)
    title = sum(near(closed.rows[10][x], TITLE, 6) for x in range(4, 600))
    check(title < 100, "before Shift+F1: no window title bar (%d of 596 pixels of its colour)" % title)
    check_pattern(check, closed, 0, False)

    screen = Screen(args.open)
    title = sum(near(screen.rows[10][x], TITLE, 6) for x in range(4, 600))
    check(title > 500, "after Shift+F1: the window's title bar (%d of 596 pixels of its colour)" % title)
    check_line(check, screen, face, 1, "公告: " + document["announcement"], "the announcement line")
    check_line(check, screen, face, 2, VERSION_TEXT, "the version line under it")

    first = first_separator()
    second = rows[0][1] - SPACING_Y
    found = screen.separators()
    check(found[:2] == [first, second], "the help page's separators at y %d and %d, %s (found %s)" %
          (first, second, "the image between them" if image else "nothing between them", found[:3]))
    check_pattern(check, screen, first + SPACING_Y, image)
    for i, (row, link) in enumerate(zip(rows, document["friends"])):
        check_friend(check, screen, row, link, "friend link %d" % (i + 1))

    # Then the settings pages' headers, across the window: no further row.
    below = rows[-1][1] + BUTTON_HEIGHT + SPACING_Y + BUTTON_HEIGHT // 2
    header = sum(is_header(screen.rows[below][x]) for x in range(100, 1000))
    check(header >= 880, "a header across the window right under the %d link rows (%d of 900 pixels)" %
          (len(rows), header))
    return 1 if check.failed else 0


if __name__ == "__main__":
    sys.exit(main())
