#!/usr/bin/env bash
# Frames per second of the stand-in host's 2D screen (800x600, 200
# colour-keyed sprites a frame) on the module and on the platform's own
# DirectDraw, and the module's frame time beside a plain Direct3D 9 program
# drawing the same sprites. Beside it, the figure against the same program
# drawing into a render-target texture that it copies onto the back buffer
# before the present, as the module does with its frame buffer every frame
# (so that copy's cost is seen apart). All runs in this one invocation,
# alternated over several rounds. The machine is shared, so each figure is the
# best of its rounds (the run least disturbed by others); all rounds go to
# stderr. A run that failed fails the benchmark, which then prints no figure.
set -u
runner=$1 host=$2 bare=$3
size=800x600 frames=${NEXIL_BENCH_FRAMES:-300} rounds=${NEXIL_BENCH_ROUNDS:-5}
# The game's resolution (config.ini in the game's working folder) is the host's.
# The folder sits in the build tree, which the test bed sees at the same path.
work=$(cd "$(dirname "$bare")/.." && pwd)/ddraw2d_bench
mkdir -p "$work"
printf 'Width %s\r\nHeight %s\r\n' "${size%x*}" "${size#*x}" >"$work/config.ini"
. "$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/benchlib.sh"
best() { sort -g | tail -n 1; }
host_done='^host: done \(0\)' bare_done='^verdict: pass'
module=() wine=() floor=() framed=() all=()
for ((r = 0; r < rounds; r++)); do
  bench_measure m ma "$host_done" "$runner" --screen $size --cwd "$work" -- "$host" --scene 2d-sprites200 \
    --frames $frames --size $size $BENCH_HOST_STEADY || exit 1
  grep -q "(module)" <<<"$BENCH_OUT" || {
    echo "bench: module run did not use the module" >&2
    echo "$BENCH_OUT" >&2
    exit 1
  }
  bench_measure w wa "$host_done" "$runner" --wine-ddraw --screen $size --cwd "$work" -- "$host" \
    --scene 2d-sprites200 --frames $frames --size $size $BENCH_HOST_STEADY || exit 1
  grep -q "(platform)" <<<"$BENCH_OUT" || {
    echo "bench: platform run did not use the platform" >&2
    echo "$BENCH_OUT" >&2
    exit 1
  }
  bench_measure b ba "$bare_done" "$runner" --screen $size -- "$bare" --frames $frames --sprites 200 --size $size \
    --steady-after $BENCH_STEADY_AFTER || exit 1
  bench_measure f fa "$bare_done" "$runner" --screen $size -- "$bare" --frames $frames --sprites 200 --size $size \
    --steady-after $BENCH_STEADY_AFTER --frame-buffer || exit 1
  module+=("$m") wine+=("$w") floor+=("$b") framed+=("$f") all+=("m $ma" "p $wa" "b $ba" "f $fa")
done
fm=$(printf '%s\n' "${module[@]}" | best)
fw=$(printf '%s\n' "${wine[@]}" | best)
fb=$(printf '%s\n' "${floor[@]}" | best)
ff=$(printf '%s\n' "${framed[@]}" | best)
echo "rounds: module ${module[*]} | platform ${wine[*]} | bare ${floor[*]} | bare with a frame buffer" \
  "${framed[*]} (fps after $BENCH_STEADY_AFTER frames; host runs also after $BENCH_WARM_UP_MS ms)" >&2
echo "rounds over all frames, start-up included: ${all[*]} (fps)" >&2
echo "ddraw2d.fps_module: $fm"
echo "ddraw2d.fps_wine: $fw"
awk -v m="$fm" -v w="$fw" 'BEGIN { printf "ddraw2d.fps_ratio: %.3f\n", m / w }'
echo "ddraw2d.fps_bare_d3d9: $fb"
# Frame time is 1 / fps: module time over bare time is bare fps over module fps.
awk -v m="$fm" -v b="$fb" 'BEGIN { printf "ddraw2d.frame_time_ratio_vs_bare_d3d9: %.3f\n", b / m }'
echo "ddraw2d.fps_bare_d3d9_with_frame_buffer: $ff"
awk -v m="$fm" -v f="$ff" 'BEGIN { printf "ddraw2d.frame_time_ratio_vs_bare_d3d9_with_frame_buffer: %.3f\n", f / m }'
