#!/usr/bin/env bash
# The stand-in host's 2D screen on the module and on the platform's own
# DirectDraw: the Xvfb screen, the host's resolution and the frame buffer are
# all 800x600 and the window is borderless at the origin, so the captured
# pictures cover the same pixels.
#
# Tolerance: a pixel differs when one of its channels is more than 16 of 255
# apart; the pictures agree when at most 0.5 % of the pixels differ. The
# same comparison must reject a screen with one deliberate fault (sprite key
# off, a fill colour changed, the scaled picture 16 pixels aside).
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

shoot module 2d
check "module run used the module" 'grep -q "(module)" "$work/module.log"'
shoot platform 2d --wine-ddraw
check "platform run used the platform's DirectDraw" 'grep -q "(platform)" "$work/platform.log"'
check "pictures are ${size}" '[ "$(identify -format "%wx%h" "$work/module.bmp")" = $size ]'
# A black or empty capture would agree with anything black: the screen must
# show the scene's background colour over most of the picture.
bg=$(convert "$work/platform.bmp" -format '%[pixel:p{400,300}]' info: 2>/dev/null)
check "platform picture shows the scene (centre pixel $bg)" '[ -n "$bg" ] && [ "$bg" != "srgb(0,0,0)" ] && [ "$bg" != "black" ]'

s=$(share module platform)
echo "module vs platform: ${s} permille of pixels differ by more than $fuzz"
check "module and platform pictures agree (${s} <= ${max_share_permille} permille)" '[ $s -le $max_share_permille ]'

for fault in key fill shift; do
  shoot fault-$fault 2d-fault-$fault --wine-ddraw
  s=$(share module fault-$fault)
  echo "module vs platform with fault '$fault': ${s} permille differ"
  check "the comparison rejects a screen with fault '$fault' (${s} > ${max_share_permille} permille)" \
        '[ -s "$work/fault-$fault.bmp" ] && [ $s -gt $max_share_permille ] && [ $s -lt 1000 ]'
done
exit $fail
