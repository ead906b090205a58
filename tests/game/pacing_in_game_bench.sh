#!/usr/bin/env bash
# Frame pacing in the stand-in game on the module, at maxFPS 60: the game
# writes the time between its frame starts, compared here with the ideal
# period. Beside them, from the same run, the intervals between the
# "GameUpdate" events a plug-in sees first: the pacer's own rhythm, before
# the frame's handlers (the input service's device reads among them) and the
# game's update. One "name: value" line per figure.
set -u
runner=$1 bin=$2 work=$3
frames=${PACING_FRAMES:-700}
rm -rf "$work"; mkdir -p "$work/nexil_assets"
cp "$bin/standin_game_1083.exe" "$bin/ddraw.dll" "$bin/nexil_exitline.dll" "$work/" || exit 1
cp -r "$bin/nexil_assets/shaders" "$work/nexil_assets/" || exit 1
mkdir -p "$work/plugins"
cp "$bin/game_events_probe.dll" "$work/plugins/" || exit 1
printf '[Plugins]\r\nPlugin1=game_events_probe.dll\r\n' > "$work/nexil_assets/plugins.ini"
printf 'Width 640\r\nHeight 480\r\n' > "$work/config.ini"
printf '{"main": {"maxFPS": 60}}' > "$work/nexil_assets/config.json"
out=$("$runner" --screen 640x480 --cwd "$work" --expect "^verdict: pass" -- "$work/standin_game_1083.exe" w \
      --frames "$frames" --menu-frames 10 --intervals intervals.txt 2>&1)
rc=$?
if [ $rc != 0 ] || ! echo "$out" | tr -d '\r' | grep -q "^process: shutdown complete"; then
  echo "$out" | tail -n 20 >&2
  exit 1
fi
# Intervals in milliseconds, one a line. The first ten include the game's
# start-up (device, effects, map) and are left out.
ideal=$(awk 'BEGIN { printf "%.6f", 1000 / 60 }')
tail -n +11 "$work/intervals.txt" > "$work/paced.txt"
n=$(grep -c . "$work/paced.txt")
[ "$n" -ge 600 ] || { echo "too few intervals: $n" >&2; exit 1; }
mean=$(awk '{ s += $1 } END { printf "%.4f", s / NR }' "$work/paced.txt")
k=$(( (99 * n + 99) / 100 ))
p99=$(awk -v ideal="$ideal" '{ d = $1 - ideal; print d < 0 ? -d : d }' "$work/paced.txt" | sort -g | sed -n "${k}p")
# The probe's intervals are in microseconds, on one line; the same first ten left out.
tr -d '\r' < "$work/game_events_probe.log" | sed -n 's/^intervals //p' | tr ' ' '\n' | grep . |
  awk '{ printf "%.4f\n", $1 / 1000 }' | tail -n +11 > "$work/events.txt"
ne=$(grep -c . "$work/events.txt")
[ "$ne" -ge 600 ] || { echo "too few update events: $ne" >&2; exit 1; }
mean_e=$(awk '{ s += $1 } END { printf "%.4f", s / NR }' "$work/events.txt")
ke=$(( (99 * ne + 99) / 100 ))
p99_e=$(awk -v ideal="$ideal" '{ d = $1 - ideal; print d < 0 ? -d : d }' "$work/events.txt" | sort -g | sed -n "${ke}p")
echo "pacing.intervals: $n"
awk -v m="$mean" -v i="$ideal" -v p="$p99" 'BEGIN {
  printf "pacing.mean_interval_ms: %.3f\n", m
  printf "pacing.mean_to_ideal_ratio: %.4f\n", m / i
  printf "pacing.p99_deviation_ms: %.3f\n", p }'
awk -v m="$mean_e" -v p="$p99_e" 'BEGIN {
  printf "pacing.update_events.mean_interval_ms: %.3f\n", m
  printf "pacing.update_events.p99_deviation_ms: %.3f\n", p }'
