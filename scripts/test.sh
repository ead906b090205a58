#!/usr/bin/env bash
# Runs both test layers and prints each runner's summary; fails if either
# fails, or if a layer finds no test. Runs that the Wine runner counted by
# their verdict after a lost exit code are listed at the end, green or not.
set -uo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/lib.sh"
BUILD=${1:-build}
JOBS=${JOBS:-$(nproc)}
status=0
export NEXIL_WINRUN_WARNINGS="$PWD/$BUILD/winrun-warnings.txt"
: > "$NEXIL_WINRUN_WARNINGS"
# How the bed runs 32-bit code and how much slower than natively, measured
# once for the whole run; the Windows tests' time limits are scaled by it.
bed_scale() {
  NEXIL_BED_FACTOR=$(bash scripts/bed-factor "$BUILD") || return 1
  export NEXIL_BED_FACTOR
  bed_configure "$BUILD/win" "$NEXIL_BED_FACTOR"
}
echo "== test bed"
bed_ready=1
bed_scale || bed_ready=0
echo "== native tests (ASan, UBSan, fuzz seeds)"
ctest --test-dir "$BUILD/native" -LE bench -j "$JOBS" --output-on-failure --no-tests=error || status=1
echo "== Windows tests (Wine test bed)"
if [ $bed_ready = 1 ]; then
  ctest --test-dir "$BUILD/win" -LE bench -j "$JOBS" --output-on-failure --no-tests=error || status=1
else
  echo "test: the Wine test bed cannot run Windows programs here (see above): no Windows test ran"
  status=1
fi
if [ -s "$NEXIL_WINRUN_WARNINGS" ]; then
  echo "== runs counted by their verdict after a lost exit code: $(wc -l < "$NEXIL_WINRUN_WARNINGS")"
  cat "$NEXIL_WINRUN_WARNINGS"
fi
if [ $status = 0 ]; then echo "test: all layers passed"; else echo "test: FAILED"; fi
exit $status
