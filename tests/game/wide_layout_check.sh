#!/usr/bin/env bash
# Wide layout as the player sees it: the stand-in game on the module, its
# screen captured after each step of real X key events (xdotool) that press
# Shift+F2, F2 alone and Shift+F2 again. Each picture is measured by
# wide_layout_pictures.py against expectations worked out from the game's
# drawing and the screen's size: the sphere of its 3D scene round, its 2D
# interface in the centred 4:3 column (or gone while hidden), its markers in
# the column. Windowed at 1280x720, full screen on a 1920x1080 desktop with
# the game at 1280x720, and windowed at 640x480, where nothing moves.
set -u
runner=$1 bin=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
driver_script=$here/../host/input_driver.sh
fail=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi; }

# One step a line: xdotool arguments | the interface after it.
steps=(
  "mousemove 100 100|shown"
  "keydown shift|shown"
  "keydown F2|hidden"
  "keyup F2|hidden"
  "keyup shift|hidden"
  "keydown F2|hidden"
  "keyup F2|hidden"
  "keydown shift|hidden"
  "keydown F2|shown"
  "keyup F2|shown"
  "keyup shift|shown"
)
xdo=()
for s in "${steps[@]}"; do xdo+=("'${s%%|*}'"); done
driver="$driver_script ${xdo[*]}"

rm -rf "$work"
# name | game resolution | screen | the game's arguments
while IFS='|' read -r name game screen args; do
  dir="$work/$name"
  mkdir -p "$dir"
  cp "$bin/standin_game_1083.exe" "$bin/ddraw.dll" "$bin/nexil_exitline.dll" "$dir/"
  cp -r "$bin/nexil_assets" "$dir/"
  printf 'Width %s\r\nHeight %s\r\n' "${game%x*}" "${game#*x}" > "$dir/config.ini"
  # shellcheck disable=SC2086
  out=$("$runner" --screen "$screen" --timeout 180 --cwd "$dir" --driver "$driver" --expect "^game: done \(0\)" \
        -- "$dir/standin_game_1083.exe" $args --input-steps --step-screenshots shot 2>&1); rc=$?
  echo "$out"
  check "$name: the game ran to the end of its shutdown (rc $rc)" \
    '[ $rc = 0 ] && echo "$out" | grep -q "^process: shutdown complete"'
  check "$name: the game ran on the module" 'echo "$out" | grep -q "^game: ddraw module loaded"'
  check "$name: the driver played all ${#steps[@]} steps" \
    'echo "$out" | grep -q "^input: driver ended after ${#steps[@]} steps"'
  k=1
  for s in "${steps[@]}"; do
    state=${s##*|}
    result=$(python3 "$here/wide_layout_pictures.py" --game "$game" --screen "$screen" --interface "$state" \
             "$dir/shot-$k.bmp" 2>&1); prc=$?
    echo "$result" | sed "s/^/step $k (${s%%|*}): /"
    check "$name: step $k (${s%%|*}): the picture as expected with the interface $state" '[ $prc = 0 ]'
    k=$((k + 1))
  done
done <<'CASES'
windowed-1280x720|1280x720|1280x720|w
fullscreen-1920x1080|1280x720|1920x1080|
windowed-640x480|640x480|640x480|w
CASES
exit $fail
