#!/usr/bin/env bash
# Frame rate of the heaviest 3D scene ("3d-lit": 3 248 lit, textured
# triangles in 101 indexed draws a frame) on the module and on the platform's
# own DirectDraw and Direct3D, and the module's frame time beside a plain
# Direct3D 9 program making the same draws. The runs alternate over
# NEXIL_BENCH_ROUNDS rounds (5 by default, as for the 2D benchmark) in one
# invocation (the machine is shared: the best run of each counts, so a
# neighbour's load does not decide the ratio). The plain program filters
# as the module does (its device wrapper turns the game's linear
# minification into 16x anisotropic), so the ratio compares the same picture;
# the figure against plain linear filtering is printed beside it.
set -u
runner=$1 host=$2 bare=$3
frames=${4:-300} rounds=${NEXIL_BENCH_ROUNDS:-5}
size=800x600
# The game's resolution comes from config.ini in its working folder.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'Width %s\r\nHeight %s\r\n' "${size%x*}" "${size#*x}" >"$work/config.ini"

. "$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)/scripts/benchlib.sh"
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a + 0 > b + 0) ? a : b }'; }
host_done='^host: done \(0\)'

# A run that failed fails the benchmark before any figure is printed.
module=0 wine=0 floor=0 linear=0
for ((round = 1; round <= rounds; round++)); do
  bench_measure m ma "$host_done" "$runner" --screen $size --cwd "$work" -- "$host" --scene 3d-lit \
    --frames $frames --size $size $BENCH_HOST_STEADY || exit 1
  bench_measure w wa "$host_done" "$runner" --wine-ddraw --screen $size --cwd "$work" -- "$host" --scene 3d-lit \
    --frames $frames --size $size $BENCH_HOST_STEADY || exit 1
  bench_measure b ba '^verdict: pass' "$runner" --screen $size -- "$bare" $frames $BENCH_STEADY_AFTER anisotropic ||
    exit 1
  bench_measure l la '^verdict: pass' "$runner" --screen $size -- "$bare" $frames $BENCH_STEADY_AFTER || exit 1
  echo "round $round: module ${m:-none} fps, platform ${w:-none} fps, bare Direct3D 9 ${b:-none} fps," \
    "bare with linear filtering ${l:-none} fps (after $BENCH_STEADY_AFTER frames, host runs also after" \
    "$BENCH_WARM_UP_MS ms; over all frames, start-up included: $ma, $wa, $ba, $la)" >&2
  module=$(best "$module" "${m:-0}"); wine=$(best "$wine" "${w:-0}"); floor=$(best "$floor" "${b:-0}")
  linear=$(best "$linear" "${l:-0}")
done

if awk -v m="$module" -v w="$wine" -v b="$floor" -v l="$linear" 'BEGIN { exit !(m > 0 && w > 0 && b > 0 && l > 0) }'
then
  echo "d3d6.lit_triangles_per_frame: 3248"
  echo "d3d6.draws_per_frame: 101"
  echo "d3d6.fps_module: $module"
  echo "d3d6.fps_wine: $wine"
  awk -v m="$module" -v w="$wine" 'BEGIN { printf "d3d6.fps_ratio: %.3f\n", m / w }'
  # Frame time ratio: (1 / module fps) / (1 / bare fps).
  awk -v m="$module" -v b="$floor" 'BEGIN { printf "d3d6.frame_time_ratio_vs_bare_d3d9: %.3f\n", b / m }'
  awk -v m="$module" -v l="$linear" 'BEGIN { printf "d3d6.frame_time_ratio_vs_bare_d3d9_linear_filter: %.3f\n", l / m }'
  exit 0
fi
echo "d3d6 benchmark: a run gave no frame rate" >&2
exit 1
