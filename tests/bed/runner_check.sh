#!/usr/bin/env bash
# The runner's failure paths: a hanging program is killed at the timeout and
# reported as failed, a crashing one fails at once, and neither leaves a mount
# or an Xvfb of its run behind.
set -u
runner=$1 hang=$2 crash=$3
. "$(dirname "$runner")/lib.sh"
fail=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi; }
users_before=$(ls "$WINE_ROOT.users" 2>/dev/null | wc -l)

start=$(date +%s)
out=$("$runner" --timeout 15 -- "$hang" 2>&1); rc=$?
took=$(( $(date +%s) - start ))
echo "$out" | tail -n 3
check "hang returns 124 (got $rc)" '[ $rc = 124 ]'
check "hang reported as timeout" 'echo "$out" | grep -q TIMEOUT'
check "hang killed near its timeout (${took}s)" '[ $took -lt 60 ]'
check "no process of the hang left" "! pgrep -f bed_hang.exe | grep -vx $$ >/dev/null"

start=$(date +%s)
out=$("$runner" --timeout 60 --expect "^verdict: pass" -- "$crash" 2>&1); rc=$?
took=$(( $(date +%s) - start ))
echo "$out" | tail -n 3
check "crash fails (rc $rc)" '[ $rc != 0 ]'
check "crash ends without waiting for the timeout (${took}s)" '[ $took -lt 45 ]'

# Only runs that are still going may hold the root's mounts.
if [ "$users_before" = 0 ]; then
  check "no mount under the root left" '! grep -q " $WINE_ROOT/" /proc/self/mounts'
fi
check "no Xvfb of these runs left" '! pgrep -f "Xvfb :[0-9]+ -screen 0 1024x768x24" >/dev/null || [ "$users_before" != 0 ]'
exit $fail
