#!/usr/bin/env bash
# The stand-in host's 3D scenes on the module and on the platform's own
# DirectDraw and Direct3D: the Xvfb screen, the host's resolution and the
# frame buffer are all 800x600 and the window is borderless at the origin, so
# the captured pictures cover the same pixels.
#
# Tolerance: a pixel differs when one of its channels is more than 16 of 255
# apart; two pictures agree when at most 0.5 % of their pixels differ. Each
# scene's variant with one deliberate fault (a light's colour, the colour key
# off, the fog's end, the icons' key off), drawn on the platform, must be
# rejected by the same comparison.
set -u
runner=$1 host=$2 work=$3
size=800x600 frames=24
fuzz=6.25%             # 16 / 256 of full scale per channel
max_share_permille=5   # 0.5 % of the pixels
fail=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi; }
mkdir -p "$work"; rm -f "$work"/*.bmp
# The game's own settings file, read from its working folder by the
# widescreen service: the game's resolution is the host's.
printf 'Width %s\r\nHeight %s\r\n' "${size%x*}" "${size#*x}" >"$work/config.ini"

shoot() { # name scene [--wine-ddraw]
  local name=$1 scene=$2; shift 2
  "$runner" "$@" --screen $size --cwd "$work" --expect "^host: done \(0\)" -- "$host" --scene "$scene" --frames $frames --size $size \
      --screenshot "$work/$name.bmp" >"$work/$name.log" 2>&1
  local rc=$?
  check "$name: host ran $scene (rc $rc)" '[ $rc = 0 ] && [ -s "$work/$name.bmp" ]'
}
# Differing pixels (channel difference above the fuzz) in permille of all;
# 1000 when a picture is missing or the comparison gives no count, so a run
# that drew nothing can neither agree nor pass for a rejected fault.
share() {
  local ae total
  [ -s "$work/$1.bmp" ] && [ -s "$work/$2.bmp" ] || { echo 1000; return; }
  ae=$(compare -metric AE -fuzz $fuzz "$work/$1.bmp" "$work/$2.bmp" null: 2>&1)
  case "$ae" in ''|*[!0-9.e+]*) echo 1000; return;; esac
  total=$(( ${size%x*} * ${size#*x} ))
  awk -v ae="$ae" -v total=$total 'BEGIN { print int(ae * 1000 / total) }'
}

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
        '[ -s "$work/$faulty-platform.bmp" ] && [ $s -gt $max_share_permille ] && [ $s -lt 1000 ]'
done
exit $fail
