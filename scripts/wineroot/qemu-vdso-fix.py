#!/usr/bin/env python3
"""Writes a copy of qemu-i386 whose signal frames unwind correctly.

qemu-i386 (Debian's 1:10.0) maps a vDSO of its own into every 32-bit program,
and its signal handlers return through that vDSO's sigreturn trampolines. The
unwind tables of those trampolines place the signal context 4 bytes too far:
an unwinder walking out of a signal handler reads the interrupted code
segment selector (0x23) as the return address, then reads code at 0x23 and
faults. Wine ends a thread from its SIGQUIT handler (TerminateThread, and
ExitProcess for every other thread), and glibc's pthread_exit unwinds it
there: under such a qemu every thread Wine ends so faults, Wine counts the
thread's end twice and ends the whole process with exit code 1, sometimes
before the program's libraries have unloaded.

The fix moves the trampolines' frame address back by those 4 bytes (the
register rules are relative to it, so they move with it): the CIE's
"DW_CFA_def_cfa: esp+68" becomes esp+64, the FDE's "DW_CFA_def_cfa_offset 64"
(after "pop %eax" of sigreturn) 60 and "224" (rt_sigreturn) 220.

usage: qemu-vdso-fix.py IN OUT
Exit codes: 0 the fixed copy written; 3 the tables are not the ones this fix
knows (another qemu: nothing written); 2 usage or I/O error.
"""
import sys

# The CIE of the signal trampolines (augmentation "zRS": a signal frame) up to
# its first rule, and the rules of the FDE that follows it.
CIE_OLD = bytes.fromhex("7a525300017c08011b" "0c0444" "880180048105820683078408")
CIE_NEW = bytes.fromhex("7a525300017c08011b" "0c0440" "880180048105820683078408")
FDE_OLD = bytes.fromhex("42" "0e40" "47" "0ee001")
FDE_NEW = bytes.fromhex("42" "0e3c" "47" "0edc01")


def main(argv):
    if len(argv) != 3:
        print("usage: qemu-vdso-fix.py IN OUT", file=sys.stderr)
        return 2
    try:
        data = bytearray(open(argv[1], "rb").read())
    except OSError as error:
        print("qemu-vdso-fix: %s" % error, file=sys.stderr)
        return 2
    cie = data.find(CIE_OLD)
    if cie < 0 or data.find(CIE_OLD, cie + 1) >= 0:
        print("qemu-vdso-fix: %s: the signal trampolines' unwind table is not the known one" % argv[1],
              file=sys.stderr)
        return 3
    # The FDE follows its CIE within a few dozen bytes.
    fde = data.find(FDE_OLD, cie, cie + 96)
    if fde < 0:
        print("qemu-vdso-fix: %s: no known FDE after the trampolines' CIE" % argv[1], file=sys.stderr)
        return 3
    data[cie:cie + len(CIE_OLD)] = CIE_NEW
    data[fde:fde + len(FDE_OLD)] = FDE_NEW
    try:
        with open(argv[2], "wb") as out:
            out.write(data)
    except OSError as error:
        print("qemu-vdso-fix: %s" % error, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
