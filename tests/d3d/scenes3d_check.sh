#!/usr/bin/env bash
# The stand-in host's 3D scenes on the module and on the platform's own
# DirectDraw and Direct3D: the Xvfb screen, the host's resolution and the
# frame buffer are all 800x600 and the window is borderless at the origin, so
# the captured pictures cover the same pixels.
#
# Each scene's variant with one deliberate fault (a light's colour, the colour
# key off, the fog's end, the icons' key off), drawn on the platform, must be
# rejected by the same comparison (tolerance: tests/support/screen_compare.sh).
set -u
runner=$1 host=$2 work=$3
. "$(dirname "$0")/../support/screen_compare.sh"

for pair in "3d-lit 3d-lit-fault-light" "3d-blend 3d-blend-fault-key" "3d-fog 3d-fog-fault-fog" \
            "3d-hud 3d-hud-fault-key"; do
  set -- $pair
  scene=$1 faulty=$2
  shoot "$scene-module" "$scene"
  check "$scene: module run used the module" 'grep -q "(module)" "$work/$scene-module.log"'
  shoot "$scene-platform" "$scene" --wine-ddraw
  check "$scene: platform run used the platform's Direct3D" 'grep -q "(platform)" "$work/$scene-platform.log"'
  # A blank or flat capture would agree with anything like it: the scene
  # must show a picture of many colours.
  colours=$(identify -format '%k' "$work/$scene-platform.bmp" 2>/dev/null || echo 0)
  check "$scene: platform picture shows the scene ($colours colours)" '[ "$colours" -gt 200 ]'
  s=$(share "$scene-module" "$scene-platform")
  echo "$scene: module vs platform: ${s} permille of pixels differ by more than $fuzz"
  check "$scene: module and platform pictures agree (${s} <= ${max_share_permille} permille)" \
        '[ $s -le $max_share_permille ]'
  shoot "$faulty-platform" "$faulty" --wine-ddraw
  s=$(share "$scene-module" "$faulty-platform")
  echo "$scene: module vs platform with fault '$faulty': ${s} permille differ"
  check "$scene: the comparison rejects '$faulty' (${s} > ${max_share_permille} permille)" \
        'rejected $s "$faulty-platform"'
done
exit $fail
