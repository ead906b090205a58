#!/usr/bin/env python3
"""The welcome banner and the combo picture in the stand-in game on the
module, read off its screenshots, each run from a game folder of its own.

The banner is told by differences between runs of the game's main menu, a
still picture but for the game's frame counter: nothing in the first ten
presented frames; shown from the eleventh in the top-left corner; three more
lines with two plug-ins loaded; inside the 4:3 column when the menu is
stretched; still there after five seconds of game time, gone after seven (runs whose frames last a tenth of a
second each, the longest a frame counts as game time: the same game time on any machine). The combo picture is
compared, where
the shipped images are opaque and so hide the game's scene, with those
images composed as the counter should show the player's hits.

    combo_banner_in_game.py RUNNER BIN WORK
"""
import os
import shutil
import struct
import subprocess
import sys
import zlib

GAME = "standin_game_1083"
W, H = 1280, 720
failures = []


def check(what, ok, detail=""):
    print(("ok: " if ok else "FAILED: ") + what + (" (%s)" % detail if detail else ""))
    if not ok:
        failures.append(what)


def read_bmp(path):
    """24-bit bottom-up BMP -> rows of (r, g, b)."""
    data = open(path, "rb").read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(abs(height)):
        src = height - 1 - y if height > 0 else y
        line = data[offset + src * stride: offset + src * stride + width * 3]
        rows.append([(line[3 * x + 2], line[3 * x + 1], line[3 * x]) for x in range(width)])
    return rows


def read_png(path):
    """Our own PNGs (8-bit RGBA, no filters) -> rows of (r, g, b, a)."""
    data = open(path, "rb").read()
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8: at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack_from(">IIBB", body)
            assert depth == 8 and colour == 6, path
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    rows = []
    for y in range(height):
        line = raw[y * (4 * width + 1): (y + 1) * (4 * width + 1)]
        assert line[0] == 0, "filtered rows are not ours"
        rows.append([tuple(line[1 + 4 * x: 5 + 4 * x]) for x in range(width)])
    return rows


# The part of the picture the banner can reach; the game's own frame counter
# ("System: frame N", from x = 400) changes from frame to frame beside it.
REGION_RIGHT = 390


def differences(a, b):
    return [(x, y) for y in range(min(len(a), len(b))) for x in range(REGION_RIGHT) if a[y][x] != b[y][x]]


def make_folder(work, name, bin_dir, plugins=(), config_json=None):
    folder = os.path.join(work, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for f in (GAME + ".exe", "ddraw.dll", "nexil_exitline.dll"):
        shutil.copy(os.path.join(bin_dir, f), folder)
    shutil.copytree(os.path.join(bin_dir, "nexil_assets"), os.path.join(folder, "nexil_assets"))
    for stale in ("config.json", "plugins.ini"):
        if os.path.exists(os.path.join(folder, "nexil_assets", stale)):
            os.remove(os.path.join(folder, "nexil_assets", stale))
    if plugins:
        os.makedirs(os.path.join(folder, "plugins"))
        ini = "[Plugins]\r\n"
        for i, p in enumerate(plugins):
            shutil.copy(os.path.join(bin_dir, "plugins", p), os.path.join(folder, "plugins"))
            ini += "Plugin%d=%s\r\n" % (i + 1, p)
        open(os.path.join(folder, "nexil_assets", "plugins.ini"), "w").write(ini)
    if config_json:
        open(os.path.join(folder, "nexil_assets", "config.json"), "w").write(config_json)
    open(os.path.join(folder, "config.ini"), "w").write("Width %d\r\nHeight %d\r\n" % (W, H))
    return folder


def run(runner, work, bin_dir, name, args, **folder_options):
    folder = make_folder(work, name, bin_dir, **folder_options)
    shot = os.path.join(folder, "shot.bmp")
    cmd = [runner, "--screen", "%dx%d" % (W, H), "--timeout", "180", "--cwd", folder, "--expect", "^verdict: pass",
           "--", os.path.join(folder, GAME + ".exe"), "w"] + args + ["--screenshot", shot]
    out = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
    text = out.stdout.replace("\r", "")
    ended = out.returncode == 0 and "process: shutdown complete" in text
    check("%s: the game ran to the end of its shutdown (rc %d)" % (name, out.returncode), ended)
    if not ended:
        print(text)
        return None
    return read_bmp(shot)


def banner(runner, work, bin_dir):
    # A run of N frames presents N + 3: its screenshot follows three more.
    menu = lambda n: ["--frames", str(n), "--menu-frames", str(n)]
    runs = {}
    stretched = '{"main": {"stretchMainMenu": true}}'
    # Frames of at least 100 ms: each update is 0.1 s of game time, on a fast
    # machine and on an emulated one alike. The banner counts from the 11th
    # presented frame: 65 frames are 5.5-5.8 s of it, 90 frames 8.0-8.3 s.
    tenth = ["--min-frame-ms", "100"]
    for name, args, options in [
            ("menu_7", menu(7), {}),
            ("menu_8", menu(8), {}),
            ("menu_40", menu(40), {}),
            ("menu_40_plugins", menu(40), {"plugins": ("test_plugin_full.dll", "test_plugin_noname.dll")}),
            ("stretched_7", menu(7), {"config_json": stretched}),
            ("stretched_8", menu(8), {"config_json": stretched}),
            ("menu_65_tenths", menu(65) + tenth, {}),
            ("menu_90_tenths", menu(90) + tenth, {})]:
        runs[name] = run(runner, work, bin_dir, name, args, **options)
    if None in runs.values():
        return

    d = differences(runs["menu_7"], runs["menu_8"])
    check("nothing in ten presented frames, the banner in the eleventh", len(d) >= 200, "%d pixels changed" % len(d))
    if not d:
        return
    xs, ys = [p[0] for p in d], [p[1] for p in d]
    box = (min(xs), min(ys), max(xs), max(ys))
    check("it sits in the top-left corner from (8, 8)", 7 <= box[0] <= 10 and 7 <= box[1] <= 14,
          "changed box %s" % (box,))
    same = differences(runs["menu_8"], runs["menu_40"])
    check("it stays as it was", not same, "%d pixels differ" % len(same))
    p = differences(runs["menu_40"], runs["menu_40_plugins"])
    below = [q for q in p if q[1] > box[3] + 4]
    check("two plug-ins add lines below the two first ones, and change nothing above", len(below) >= 100
          and len(below) == len(p), "%d changed pixels, %d below row %d" % (len(p), len(below), box[3]))
    s = differences(runs["stretched_7"], runs["stretched_8"])
    check("with the menu stretched it shows too", len(s) >= 200, "%d pixels changed" % len(s))
    if s:
        left = min(q[0] for q in s)
        check("inside the 4:3 column: from x = 8 + (1280 - 960) / 2", 167 <= left <= 170, "leftmost %d" % left)
    f = differences(runs["menu_8"], runs["menu_65_tenths"])
    check("still shown after 5 s of game time", not f, "%d pixels differ" % len(f))
    g = differences(runs["menu_7"], runs["menu_90_tenths"])
    check("gone after 7 s of game time", not g, "%d pixels differ from the picture before it" % len(g))


def combo(runner, work, bin_dir):
    frames = 300
    # A frame counts at most 0.1 s of game time, so the longest gap between
    # hits (40 updates) is at most 4 s on any machine: within a 5 s limit the
    # counter never starts again, however slowly the machine draws.
    shot = run(runner, work, bin_dir, "combo_300", ["--frames", str(frames), "--hero-controlled"],
               config_json='{"combo": {"durationLimit": 5}}')
    if shot is None:
        return
    # The game's rhythm (host/game/GameRoutines.cpp): the player takes the
    # hero at update 10, the hero sends a message every 20th update from the
    # 5th, in turn of the kinds 5, 5, 4, 5; only kind 5 is a hit.
    kinds = [5, 5, 4, 5]
    hits = sum(1 for n in range(frames) if n % 20 == 5 and n > 10 and kinds[(n // 20) % 4] == 5)
    assets = os.path.join(bin_dir, "nexil_assets", "combo")
    layers = [(read_png(os.path.join(assets, "fire.png")), 0, 0)]
    if (hits % 100) // 10:
        layers.append((read_png(os.path.join(assets, "combo%d.png" % ((hits % 100) // 10))), 48, 8))
    layers.append((read_png(os.path.join(assets, "combo%d.png" % (hits % 10))), 86, 8))
    # Where the top image is opaque the picture hides the scene: the colour
    # is that image's. Edges between colours are left out.
    expected = {}
    for image, ox, oy in layers:
        for y, row in enumerate(image):
            for x, (r, g, b, a) in enumerate(row):
                key = (x + ox, y + oy)
                if a == 255:
                    expected[key] = (r, g, b)
                elif a:
                    expected.pop(key, None)
    left, top = int(W * 0.05), int(H * 0.2)
    checked = bad = 0
    example = ""
    for (x, y), colour in expected.items():
        if any(expected.get((x + dx, y + dy)) != colour for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
            continue
        checked += 1
        got = shot[top + y][left + x]
        if any(abs(got[i] - colour[i]) > 3 for i in range(3)):
            bad += 1
            example = example or "(%d, %d) %s for %s" % (left + x, top + y, got, colour)
    check("the combo shows %d hits on its background (%d pixels compared)" % (hits, checked),
          checked > 10000 and bad == 0, "%d differ %s" % (bad, example))


def main():
    runner, bin_dir, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    banner(runner, work, bin_dir)
    combo(runner, work, bin_dir)
    if failures:
        print("%d checks failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
