#!/usr/bin/env python3
"""Checks the built stand-in game images against the game's address tables.

  standin_game_layout.py BIN_DIR

The tables below are written out here on their own, from the game's
documented addresses, not taken from the images' source or from the
module, so a wrong entry on either side shows up. For every image the
check reads the PE file itself: the fixed base, no relocations or address
randomisation, a .text section covering every address, the version routine
(only its own build's, or the two of the two-routine image, in that
order), the unpatched bytes, a routine entry at every routine address and
the variables with their start values in sections of the right kind.
"""
import struct
import sys

BUILDS = ["1081", "1083", "9081", "10716", "90716"]
VERSIONS = {"1081": (1, 8, 1), "1083": (1, 8, 3), "9081": (9, 8, 1), "10716": (1, 7, 16), "90716": (9, 7, 16)}

# A1..A6 per build.
CONSTANTS = {
    "90716": (0x4B8B39, 0x48B646, 0x421D00, 0x403F42, 0x403F10, 0x4E8435),
    "10716": (0x4B8B39, 0x48B646, 0x421D00, 0x403F42, 0x403F10, 0x4E8425),
    "1083": (0x4B8EC9, 0x48B9C6, 0x421C20, 0x403E62, 0x403E30, 0x4E92E5),
    "1081": (0x4B8C99, 0x48B716, 0x421C50, 0x403E92, 0x403E60, 0x4E8C45),
    "9081": (0x4B8E29, 0x48B756, 0x421C50, 0x403E92, 0x403E60, 0x4E8DC5),
}

# Hook tables L, S, R, E and the layout routines; columns 1081 1083 9081 10716 90716; None: absent.
ROUTINES = {
    "L interface scale": (0x461A90, 0x461C50, 0x461A90, 0x461850, 0x461850),
    "L centred width": (0x41A350, 0x41A320, 0x41A350, 0x41A400, 0x41A400),
    "L offset second argument": (0x429C50, 0x429C20, 0x429C50, 0x429D00, 0x429D00),
    "L offset first argument": (0x5489B0, 0x548F40, 0x548CB0, 0x547F80, 0x547F80),
    "L frame time": (0x474CA0, 0x474E20, 0x474CE0, 0x474880, 0x474880),
    "S object drawn": (0x56B3C0, 0x56B8A0, 0x56B6C0, 0x56A990, 0x56A990),
    "S object released": (0x567F30, 0x568410, 0x568230, 0x567500, 0x567500),
    "S map loaded": (0x4934D0, 0x493780, 0x493560, 0x493400, 0x493400),
    "R cull mode": (0x56E6E0, 0x56EA30, 0x56E870, 0x56D9B0, 0x56D9B0),
    "R main-scene pre-draw": (0x56B450, 0x56B930, 0x56B750, 0x56AA20, 0x56AA20),
    "R pass-through": (0x563460, 0x563940, 0x563760, 0x562A30, 0x562A30),
    "R scene render": (0x562FF0, 0x5634D0, 0x5632F0, 0x5625C0, 0x5625C0),
    "R suppressed draw": (0x565B70, 0x566050, 0x565E70, 0x565140, 0x565140),
    "R effect vertex update": (0x559D20, 0x55A260, 0x55A020, 0x559480, 0x559480),
    "R object created": (0x557B70, 0x5580B0, 0x557E70, 0x5572D0, 0x5572D0),
    "R object destroyed": (0x5743B0, 0x574700, 0x574530, 0x573650, 0x573650),
    "R array resize": (0x4DC450, 0x4DCB20, 0x4DC5D0, 0x4DBC20, 0x4DBC30),
    "R pass-through 2": (None, None, None, 0x568AB0, 0x568AB0),
    "R pass-through 3": (None, None, None, 0x568F80, 0x568F80),
    "R shadow skipped": (0x56B2D0, 0x56B7B0, 0x56B5D0, 0x56A8A0, 0x56A8A0),
    "R material draw": (0x56B760, 0x56BC40, 0x56BA60, 0x56AD30, 0x56AD30),
    "R pass bracket": (0x4C1200, 0x4C1530, 0x4C1360, 0x4C0820, 0x4C0820),
    "R effect vertex animation": (0x57F790, 0x57F9A0, 0x57F750, 0x57ED70, 0x57ED70),
    "E player control": (0x4BB770, 0x4BB9A0, 0x4BB8F0, 0x4BAD20, 0x4BAD20),
    "E hit": (0x54B0F0, 0x54B680, 0x54B3F0, 0x54A6C0, 0x54A6C0),
    "first interface getter": (0x4636A0, 0x463860, 0x4636B0, 0x463450, 0x463450),
    "first interface rescale": (0x44DFE0, 0x44DDD0, 0x44DFE0, 0x44DED0, 0x44DED0),
    "second interface getter": (0x44F020, 0x44EE10, 0x44F020, 0x44EF10, 0x44EF10),
    "second interface refresh": (0x470BB0, 0x470D30, 0x470BF0, 0x4708E0, 0x4708E0),
    "second interface rescale": (0x470B60, 0x470CE0, 0x470BA0, 0x470890, 0x470890),
}

# Variables: (address per build, size, read-only, start value of the first float or None).
VARIABLES = {
    "pass switch": ((0x5AE1A8,) * 5, 4, True, 250.0),
    "interface scale": ((0x5C7B88, 0x5C7B88, 0x5C7B88, 0x5C7B60, 0x5C7B60), 4, False, 1.0),
    "camera position": ((0x5E058C, 0x5E058C, 0x5E058C, 0x5E0804, 0x5E0804), 12, False, None),
    "view matrix": ((0x5E059C, 0x5E059C, 0x5E059C, 0x5E0814, 0x5E0814), 64, False, None),
    "texture information": ((0x5E0D20,) * 5, 48 * 4, False, None),
}

IMAGES = [("standin_game_%s.exe" % b, b, False) for b in BUILDS] + [("standin_game_two_routines.exe", "90716", True)]

SCN_WRITE = 0x80000000
SCN_EXECUTE = 0x20000000


def version_pattern(major, minor, build):
    return bytes([0x8B, 0x44, 0x24, 0x04, 0x8B, 0x4C, 0x24, 0x08, 0x8B, 0x54, 0x24, 0x0C,
                  0xC7, 0x00, major, 0, 0, 0, 0xC7, 0x01, minor, 0, 0, 0, 0xC7, 0x02, build, 0, 0, 0])


class Image:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        if self.data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        self.characteristics = struct.unpack_from("<H", self.data, pe + 4 + 18)[0]
        sections = struct.unpack_from("<H", self.data, pe + 4 + 2)[0]
        optional_size = struct.unpack_from("<H", self.data, pe + 4 + 16)[0]
        opt = pe + 24
        self.image_base = struct.unpack_from("<I", self.data, opt + 28)[0]
        self.dll_characteristics = struct.unpack_from("<H", self.data, opt + 70)[0]
        self.reloc_dir = struct.unpack_from("<II", self.data, opt + 96 + 5 * 8)
        self.sections = []
        at = opt + optional_size
        for i in range(sections):
            name, vsize, va, raw_size, raw_at = struct.unpack_from("<8sIIII", self.data, at + 40 * i)
            flags = struct.unpack_from("<I", self.data, at + 40 * i + 36)[0]
            self.sections.append((name.rstrip(b"\0").decode(), self.image_base + va, vsize, raw_at, raw_size, flags))

    def section(self, name):
        return next((s for s in self.sections if s[0] == name), None)

    def section_at(self, address):
        return next((s for s in self.sections if s[1] <= address < s[1] + s[2]), None)

    def read(self, address, n):
        s = self.section_at(address)
        if not s or address + n > s[1] + s[2]:
            return None
        offset = address - s[1]
        out = self.data[s[3] + offset:s[3] + min(offset + n, s[4])]
        return out + b"\0" * (n - len(out))


def check_image(bin_dir, file, build, two_routines, report):
    column = BUILDS.index(build)
    try:
        img = Image(bin_dir + "/" + file)
    except (OSError, ValueError) as e:
        report("%s: cannot be read: %s" % (file, e), False)
        return
    report("%s: image base 0x%X" % (file, img.image_base), img.image_base == 0x400000)
    report("%s: no address randomisation, no NX, relocations stripped" % file,
           img.dll_characteristics & 0x0140 == 0 and img.reloc_dir == (0, 0) and img.characteristics & 1)
    text = img.section(".text")
    report("%s: .text starts at 0x401000 and is executable" % file,
           text is not None and text[1] == 0x401000 and text[5] & SCN_EXECUTE)
    if text is None:
        return
    code = img.read(text[1], text[2])

    wanted = [VERSIONS[build]] + ([VERSIONS["10716"]] if two_routines else [])
    found = {v: code.find(version_pattern(*v)) for v in VERSIONS.values()}
    for v, at in found.items():
        expected = v in wanted
        report("%s: version routine %d.%d.%d %s" % ((file,) + v + ("present" if expected else "absent",)),
               (at >= 0) == expected and (not expected or code.find(version_pattern(*v), at + 1) < 0))
    if two_routines:
        report("%s: the 1.7.16 routine comes before the 9.7.16 one" % file, 0 <= found[(1, 7, 16)] < found[(9, 7, 16)])
    for v in wanted:
        at = found[v]
        report("%s: version routine %d.%d.%d returns" % ((file,) + v), at >= 0 and code[at + 30] == 0xC3)

    a1, a2, a3, a4, a5, a6 = CONSTANTS[build]
    for name, address, expected in (("A1", a1, b"\x01"), ("A2", a2, b"\x02"), ("A4", a4, b"\x74\x36"),
                                    ("A6", a6, b"\x75")):
        got = img.read(address, len(expected))
        report("%s: %s 0x%X holds %s (%s)" % (file, name, address, expected.hex(), got.hex() if got else "outside"),
               got == expected and img.section_at(address)[0] == ".text")
    entries = [("A3 text", a3), ("A5 update", a5)] + [(n, c[column]) for n, c in ROUTINES.items() if c[column]]
    bad = []
    for name, address in entries:
        got = img.read(address, 3)
        if img.section_at(address) != text or got != b"\x55\x8B\xEC":
            bad.append("%s 0x%X" % (name, address))
    report("%s: %d routine entries in .text begin with push ebp; mov ebp, esp%s"
           % (file, len(entries), (": not " + ", ".join(bad)) if bad else ""), not bad)
    absent = [n for n, c in ROUTINES.items() if not c[column]]
    for name in absent:
        address = ROUTINES[name][3]
        report("%s: no %s in this build" % (file, name), img.read(address, 3) != b"\x55\x8B\xEC")

    for name, (addresses, size, read_only, start) in VARIABLES.items():
        address = addresses[column]
        s = img.section_at(address)
        fits = s is not None and address + size <= s[1] + s[2]
        kind = s is not None and not (s[5] & SCN_EXECUTE) and bool(s[5] & SCN_WRITE) != read_only
        value = struct.unpack("<f", img.read(address, 4))[0] if fits else None
        report("%s: %s at 0x%X in a %s data section, starting at %s" % (
            file, name, address, "read-only" if read_only else "writable", value),
            fits and kind and (start is None or value == start))


def main():
    bin_dir = sys.argv[1]
    failures = []

    def report(line, ok):
        print(("ok: " if ok else "FAILED: ") + line)
        if not ok:
            failures.append(line)

    for file, build, two in IMAGES:
        check_image(bin_dir, file, build, two, report)
    print("verdict: %s" % ("fail" if failures else "pass"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
