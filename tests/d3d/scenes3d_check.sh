#!/usr/bin/env bash
# The stand-in host's 3D scenes on the module and on the platform's own
# DirectDraw and Direct3D: the Xvfb screen, the host's resolution and the
# frame buffer are all 800x600 and the window is borderless at the origin, so
# the captured pictures cover the same pixels.
#
# Each scene's variant with one deliberate fault (a light's colour, the colour
# key off, the fog's end, the icons' key off), drawn on the platform, must be
# rejected by the same comparison (tolerance: tests/support/screen_compare.sh).
# The module's device wrapper turns the linear minification the scenes ask
# for into 16-fold anisotropic filtering; the platform's pictures of these
# scenes ask for that filtering themselves (--anisotropic).
# Their first frames, another picture since the scenes move, are compared too.
# The last scene is compared region by region (see below).
set -u
runner=$1 host=$2 work=$3
. "$(dirname "$0")/../support/screen_compare.sh"

for pair in "3d-lit 3d-lit-fault-light" "3d-blend 3d-blend-fault-key" "3d-fog 3d-fog-fault-fog" \
            "3d-hud 3d-hud-fault-key"; do
  set -- $pair
  scene=$1 faulty=$2
  first_frame=1 shoot "$scene-module" "$scene"
  check "$scene: module run used the module" 'grep -q "(module)" "$work/$scene-module.log"'
  first_frame=1 host_options=--anisotropic shoot "$scene-platform" "$scene" --wine-ddraw
  check "$scene: platform run used the platform's Direct3D" 'grep -q "(platform)" "$work/$scene-platform.log"'
  # A blank or flat capture would agree with anything like it: the scene
  # must show a picture of many colours.
  colours=$(identify -format '%k' "$work/$scene-platform.bmp" 2>/dev/null || echo 0)
  check "$scene: platform picture shows the scene ($colours colours)" '[ "$colours" -gt 200 ]'
  s=$(share "$scene-module" "$scene-platform")
  echo "$scene: module vs platform: ${s} permille of pixels differ by more than $fuzz"
  check "$scene: module and platform pictures agree (${s} <= ${max_share_permille} permille)" \
        '[ $s -le $max_share_permille ]'
  # The scene moves: its first frame is another picture, compared the same way.
  s=$(share "$scene-module-first" "$scene-module")
  echo "$scene: first frame vs last on the module: ${s} permille differ"
  check "$scene: the first frame is another picture than the last (${s} > ${max_share_permille} permille)" \
        'rejected $s "$scene-module-first"'
  s=$(share "$scene-module-first" "$scene-platform-first")
  echo "$scene: first frame, module vs platform: ${s} permille differ"
  check "$scene: module and platform first frames agree (${s} <= ${max_share_permille} permille)" \
        '[ $s -le $max_share_permille ]'
  host_options=--anisotropic shoot "$faulty-platform" "$faulty" --wine-ddraw
  s=$(share "$scene-module" "$faulty-platform")
  echo "$scene: module vs platform with fault '$faulty': ${s} permille differ"
  check "$scene: the comparison rejects '$faulty' (${s} > ${max_share_permille} permille)" \
        'rejected $s "$faulty-platform"'
done

# The scene with what the others leave out, compared panel by panel (the
# regions its log names), each with its own fuzz and limit, against faults of
# its own size:
# - ambient: a material with an ambient colour under a sun. The module gives
#   each light an ambient part equal to its colour, the platform's Direct3D 6
#   lights have none, so the module's panel is brighter by the material's
#   ambient colour times the sun's colour, as the scene prints it. The
#   platform's picture with that extra added must match the module's.
# - point-lights: two attenuated point lights. The module hands the game's
#   attenuation to Direct3D 9 unchanged, 1 / (a0 + a1 d + a2 d^2); the
#   platform's Direct3D 6 fades by its legacy rule. Each picture is held
#   against a model of the panel computed from the scene's lights by its own
#   rule (tests/support/lit_panel_model.awk); the module against the platform
#   is printed, not checked.
# - magnified: a bilinearly magnified texture, module against platform.
# A fault variant must exceed its region's limit by at least twice the limit
# plus the margin.
margin_px=20
scene=3d-ambient
shoot "$scene-module" $scene
shoot "$scene-platform" $scene --wine-ddraw
check "$scene: runs used the module and the platform" \
      'grep -q "(module)" "$work/$scene-module.log" && grep -q "(platform)" "$work/$scene-platform.log"'
log=$work/$scene-module.log
for formula in d3d9 legacy; do
  awk -v name=point-lights -v formula=$formula -f "$(dirname "$0")/../support/lit_panel_model.awk" "$log" \
      >"$work/$scene-model-$formula.ppm"
  check "$scene: model of the point-light panel by the $formula rule" \
        '[ $? = 0 ] && [ -s "$work/$scene-model-$formula.ppm" ]'
done
read -r er eg eb < <(sed -n 's/\r$//; s/^host: ambient-extra //p' "$log")
check "$scene: the run names the ambient extra ($er $eg $eb)" '[ -n "$eb" ]'
# A copy of a picture's ambient panel with the extra added to its channels.
pct() { awk -v v="$1" 'BEGIN { printf "%.4f%%", v * 100 / 255 }'; }
add_extra() { # name x y w h -> $work/name-plus-extra.png
  convert "$work/$1.bmp[${4}x${5}+${2}+${3}]" +repage -channel R -evaluate add "$(pct "$er")" \
      -channel G -evaluate add "$(pct "$eg")" -channel B -evaluate add "$(pct "$eb")" +channel \
      "$work/$1-plus-extra.png"
}
# Whether each channel of the first three differs from the second's by the
# third's within one level.
within_a_level() { # "r g b" "r g b" "r g b"
  awk -v a="$1" -v b="$2" -v e="$3" 'BEGIN {
    split(a, m); split(b, p); split(e, x)
    for (i = 1; i <= 3; ++i) { d = m[i] - p[i] - x[i]; if (d > 1 || d < -1) exit 1 }
  }'
}
mean_levels() { # name x y w h: mean of each channel in levels of 255
  convert "$work/$1.bmp[${4}x${5}+${2}+${3}]" -format '%[fx:mean.r*255] %[fx:mean.g*255] %[fx:mean.b*255]' info:
}
# How one picture's region is held: against the other implementation's
# picture, the platform's plus the extra, or the model by the given rule.
held() { # how picture x y w h
  case $1 in
    plain) region_diff "$scene-module" "$2" 1% "$3" "$4" "$5" "$6" ;;
    plus-extra) add_extra "$2" "$3" "$4" "$5" "$6"
                region_vs_file "$scene-module" "$work/$2-plus-extra.png" 1% "$3" "$4" "$5" "$6" ;;
    d3d9|legacy) region_vs_file "$2" "$work/$scene-model-$1.ppm" 1% "$3" "$4" "$5" "$6" ;;
  esac
}
#        region:how:picture:limit in pixels:fault variant:how the fault is held:faulty picture
for entry in ambient:plus-extra:platform:50:ambient:plus-extra:platform \
             point-lights:d3d9:module:80:atten:d3d9:module \
             point-lights:legacy:platform:80:atten:legacy:platform \
             magnified:plain:platform:50:filter:plain:platform; do
  IFS=: read -r name how picture limit fault fault_how faulty <<<"$entry"
  read -r rx ry rw rh < <(region_of "$scene-module" "$name")
  check "$scene: module run names region $name ($rx $ry $rw $rh)" 'region_fits $rx $ry $rw $rh'
  region_fits $rx $ry $rw $rh || continue
  clean=$(held "$how" "$scene-$picture" $rx $ry $rw $rh)
  variant=$scene-fault-$fault-$faulty
  if [ "$faulty" = platform ]; then
    shoot $variant $scene-fault-$fault --wine-ddraw
  else
    shoot $variant $scene-fault-$fault
  fi
  bad=$(held "$fault_how" $variant $rx $ry $rw $rh)
  echo "$scene: region $name (${rw}x$rh at $rx,$ry), $picture held by '$how': clean run $clean px," \
       "fault '$fault' on the $faulty $bad px, limit $limit px"
  check "$scene: region $name, $picture agrees ($clean <= $limit px)" '[ $clean -ge 0 ] && [ $clean -le $limit ]'
  check "$scene: region $name, fault '$fault' rejected with margin ($bad >= 2 * $limit + $margin_px px)" \
        '[ $bad -ge $((2 * limit + margin_px)) ]'
done
# What the rules above account for, measured: the module's ambient panel is
# brighter by the printed extra (within a level per channel), and its
# point-light panel differs from the platform's.
read -r rx ry rw rh < <(region_of "$scene-module" ambient)
if region_fits $rx $ry $rw $rh; then
  read -r mr mg mb < <(mean_levels "$scene-module" $rx $ry $rw $rh)
  read -r pr pg pb < <(mean_levels "$scene-platform" $rx $ry $rw $rh)
  echo "$scene: ambient panel, mean levels module ($mr $mg $mb), platform ($pr $pg $pb), extra expected ($er $eg $eb)"
  check "$scene: the module's ambient panel is brighter by the expected extra" \
        'within_a_level "$mr $mg $mb" "$pr $pg $pb" "$er $eg $eb"'
fi
read -r rx ry rw rh < <(region_of "$scene-module" point-lights)
region_fits $rx $ry $rw $rh &&
  echo "$scene: point-light panel, module against platform: $(region_diff "$scene-module" "$scene-platform" 1% \
       $rx $ry $rw $rh) of $((rw * rh)) px differ (the two attenuation rules)"
exit $fail
