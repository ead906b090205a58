#!/usr/bin/env bash
# The runner's failure paths: a hanging program is killed at the timeout and
# reported as failed, a crashing one fails at once, and neither leaves a mount
# or an Xvfb of its run behind. A verdict printed before a broken teardown
# does not make a pass: only a run that reached its shutdown line may have a
# lost exit code forgiven. A driver run beside a program can fail its run.
set -u
runner=$1 hang=$2 crash=$3 after=$4
. "$(dirname "$runner")/lib.sh"
fail=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi; }
users_before=$(ls "$WINE_ROOT.users" 2>/dev/null | wc -l)
# Processes of this prefix only: other checkouts may be running their own.
prefix=$(realpath "${NEXIL_WINEPREFIX:-$NEXIL_ROOT/build/wineprefix}")
# The runner scales every timeout by the bed's factor: so do the bounds here.
factor=$(bed_factor_of "$prefix")
within() { bed_scaled "$1" "$factor"; }

start=$(date +%s)
# The hang is given its timeout as it is (the program only sleeps): the
# runner must kill it at 15 s whatever the bed's factor.
out=$("$runner" --timeout 15 --unscaled -- "$hang" 2>&1); rc=$?
took=$(( $(date +%s) - start ))
echo "$out" | tail -n 3
check "hang returns 124 (got $rc)" '[ $rc = 124 ]'
check "hang reported as timeout" 'echo "$out" | grep -q TIMEOUT'
check "hang killed near its timeout (${took}s)" '[ $took -ge 15 ] && [ $took -lt $(within 60) ]'
hang_left() {
  local p
  for p in $(pgrep -f bed_hang.exe); do
    [ "$p" != $$ ] && tr '\0' '\n' < /proc/$p/environ 2>/dev/null | grep -qx "WINEPREFIX=$prefix" && return 0
  done
  return 1
}
check "no process of the hang left" '! hang_left'

# A timeout is scaled by the bed's factor: 5 s on a bed three times as slow
# is 15 s.
start=$(date +%s)
out=$(NEXIL_BED_FACTOR=3 "$runner" --timeout 5 -- "$hang" 2>&1); rc=$?
took=$(( $(date +%s) - start ))
check "a timeout of 5 s with factor 3 kills the hang after 15 s (${took}s, rc $rc)" \
      '[ $rc = 124 ] && [ $took -ge 15 ] && echo "$out" | grep -q "TIMEOUT after 15s"'

start=$(date +%s)
out=$("$runner" --timeout 60 --expect "^verdict: pass" -- "$crash" 2>&1); rc=$?
took=$(( $(date +%s) - start ))
echo "$out" | tail -n 3
check "crash fails (rc $rc)" '[ $rc != 0 ]'
check "crash ends without waiting for the timeout (${took}s)" '[ $took -lt $(within 45) ]'

# mode | expected outcome | what it shows
while IFS='|' read -r mode want what; do
  warnings=$(mktemp)
  out=$(NEXIL_WINRUN_WARNINGS=$warnings "$runner" --timeout 60 --expect "^verdict: pass" -- "$after" "$mode" 2>&1)
  rc=$?
  echo "$out" | grep -E "^(verdict|process|winrun)" | tail -n 3
  if [ "$want" = pass ]; then
    check "$what (rc $rc)" '[ $rc = 0 ] && grep -q "WARNING: .*ended with code 1" "$warnings"'
  else
    check "$what (rc $rc)" '[ $rc != 0 ] && [ ! -s "$warnings" ]'
  fi
  rm -f "$warnings"
done <<'CASES'
crash|fail|a crash in static destruction after the verdict fails
terminate|fail|exit code 1 before the libraries unload fails
vanish|fail|exit code 0 before the libraries unload fails: no shutdown line
failed|fail|exit code 1 after a failure line fails, shutdown line or not
lost|pass|exit code 1 after the verdict and the shutdown line passes, with a warning
CASES

# A driver beside the program: it runs in the program's folder on the
# program's screen, its failure fails the run, and one still running when the
# program has ended is ended with it. (The program ends as in the "lost" case,
# which alone passes; its warning is expected, and kept off make test's list.)
folder=$(dirname "$(realpath "$after")")
rm -f "$folder/runner-driver.txt"
# A sleep no other run on this machine uses (other checkouts run this check too).
lingerer="sleep 6$$"
# driver command | expected outcome | what it shows
while IFS='|' read -r driver want what; do
  out=$(NEXIL_WINRUN_WARNINGS="" "$runner" --timeout 60 --expect "^verdict: pass" --driver "$driver" -- "$after" lost \
        2>&1); rc=$?
  echo "$out" | grep -E "^winrun" | tail -n 2
  if [ "$want" = pass ]; then check "$what (rc $rc)" '[ $rc = 0 ]'; else check "$what (rc $rc)" '[ $rc != 0 ]'; fi
done <<CASES
pwd > runner-driver.txt; echo "\$DISPLAY" >> runner-driver.txt|pass|a driver that succeeds leaves the verdict alone
exit 3|fail|a driver that fails fails the run
exec $lingerer|pass|a driver still running when the program ends does not hold the run
CASES
check "the driver ran in the program's folder" '[ "$(sed -n 1p "$folder/runner-driver.txt" 2>/dev/null)" = "$folder" ]'
check "the driver saw the program's screen" 'sed -n 2p "$folder/runner-driver.txt" 2>/dev/null | grep -qx ":[0-9]*"'
rm -f "$folder/runner-driver.txt"
check "the driver still running was ended" '! pgrep -fx "$lingerer" >/dev/null'

# Only runs that are still going may hold the root's mounts and their Xvfb:
# these are checked only when no other checkout's run was going at the start
# or is going now.
users_after=$(ls "$WINE_ROOT.users" 2>/dev/null | wc -l)
if [ "$users_before" = 0 ] && [ "$users_after" = 0 ]; then
  check "no mount under the root left" '! grep -q " $WINE_ROOT/" /proc/self/mounts'
  check "no Xvfb of these runs left" '! pgrep -f "Xvfb :[0-9]+ -screen 0 1024x768x24" >/dev/null'
else
  echo "skipped: the mount and Xvfb checks (other runs hold the root: $users_before at the start, $users_after now)"
fi
exit $fail
