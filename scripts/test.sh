#!/usr/bin/env bash
# Runs both test layers and prints each runner's summary; fails if either fails.
set -uo pipefail
BUILD=${1:-build}
JOBS=${JOBS:-$(nproc)}
status=0
echo "== native tests (ASan, UBSan, fuzz seeds)"
ctest --test-dir "$BUILD/native" -LE bench -j "$JOBS" --output-on-failure || status=1
echo "== Windows tests (Wine test bed)"
ctest --test-dir "$BUILD/win" -LE bench -j "$JOBS" --output-on-failure || status=1
if [ $status = 0 ]; then echo "test: all layers passed"; else echo "test: FAILED"; fi
exit $status
