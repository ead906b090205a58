#!/usr/bin/env bash
# Runs every benchmark and prints only their figures, one "name: value" a line.
# A benchmark that failed contributes no figure (whatever it printed before it
# failed) and makes the run fail.
#
# First come the bed's own figures: bench.bed_emulated (1 when the Windows
# programs ran under qemu-i386, 0 when natively) and bench.bed_factor (how many
# times slower than natively the bed ran Windows code). Ratios compare runs
# made the same way side by side, so they keep their names; absolute speed
# figures of the Windows benchmarks (frame rates, times) measured under
# emulation get "_emulated" after their names, so they are never read as the
# native figures.
set -uo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/lib.sh"
BUILD=${1:-build}
status=0
emulated=0
if [ -f "$BUILD/win/CTestTestfile.cmake" ]; then
  # Measured here unless the caller did (NEXIL_BED_FACTOR and NEXIL_BED_MODE,
  # "native" or "emulated", as scripts/bed-factor prints and keeps them).
  if [ -z "${NEXIL_BED_FACTOR:-}" ]; then
    NEXIL_BED_FACTOR=$(bash scripts/bed-factor "$BUILD") || exit 1
  fi
  export NEXIL_BED_FACTOR
  mode=${NEXIL_BED_MODE:-$(awk 'NR==1{print $2}' \
    "$(realpath "${NEXIL_WINEPREFIX:-build/wineprefix}").bed-factor" 2>/dev/null)}
  [ "$mode" = emulated ] && emulated=1
  bed_configure "$BUILD/win" "$NEXIL_BED_FACTOR" || exit 1
  echo "bench.bed_emulated: $emulated"
  echo "bench.bed_factor: $NEXIL_BED_FACTOR"
fi
for tree in native win; do
  [ -f "$BUILD/$tree/CTestTestfile.cmake" ] || continue
  mark=0
  [ $tree = win ] && mark=$emulated
  out=$(ctest --test-dir "$BUILD/$tree" -L bench -V 2>&1) || { status=1; echo "$out" | tail -n 40 >&2; }
  # ctest -V prefixes a test's output with its number; the result line of
  # each says "Test #N: name ... Passed".
  passed=$(echo "$out" | sed -nE 's/.*Test +#([0-9]+): .* Passed.*/\1/p' | tr '\n' ' ')
  echo "$out" | awk -v passed=" $passed" -v mark=$mark '
    match($0, /^[0-9]+: /) {
      n = substr($0, 1, RLENGTH - 2); line = substr($0, RLENGTH + 1)
      if (index(passed, " " n " ") && line ~ /^[A-Za-z0-9_.{},-]+: [-+0-9.eE]+$/) {
        split(line, kv, ": ")
        # A speed figure has a unit of time or a frame rate among the words
        # of its name; counts and ratios have none.
        speed = 0
        nw = split(kv[1], words, /[._]/)
        for (i = 1; i <= nw; i++) if (words[i] ~ /^(fps|ns|us|ms|seconds)$/) speed = 1
        if (mark && speed && kv[1] !~ /ratio/)
          line = kv[1] "_emulated: " kv[2]
        print line
      }
    }'
done
exit $status
