#!/usr/bin/env bash
# The root's i386 loader runs 32-bit code natively where the kernel can and
# under qemu-i386 where it cannot (or where NEXIL_WINE_EMULATE=1 asks). Both
# ways are run here, whatever this machine can do: the probe (an image at the
# game's fixed base) runs to the end of its shutdown with its exit code intact
# while threads are ended from signals; a bed that can run no 32-bit code
# says so at once instead of hanging.
set -u
runner=$1 probe=$2
. "$(dirname "$runner")/lib.sh"
fail=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi; }
prefix=$(realpath "${NEXIL_WINEPREFIX:-$NEXIL_ROOT/build/wineprefix}")
factor=$(bed_factor_of "$prefix")
machine=$(chroot "$WINE_ROOT" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin nexil-wine-mode 2>&1)
echo "this machine: 32-bit code runs $machine"

# forced emulation | expected way
while IFS='|' read -r emulate want; do
  [ "$want" = machine ] && want=$machine
  warnings=$(mktemp)
  out=$(NEXIL_WINE_EMULATE=$emulate NEXIL_WINRUN_WARNINGS=$warnings "$runner" --timeout 120 \
        --expect "^verdict: pass" -- "$probe" 2>&1); rc=$?
  echo "$out" | tr -d '\r' | grep -E "^(probe|verdict|process|winrun|FAILED)"
  check "NEXIL_WINE_EMULATE=$emulate: ran $want" 'echo "$out" | tr -d "\r" | grep -qx "probe: 32-bit code ran $want"'
  check "NEXIL_WINE_EMULATE=$emulate: the image at the fixed base 0x400000" \
        'echo "$out" | tr -d "\r" | grep -qiE "^probe: image at (0x)?0*400000$"'
  check "NEXIL_WINE_EMULATE=$emulate: passed to the end of its shutdown with its own exit code (rc $rc)" \
        '[ $rc = 0 ] && [ ! -s "$warnings" ]'
  rm -f "$warnings"
done <<'CASES'
1|emulated
0|machine
CASES

# Neither way: emulation asked for, with an emulator that is not there.
start=$(date +%s)
out=$(NEXIL_WINE_EMULATE=1 NEXIL_QEMU_I386=/nonexistent/qemu-i386 "$runner" --timeout 120 \
      --expect "^verdict: pass" -- "$probe" 2>&1); rc=$?
took=$(( $(date +%s) - start ))
echo "$out" | tail -n 2
check "no way to run 32-bit code fails the run (rc $rc)" '[ $rc != 0 ]'
check "and says why" 'echo "$out" | grep -q "cannot run 32-bit programs"'
check "at once (${took}s)" '[ $took -lt $(bed_scaled 30 "$factor") ]'
# The same for a program started through Wine directly, past the runner.
out=$(chroot "$WINE_ROOT" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/root \
      NEXIL_WINE_EMULATE=1 NEXIL_QEMU_I386=/nonexistent/qemu-i386 timeout 60 wine --version 2>&1); rc=$?
echo "$out" | tail -n 1
check "Wine's own start fails too, with the reason (rc $rc)" \
      '[ $rc != 0 ] && [ $rc != 124 ] && echo "$out" | grep -q "cannot run 32-bit programs"'
exit $fail
