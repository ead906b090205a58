#!/bin/sh
# Plays the user for the stand-in host's "input-steps" scene, on its screen:
# one step per argument, each a line of xdotool arguments. For step k it waits
# until the scene asks (input-want-k in the working folder), sends the X
# events, and says so (input-sent-k); after the last step it ends the scene
# (input-end). With --keep FILE first, it copies FILE (a path in the working
# folder) as it is when the scene asks for step k, that is as step k-1 left
# it, to after-(k-1)-NAME, NAME being FILE's own name; nothing when FILE is not
# there.
set -u
keep=""
if [ "${1:-}" = "--keep" ]; then keep=$2; shift 2; fi
# A minute for each step, times the bed's factor (the runner passes it).
limit=$(awk -v f="${NEXIL_BED_FACTOR:-1}" 'BEGIN{ if (f < 1) f = 1; print int(600 * f + 0.999) }')
wait_for() {
  n=0
  while [ ! -e "$1" ]; do
    n=$((n + 1))
    [ $n -le "$limit" ] || { echo "driver: the scene never wrote $1" >&2; exit 1; }
    sleep 0.1
  done
}
keep_after() {
  if [ -n "$keep" ] && [ -e "$keep" ]; then cp "$keep" "after-$1-$(basename "$keep")"; fi
}
k=1
for step in "$@"; do
  wait_for "input-want-$k"
  keep_after $((k - 1))
  # The arguments are split at spaces on purpose: one word per xdotool argument.
  # shellcheck disable=SC2086
  xdotool $step || { echo "driver: xdotool $step failed" >&2; exit 1; }
  : > "input-sent-$k"
  k=$((k + 1))
done
wait_for "input-want-$k"
keep_after $((k - 1))
: > input-end
