#!/usr/bin/env bash
# Runs every benchmark and prints only their figures, one "name: value" a line.
set -uo pipefail
BUILD=${1:-build}
status=0
for tree in native win; do
  [ -f "$BUILD/$tree/CTestTestfile.cmake" ] || continue
  out=$(ctest --test-dir "$BUILD/$tree" -L bench -V 2>&1) || { status=1; echo "$out" | tail -n 40 >&2; }
  echo "$out" | sed -E 's/^[0-9]+: //' | grep -E '^[A-Za-z0-9_.{},-]+: [-+0-9.eE]+$' || true
done
exit $status
