#!/usr/bin/env bash
# Runs both test layers and prints each runner's summary; fails if either
# fails, or if a layer finds no test. Runs that the Wine runner counted by
# their verdict after a lost exit code are listed at the end, green or not.
set -uo pipefail
BUILD=${1:-build}
JOBS=${JOBS:-$(nproc)}
status=0
export NEXIL_WINRUN_WARNINGS="$PWD/$BUILD/winrun-warnings.txt"
: > "$NEXIL_WINRUN_WARNINGS"
echo "== native tests (ASan, UBSan, fuzz seeds)"
ctest --test-dir "$BUILD/native" -LE bench -j "$JOBS" --output-on-failure --no-tests=error || status=1
echo "== Windows tests (Wine test bed)"
ctest --test-dir "$BUILD/win" -LE bench -j "$JOBS" --output-on-failure --no-tests=error || status=1
if [ -s "$NEXIL_WINRUN_WARNINGS" ]; then
  echo "== runs counted by their verdict after a lost exit code: $(wc -l < "$NEXIL_WINRUN_WARNINGS")"
  cat "$NEXIL_WINRUN_WARNINGS"
fi
if [ $status = 0 ]; then echo "test: all layers passed"; else echo "test: FAILED"; fi
exit $status
