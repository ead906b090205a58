#!/usr/bin/env bash
# The stand-in host's 2D screen on the module and on the platform's own
# DirectDraw: the Xvfb screen, the host's resolution and the frame buffer are
# all 800x600 and the window is borderless at the origin, so the captured
# pictures cover the same pixels.
#
# The same comparison (tolerance: tests/support/screen_compare.sh) must reject
# a screen with one deliberate fault (sprite key off, a fill colour changed,
# the scaled picture 16 pixels aside).
set -u
runner=$1 host=$2 work=$3
. "$(dirname "$0")/../support/screen_compare.sh"

shoot module 2d
check "module run used the module" 'grep -q "(module)" "$work/module.log"'
shoot platform 2d --wine-ddraw
check "platform run used the platform's DirectDraw" 'grep -q "(platform)" "$work/platform.log"'
check "pictures are ${size}" '[ "$(identify -format "%wx%h" "$work/module.bmp")" = $size ]'
# A black or empty capture would agree with anything black: the screen must
# show the scene's background colour over most of the picture.
bg=$(convert "$work/platform.bmp" -format '%[pixel:p{400,300}]' info: 2>/dev/null)
check "platform picture shows the scene (centre pixel $bg)" \
  '[ -n "$bg" ] && [ "$bg" != "srgb(0,0,0)" ] && [ "$bg" != "black" ]'

s=$(share module platform)
echo "module vs platform: ${s} permille of pixels differ by more than $fuzz"
check "module and platform pictures agree (${s} <= ${max_share_permille} permille)" '[ $s -le $max_share_permille ]'

for fault in key fill shift; do
  shoot fault-$fault 2d-fault-$fault --wine-ddraw
  s=$(share module fault-$fault)
  echo "module vs platform with fault '$fault': ${s} permille differ"
  check "the comparison rejects a screen with fault '$fault' (${s} > ${max_share_permille} permille)" \
        'rejected $s fault-$fault'
done
exit $fail
