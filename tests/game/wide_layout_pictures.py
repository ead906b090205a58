#!/usr/bin/env python3
"""Measures a picture of the stand-in game against where its scene and
interface must land on the player's screen.

  wide_layout_pictures.py --game WxH --screen WxH --interface shown|hidden PICTURE.bmp ...

--game is the game's resolution (its .\\config.ini), --screen the size of
the picture the player sees (the back buffer: the game's resolution when
windowed, the desktop in full screen). The expectations are worked out here
from the game's own drawing (its camera, its 800x600 interface layout, its
markers in screen pixels, as host/game/StandInGame.cpp draws them) and from
what a wide screen asks of them, not from the module:

- the 3D scene keeps its proportions: its vertical field of view stays the
  game's and the horizontal one follows the screen's shape, so the game's
  sphere is as wide as it is high;
- the 2D interface keeps its 4:3 shape in a column as high as the screen,
  centred on it; hidden, none of it is on the screen;
- the markers the game places in its own pixels through its placement
  routines sit inside that column, 8 pixels from its edges, scaled like the
  interface; the frame is then stretched from the game's resolution to the
  screen.

Prints one line per measurement ("ok: ..." or "FAILED: ...") and exits 1 when
any failed.
"""
import argparse
import math
import struct
import sys

# Colours the game draws with (red, green, blue).
SPHERE = (0xE0, 0x30, 0x20)
PANELS = {  # the interface's three panels in its 800x600 layout, y up: x0, y0, x1, y1
    "bottom bar": ((0x20, 0x28, 0x68), (0, 0, 800, 60)),
    "left panel": ((0x88, 0x30, 0x20), (10, 450, 160, 590)),
    "right panel": ((0x20, 0x88, 0x30), (640, 450, 790, 590)),
}
MARKERS = {"left marker": (0xF0, 0xF0, 0x20), "right marker": (0x20, 0xF0, 0xF0)}
COLOUR_FUZZ = 12  # per channel

# The game's camera: projection diagonal, eye, target; the sphere's centre and radius.
CAMERA_M22 = 2.3036299
EYE = (0.0, 3.0, -1.0)
TARGET = (0.0, 1.2, 8.0)
SPHERE_CENTRE = (0.0, 1.6, 7.0)
SPHERE_RADIUS = 1.2


def read_bmp(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"BM":
        raise ValueError("%s is not a BMP file" % path)
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    if bits != 24:
        raise ValueError("%s has %d bits per pixel" % (path, bits))
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(abs(height)):
        source = y if height < 0 else abs(height) - 1 - y  # top-down
        rows.append(data[offset + source * stride: offset + source * stride + width * 3])
    return width, abs(height), rows


def near(colour, want):
    return all(abs(a - b) <= COLOUR_FUZZ for a, b in zip(colour, want))


def measure(width, rows):
    """Bounding box (x0, y0, x1, y1, inclusive) and pixel count per colour class."""
    classes = dict(MARKERS)
    classes["sphere"] = SPHERE
    for name, (colour, _) in PANELS.items():
        classes[name] = colour
    found = {}
    seen = {}  # pixel bytes -> class name or None, so each colour is classified once
    for y, row in enumerate(rows):
        for x in range(width):
            pixel = row[3 * x: 3 * x + 3]
            name = seen.get(pixel, 0)
            if name == 0:
                b, g, r = pixel
                name = next((n for n, c in classes.items() if near((r, g, b), c)), None)
                seen[pixel] = name
            if name is None:
                continue
            box = found.get(name)
            if box is None:
                found[name] = [x, y, x, y, 1]
            else:
                box[0] = min(box[0], x)
                box[1] = min(box[1], y)
                box[2] = max(box[2], x)
                box[3] = max(box[3], y)
                box[4] += 1
    return found


def sub(a, b):
    return tuple(p - q for p, q in zip(a, b))


def dot(a, b):
    return sum(p * q for p, q in zip(a, b))


def normalised(a):
    length = math.sqrt(dot(a, a))
    return tuple(p / length for p in a)


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def expected_sphere(screen_w, screen_h):
    """The sphere's outline on the screen: its extreme pixels, from points of its surface."""
    forward = normalised(sub(TARGET, EYE))
    right = normalised(cross((0.0, 1.0, 0.0), forward))
    up = cross(forward, right)
    m22 = CAMERA_M22
    m11 = m22 * screen_h / screen_w  # same focal length across and up
    xs, ys = [], []
    steps = 180
    for i in range(steps + 1):
        theta = math.pi * i / steps
        for j in range(2 * steps):
            phi = math.pi * j / steps
            p = (SPHERE_CENTRE[0] + SPHERE_RADIUS * math.sin(theta) * math.cos(phi),
                 SPHERE_CENTRE[1] + SPHERE_RADIUS * math.cos(theta),
                 SPHERE_CENTRE[2] + SPHERE_RADIUS * math.sin(theta) * math.sin(phi))
            v = sub(p, EYE)
            x, y, z = dot(v, right), dot(v, up), dot(v, forward)
            xs.append((m11 * x / z + 1) / 2 * screen_w)
            ys.append((1 - m22 * y / z) / 2 * screen_h)
    return min(xs), min(ys), max(xs), max(ys)


def expected_interface(game_w, game_h, screen_w, screen_h):
    """Panels in screen pixels (x0, y0, x1, y1, exclusive ends), markers likewise."""
    column_left = (screen_w - screen_h * 4.0 / 3.0) / 2
    unit = screen_h / 600.0
    panels = {}
    for name, (_, (x0, y0, x1, y1)) in PANELS.items():
        panels[name] = (column_left + x0 * unit, screen_h - y1 * unit, column_left + x1 * unit, screen_h - y0 * unit)
    # The markers in the game's pixels, then stretched to the screen.
    column = game_h * 4 // 3
    margin = (game_w - column) // 2
    size = 24.0 * column / 640.0
    top = game_h - 120
    k_x, k_y = screen_w / game_w, screen_h / game_h
    markers = {}
    for name, left in (("left marker", 8 + margin), ("right marker", column - 32 + margin)):
        markers[name] = (left * k_x, top * k_y, (left + size) * k_x, (top + size) * k_y)
    return panels, markers


def size_of(text):
    w, h = text.lower().split("x")
    return int(w), int(h)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--game", required=True)
    parser.add_argument("--screen", required=True)
    parser.add_argument("--interface", choices=("shown", "hidden"), required=True)
    parser.add_argument("pictures", nargs="+")
    args = parser.parse_args()
    game_w, game_h = size_of(args.game)
    screen_w, screen_h = size_of(args.screen)
    failed = False

    def check(what, ok):
        nonlocal failed
        print("%s: %s" % ("ok" if ok else "FAILED", what))
        failed = failed or not ok

    sphere_want = expected_sphere(screen_w, screen_h)
    panels_want, markers_want = expected_interface(game_w, game_h, screen_w, screen_h)
    for picture in args.pictures:
        name = picture.rsplit("/", 1)[-1]
        try:
            width, height, rows = read_bmp(picture)
        except (OSError, ValueError) as e:
            check("%s: readable (%s)" % (name, e), False)
            continue
        check("%s: %dx%d, the screen's size" % (name, width, height), (width, height) == (screen_w, screen_h))
        if (width, height) != (screen_w, screen_h):
            continue
        found = measure(width, rows)

        # The sphere: its box against the outline worked out above, within a
        # pixel or two of rasterisation and 1.5 % for the polygons.
        box = found.get("sphere")
        w_want, h_want = sphere_want[2] - sphere_want[0], sphere_want[3] - sphere_want[1]
        if not box:
            check("%s: sphere drawn" % name, False)
        else:
            w, h = box[2] - box[0] + 1, box[3] - box[1] + 1
            slack_w, slack_h = 2 + 0.015 * w_want, 2 + 0.015 * h_want
            check("%s: sphere %dx%d px at (%d, %d), width/height %.3f; outline %.1fx%.1f at (%.1f, %.1f)" %
                  (name, w, h, box[0], box[1], w / h, w_want, h_want, sphere_want[0], sphere_want[1]),
                  abs(w - w_want) <= slack_w and abs(h - h_want) <= slack_h and
                  abs(box[0] - sphere_want[0]) <= slack_w and abs(box[1] - sphere_want[1]) <= slack_h)

        for panel, want in panels_want.items():
            box = found.get(panel)
            if args.interface == "hidden":
                check("%s: %s hidden (%d pixels of its colour)" % (name, panel, box[4] if box else 0), not box)
                continue
            if not box:
                check("%s: %s drawn" % (name, panel), False)
                continue
            got = (box[0], box[1], box[2] + 1, box[3] + 1)
            check("%s: %s at x %d-%d, y %d-%d; expected %.1f-%.1f, %.1f-%.1f" %
                  (name, panel, got[0], got[2], got[1], got[3], want[0], want[2], want[1], want[3]),
                  all(abs(g - e) <= 2 for g, e in zip(got, want)))

        # The markers are drawn in screen pixels, outside the interface's
        # projection: hiding the interface leaves them.
        for marker, want in markers_want.items():
            box = found.get(marker)
            if not box:
                check("%s: %s drawn" % (name, marker), False)
                continue
            got = (box[0], box[1], box[2] + 1, box[3] + 1)
            slack = 1 + math.ceil(screen_w / game_w)  # stretching blurs the edges
            check("%s: %s at x %d-%d, y %d-%d; expected %.1f-%.1f, %.1f-%.1f" %
                  (name, marker, got[0], got[2], got[1], got[3], want[0], want[2], want[1], want[3]),
                  all(abs(g - e) <= slack for g, e in zip(got, want)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
