#!/usr/bin/env bash
# Frame pacing in the stand-in game on the module, at maxFPS 60: the game
# writes the time between its frame starts, compared here with the ideal
# period. One "name: value" line per figure.
set -u
runner=$1 bin=$2 work=$3
frames=${PACING_FRAMES:-700}
rm -rf "$work"; mkdir -p "$work/nexil_assets"
cp "$bin/standin_game_1083.exe" "$bin/ddraw.dll" "$bin/nexil_exitline.dll" "$work/" || exit 1
cp -r "$bin/nexil_assets/shaders" "$work/nexil_assets/" || exit 1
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
echo "pacing.intervals: $n"
awk -v m="$mean" -v i="$ideal" -v p="$p99" 'BEGIN {
  printf "pacing.mean_interval_ms: %.3f\n", m
  printf "pacing.mean_to_ideal_ratio: %.4f\n", m / i
  printf "pacing.p99_deviation_ms: %.3f\n", p }'
