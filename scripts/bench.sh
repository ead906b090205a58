#!/usr/bin/env bash
# Runs every benchmark and prints only their figures, one "name: value" a line.
# A benchmark that failed contributes no figure (whatever it printed before it
# failed) and makes the run fail.
set -uo pipefail
BUILD=${1:-build}
status=0
for tree in native win; do
  [ -f "$BUILD/$tree/CTestTestfile.cmake" ] || continue
  out=$(ctest --test-dir "$BUILD/$tree" -L bench -V 2>&1) || { status=1; echo "$out" | tail -n 40 >&2; }
  # ctest -V prefixes a test's output with its number; the result line of
  # each says "Test #N: name ... Passed".
  passed=$(echo "$out" | sed -nE 's/.*Test +#([0-9]+): .* Passed.*/\1/p' | tr '\n' ' ')
  echo "$out" | awk -v passed=" $passed" '
    match($0, /^[0-9]+: /) {
      n = substr($0, 1, RLENGTH - 2); line = substr($0, RLENGTH + 1)
      if (index(passed, " " n " ") && line ~ /^[A-Za-z0-9_.{},-]+: [-+0-9.eE]+$/) print line
    }'
done
exit $status
