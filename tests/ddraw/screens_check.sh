#!/usr/bin/env bash
# The stand-in host's 2D screen on the module and on the platform's own
# DirectDraw: the Xvfb screen, the host's resolution and the frame buffer are
# all 800x600 and the window is borderless at the origin, so the captured
# pictures cover the same pixels.
#
# The same comparison (tolerance: tests/support/screen_compare.sh) must reject
# a screen with one deliberate fault (sprite key off, a fill colour changed,
# the scaled picture 16 pixels aside); the regions the scene names are
# compared on their own against faults of their size. The first frame is
# compared as well as the last, against a fault only the first frame shows.
set -u
runner=$1 host=$2 work=$3
. "$(dirname "$0")/../support/screen_compare.sh"

first_frame=1 shoot module 2d
check "module run used the module" 'grep -q "(module)" "$work/module.log"'
first_frame=1 shoot platform 2d --wine-ddraw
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

# The first frame: the sprites move, so it is another picture than the last,
# and what goes wrong only there (the sprites' key left off in frame 0, as a
# key taking effect a frame late would) must be rejected there, where the
# last frame alone lets it pass.
s=$(share module-first module)
echo "module's first frame vs its last: ${s} permille differ"
check "the first frame is another picture than the last (${s} > ${max_share_permille} permille)" \
      'rejected $s module-first'
s=$(share module-first platform-first)
echo "first frame, module vs platform: ${s} permille differ"
check "module and platform first frames agree (${s} <= ${max_share_permille} permille)" \
      '[ $s -le $max_share_permille ]'
first_frame=1 shoot fault-first 2d-fault-first --wine-ddraw
s=$(share module-first fault-first-first)
echo "first frame, module vs platform with fault 'first': ${s} permille differ"
check "the first-frame comparison rejects fault 'first' (${s} > ${max_share_permille} permille)" \
      'rejected $s fault-first-first'
s=$(share module fault-first)
echo "last frame, module vs platform with fault 'first': ${s} permille differ"
check "fault 'first' passes the last frame's comparison (${s} <= ${max_share_permille} permille)" \
      '[ $s -le $max_share_permille ]'

for fault in key fill shift; do
  shoot fault-$fault 2d-fault-$fault --wine-ddraw
  s=$(share module fault-$fault)
  echo "module vs platform with fault '$fault': ${s} permille differ"
  check "the comparison rejects a screen with fault '$fault' (${s} > ${max_share_permille} permille)" \
        'rejected $s fault-$fault'
done

# Regions where small faults show, each with its own fuzz and limit: a fault
# of a few dozen pixels is lost in the whole screen's share, not within its
# region. The pictures have agreed to the pixel; the limits leave a little
# room, most where the picture is scaled with filtering. A fault variant must
# exceed its region's limit by a clear margin: at least twice the limit plus
# the margin below.
margin_px=20
#        region:fuzz:limit in pixels:fault variant
for entry in text:6.25%:4:text sprite:6.25%:8:sprite scaled-edge:3%:16:edge clipped-edge:6.25%:4:clip; do
  IFS=: read -r name rfuzz limit fault <<<"$entry"
  read -r rx ry rw rh < <(region_of module "$name")
  check "module run names region $name ($rx $ry $rw $rh)" 'region_fits $rx $ry $rw $rh'
  region_fits $rx $ry $rw $rh || continue
  clean=$(region_diff module platform "$rfuzz" $rx $ry $rw $rh)
  shoot fault-$fault 2d-fault-$fault --wine-ddraw
  faulty=$(region_diff module fault-$fault "$rfuzz" $rx $ry $rw $rh)
  whole=$(share module fault-$fault)
  echo "region $name (${rw}x$rh at $rx,$ry, fuzz $rfuzz): clean run $clean px, fault '$fault' $faulty px," \
       "limit $limit px; the whole screen with that fault: $whole permille (whole-screen limit $max_share_permille)"
  check "region $name: module and platform agree ($clean <= $limit px)" '[ $clean -ge 0 ] && [ $clean -le $limit ]'
  check "region $name: fault '$fault' rejected with margin ($faulty >= 2 * $limit + $margin_px px)" \
        '[ $faulty -ge $((2 * limit + margin_px)) ]'
done
exit $fail
