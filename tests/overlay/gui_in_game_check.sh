#!/usr/bin/env bash
# The settings window in the stand-in game on the module, played with real
# X key and pointer events (xdotool) one step at a time: after each step the
# game prints what it read through DirectInput and whether the cursor shows,
# and saves a picture of the screen; config.json is looked at on disk after
# each step. Two runs at 1280x720, where the overlay's font is 16 pixels:
#
# - from defaults and no config.json: F1 alone opens nothing; Shift+F1 opens
#   the window, silences the game's reads and shows the cursor; the help is
#   collapsed and the main page opened; the frame-rate slider moved, "保存",
#   the anti-aliasing list and "中" (every frame of that step pictured),
#   another chat font chosen, "保存", "恢复默认设置", "保存"; Shift+F1 closes
#   it and the game reads again;
# - with hideSettingUI and a frame-rate limit of 500 in config.json: the
#   window without the pages, the Shift+F3 line and the restore button; a
#   click where that button would be and "保存" keep the file's values.
#
# Pictures of the window's pages are left in WORK as PNG files.
set -u
runner=$1 bin=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
pictures=$here/gui_pictures.py
# shellcheck source=../host/gui_steps.sh
source "$here/../host/gui_steps.sh"
fail=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi; }
measure() { python3 "$pictures" "$@" 2>&1; }

rm -rf "$work"; mkdir -p "$work"
new_game() { # FOLDER: the game, the module and its assets, at 1280x720 windowed
  mkdir -p "$1"
  cp "$bin/standin_game_1083.exe" "$bin/ddraw.dll" "$bin/nexil_exitline.dll" "$1/"
  cp -r "$bin/nexil_assets" "$1/"
  rm -f "$1/nexil_assets/config.json"
  printf 'Width 1280\r\nHeight 720\r\n' > "$1/config.ini"
}
# A value of the saved settings ("main.maxFPS"), "absent" without the file.
saved() {
  python3 - "$1" "$2" <<'EOF'
import json, sys
try:
    with open(sys.argv[1], encoding="utf-8") as f:
        value = json.load(f)
except FileNotFoundError:
    print("absent"); sys.exit()
for key in sys.argv[2].split("."):
    value = value.get(key, "missing") if isinstance(value, dict) else "missing"
print(json.dumps(value, ensure_ascii=False))
EOF
}
picture() { echo "$game/shot-$1.bmp"; }
window_of() { measure window "$(picture "$1")"; }
height() { # the window's height in the picture of step $1, 0 without one
  local w; w=$(window_of "$1")
  case $w in "window "[0-9]*) echo "${w##* }" ;; *) echo 0 ;; esac
}
keep() { # STEP NAME: a PNG copy of the step's picture in WORK
  measure png "$(picture "$1")" "$work/$2.png" >/dev/null && echo "picture: $work/$2.png"
}
gui_layout 720
after() { echo "$game/after-$1-config.json"; }        # config.json as step $1 left it
value() { saved "$(after "$1")" "$2"; }
# The window's size in a picture of a window-less game, as the layout gives
# it: with the help closed, its lines above the help and four headers, and whatever
# pages are open below.
line=$((GUI_FONT + GUI_SPACING)) row=$((GUI_FRAME + GUI_SPACING))
collapsed_height=$((GUI_CONTENT_TOP + GUI_TOP_LINES * line + 4 * row - GUI_SPACING + 8))
plot_row=$((80 + GUI_SPACING))                        # the main page's frame-rate plot
main_page_height=$((plot_row + 6 * row))
slider_y=$(gui_page_row_y 1 1 $((plot_row - row)))
smaa_y=$(gui_page_row_y 1 3 $((plot_row - row)))
font_y=$(gui_page_row_y 2 0)
slider_x=250
# The value a click at slider_x gives the frame-rate slider (30 ... 999): its
# grab (10 wide) moves inside the frame less 2 on either side.
slider_value=$(awk -v x=$slider_x -v l=$GUI_CONTROL_LEFT -v r=$GUI_CONTROL_RIGHT \
  'BEGIN { lo = l + 2 + 5; t = (x - lo) / (r - l - 4 - 10); printf "%d", 30 + t * 969 + 0.5 }')
# The scene beside the window and below the game's changing frame counter.
scene=(420 100 1280 720)
title=(24 2 110 20) restore_button=(52 23 142 44)

# --- run 1: from defaults, without config.json -----------------------------
gui_step "pointer away" mousemove 900 650
gui_step "A down, closed" keydown a
gui_step "A up, closed" keyup a
gui_step "F1 alone down" keydown F1
gui_step "F1 alone up" keyup F1
gui_toggle_window "open"
gui_step "A down, open" keydown a
gui_step "A up, open" keyup a
gui_click "collapse the help" 40 "$(gui_header_y 0)"
gui_click "open the main page" 40 "$(gui_header_y 1)"
gui_click "move the slider" $slider_x "$slider_y"
gui_click "save" "$GUI_SAVE_X" "$GUI_MENU_Y"
gui_click "open the anti-aliasing list" 100 "$smaa_y"
# "中", the first level: the anti-aliased frames of the steps until the defaults
# come back cost a tenth of "极高"'s on a software rasteriser, which counts
# where the bed is emulated (every level is drawn by the SMAA checks).
gui_step "press 中" mousemove 40 "$(gui_popup_item_y "$smaa_y" 1)" mousedown 1
gui_step "release 中" mouseup 1
gui_click "collapse the main page" 40 "$(gui_header_y 1)"
gui_click "open the chat font page" 40 "$(gui_header_y 2)"
gui_click "open the font list" 100 "$font_y"
gui_click "choose the first font" 40 "$(gui_popup_item_y "$font_y" 0)"
gui_click "tick custom colours" 18 "$(gui_page_row_y 2 3)"
gui_click "save again" "$GUI_SAVE_X" "$GUI_MENU_Y"
gui_click "restore defaults" "$GUI_RESTORE_X" "$GUI_MENU_Y"
gui_click "save the defaults" "$GUI_SAVE_X" "$GUI_MENU_Y"
gui_click "collapse the chat font page" 40 "$(gui_header_y 2)"
gui_click "open the combo page" 40 "$(gui_header_y 3)"
gui_toggle_window "close"
gui_step "A down, closed again" keydown a
gui_step "A up, closed again" keyup a

game=$work/defaults
new_game "$game"
choose=$(gui_step_of "release 中")
GUI_KEEP=nexil_assets/config.json
gui_run "$runner" "$game" 1280x720 standin_game_1083.exe w --hide-cursor --frame-screenshots "$choose"
echo "$GUI_OUT"
check "defaults: the game ran to the end of its shutdown (rc $GUI_RC)" \
  '[ $GUI_RC = 0 ] && echo "$GUI_OUT" | grep -q "^process: shutdown complete"'
check "defaults: the game ran on the module" 'echo "$GUI_OUT" | grep -q "^game: ddraw module loaded"'
check "defaults: the driver played all ${#GUI_STEPS[@]} steps" \
  'echo "$GUI_OUT" | grep -q "^input: driver ended after ${#GUI_STEPS[@]} steps"'

# What the game reads, whether the cursor shows and whether the window is
# there after each step of the opening and the closing, by label and place:
# label | its step (first, last, or a number from its first) | reading | cursor | window
while IFS='|' read -r label which want cursor win; do
  k=$(gui_step_of "$label" first)
  case $which in last) k=$(gui_step_of "$label") ;; first) ;; *) k=$((k + which)) ;; esac
  got=$(gui_reading "$GUI_OUT" "$k")
  # shellcheck disable=SC2053
  check "defaults: step $k ($label): the game reads '$want' (read '$got')" '[[ "$got" == $want ]]'
  got=$(gui_cursor "$GUI_OUT" "$k")
  check "defaults: step $k ($label): the cursor is $cursor ($got)" '[ "$got" = "$cursor" ]'
  got=$(window_of "$k")
  check "defaults: step $k ($label): the window is $win ($got)" \
    '{ [ "$win" = none ] && [ "$got" = "window none" ]; } || { [ "$win" = open ] && [ "$got" != "window none" ]; }'
done <<'STEPS'
pointer away|first|keys none buttons 0 motion * *|hidden|none
A down, closed|first|keys 1E buttons 0 motion 0 0|hidden|none
A up, closed|first|keys none buttons 0 motion 0 0|hidden|none
F1 alone down|first|keys 3B buttons 0 motion 0 0|hidden|none
F1 alone up|first|keys none buttons 0 motion 0 0|hidden|none
open|0|keys 2A buttons 0 motion 0 0|hidden|none
open|1|keys none buttons 0 motion 0 0|shown|open
open|last|keys none buttons 0 motion 0 0|shown|open
A down, open|first|keys none buttons 0 motion 0 0|shown|open
A up, open|first|keys none buttons 0 motion 0 0|shown|open
move the slider|last|keys none buttons 0 motion 0 0|shown|open
close|1|keys 2A 3B buttons 0 motion 0 0|hidden|none
close|last|keys none buttons 0 motion 0 0|hidden|none
A down, closed again|first|keys 1E buttons 0 motion 0 0|hidden|none
A up, closed again|first|keys none buttons 0 motion 0 0|hidden|none
STEPS
# F1 alone leaves the screen as it was, window place included.
k=$(gui_step_of "F1 alone down")
got=$(measure diff "$(picture 1)" "$(picture "$k")" 0 100 1280 720)
check "defaults: F1 alone changes nothing on the screen below the frame counter ($got)" '[ "$got" = "diff 0 0 0" ]'

# The window's pages, by the window's size (height 0: no window).
opened=$(gui_step_of open)
help_window=$(window_of "$opened")
help_height=$(height "$opened")
got=$(measure ink "$(picture "$opened")" "${title[@]}")
check "defaults: the title's six Chinese glyphs are drawn ($got bright pixels, fallback marks have under 100)" \
  '[ "${got#ink }" -ge 200 ]'
got=$(measure ink "$(picture "$opened")" "${restore_button[@]}")
check "defaults: the menu bar has the restore button ($got)" '[ "${got#ink }" -ge 100 ]'
chat_page=$(height "$(gui_step_of "open the chat font page")")
# label of the step | the window's height after it
while IFS='|' read -r label want; do
  got=$(height "$(gui_step_of "$label")")
  check "defaults: after '$label' the window is $want high ($got)" '[ "$got" = "$want" ]'
done <<HEIGHTS
collapse the help|$collapsed_height
open the main page|$((collapsed_height + main_page_height))
collapse the main page|$collapsed_height
tick custom colours|$((chat_page + 4 * row))
restore defaults|$chat_page
collapse the chat font page|$collapsed_height
open the combo page|$((collapsed_height + line + 7 * row))
HEIGHTS
check "defaults: with the chat font page open it is higher ($chat_page)" '[ "$chat_page" -gt $collapsed_height ]'

# config.json on disk: nothing until "保存", then what the window shows.
first_save=$(gui_step_of save)
missing=""
for k in $(seq 0 $((first_save - 1))); do [ -e "$(after "$k")" ] && missing="$missing $k"; done
check "defaults: no config.json before the first save (written after steps:${missing:- none})" '[ -z "$missing" ]'
while IFS='|' read -r label key want; do
  k=$(gui_step_of "$label")
  got=$(value "$k" "$key")
  check "defaults: after '$label' (step $k) config.json has $key $want ($got)" '[ "$got" = "$want" ]'
done <<CONFIG
save|main.maxFPS|$slider_value
save|main.smaaLevel|"0"
save|chatFont.fontName|"Times New Roman"
release 中|main.smaaLevel|"0"
choose the first font|chatFont.fontName|"Times New Roman"
save again|main.smaaLevel|"1"
save again|main.maxFPS|$slider_value
save again|chatFont.customColorEnabled|true
restore defaults|main.maxFPS|$slider_value
save the defaults|main.maxFPS|98
save the defaults|main.smaaLevel|"0"
save the defaults|chatFont.fontName|"Times New Roman"
save the defaults|chatFont.fontSize|20
save the defaults|chatFont.customColorEnabled|false
save the defaults|combo.fontName|"楷体"
CONFIG
font=$(value "$(gui_step_of "save again")" chatFont.fontName)
check "defaults: the first font of the list was saved ($font)" \
  '[ -n "$font" ] && [ "$font" != "\"Times New Roman\"" ] && [ "$font" != absent ] && [ "$font" != missing ]'
check "defaults: restoring the defaults wrote nothing" \
  'cmp -s "$(after "$(gui_step_of "save again")")" "$(after "$(gui_step_of "restore defaults")")"'
others=$(cd "$game" && find . -name 'config.json' ! -path ./nexil_assets/config.json)
check "defaults: the settings went to nexil_assets/config.json and nowhere else (${others:-nowhere})" \
  '[ -z "$others" ] && [ -e "$game/nexil_assets/config.json" ]'

# "中" in the step's frames: each frame pictured. Until the frame in which
# the list shows its choice, the scene is the plain copy of step 1; from it on,
# the anti-aliasing blends pixels along the scene's edges and nowhere else.
preview=(10 281 100 301) # the list's shown choice
before=0 changed_at=""
frames=$(ls "$game"/shot-"$choose"-frame-*.bmp 2>/dev/null | wc -l)
check "defaults: the frames of '中' are pictured ($frames)" '[ "$frames" -ge 3 ]'
for f in $(seq 1 "$frames"); do
  shot=$game/shot-$choose-frame-$f.bmp
  shown=$(measure diff "$(picture $((choose - 1)))" "$shot" "${preview[@]}")
  got=$(measure diff "$(picture 1)" "$shot" "${scene[@]}")
  echo "frame $f: the list's choice against the step before: $shown; the scene against step 1: $got"
  if [ "$shown" = "diff 0 0 0" ]; then
    [ -z "$changed_at" ] && before=$((before + 1))
    check "defaults: frame $f, '无' still shown: the scene is the plain copy ($got)" '[ "$got" = "diff 0 0 0" ]'
  else
    [ -z "$changed_at" ] && changed_at=$f
    read -r _ n off _ <<<"$got"
    check "defaults: frame $f, '中' shown: the scene's edges are blended ($n pixels changed)" '[ "$n" -ge 200 ]'
    check "defaults: frame $f, '中' shown: no pixel away from an edge changed ($off)" '[ "$off" = 0 ]'
  fi
done
check "defaults: frames before the choice were pictured ($before)" '[ $before -ge 1 ]'
# Restoring the defaults takes the anti-aliasing back to the level the window
# then shows ("无"): the scene is the plain copy again.
got=$(measure diff "$(picture 1)" "$(picture "$(gui_step_of "save again")")" "${scene[@]}")
check "defaults: before restoring, the scene is still anti-aliased ($got)" '[ "$got" != "diff 0 0 0" ]'
got=$(measure diff "$(picture 1)" "$(picture "$(gui_step_of "restore defaults")")" "${scene[@]}")
check "defaults: after restoring, the scene is the plain copy again ($got)" '[ "$got" = "diff 0 0 0" ]'
check "defaults: the choice showed within the step (frame ${changed_at:-none})" '[ -n "$changed_at" ]'

# Pictures for the eye.
keep "$opened" defaults-help
keep "$(gui_step_of "open the main page")" defaults-main-page
keep "$(gui_step_of "save")" defaults-slider-saved
keep "$(gui_step_of "open the anti-aliasing list")" defaults-anti-aliasing-list
if [ -n "$changed_at" ]; then
  chosen=$game/shot-$choose-frame-$changed_at.bmp edge=(600 420 700 470 4) # the sphere's lower edge, 4 times
  measure png "$chosen" "$work/defaults-anti-aliased.png" >/dev/null
  measure png "$chosen" "$work/defaults-anti-aliased-edge-x4.png" "${edge[@]}" >/dev/null
  measure png "$(picture 1)" "$work/defaults-plain-edge-x4.png" "${edge[@]}" >/dev/null
  echo "picture: $work/defaults-anti-aliased.png, defaults-anti-aliased-edge-x4.png, defaults-plain-edge-x4.png"
fi
keep "$(gui_step_of "open the font list")" defaults-font-list
keep "$(gui_step_of "tick custom colours")" defaults-chat-font-page
keep "$(gui_step_of "restore defaults")" defaults-restored
keep "$(gui_step_of "open the combo page")" defaults-combo-page

# --- run 2: hideSettingUI --------------------------------------------------
GUI_STEPS=() GUI_LABELS=()
gui_step "pointer away" mousemove 900 650
gui_toggle_window "open"
gui_step "U down" keydown u
gui_step "U up" keyup u
gui_click "where the restore button would be" "$GUI_RESTORE_X" "$GUI_MENU_Y"
gui_click "save" "$GUI_SAVE_X" "$GUI_MENU_Y"
gui_toggle_window "close"

game=$work/hidden
new_game "$game"
printf '{"main": {"maxFPS": 500, "hideSettingUI": true}}\n' > "$game/nexil_assets/config.json"
cp "$game/nexil_assets/config.json" "$game/original-config.json"
gui_run "$runner" "$game" 1280x720 standin_game_1083.exe w --hide-cursor
echo "$GUI_OUT"
check "hidden: the game ran to the end of its shutdown (rc $GUI_RC)" \
  '[ $GUI_RC = 0 ] && echo "$GUI_OUT" | grep -q "^process: shutdown complete"'
check "hidden: the driver played all ${#GUI_STEPS[@]} steps" \
  'echo "$GUI_OUT" | grep -q "^input: driver ended after ${#GUI_STEPS[@]} steps"'
opened=$(gui_step_of open)
got=$(window_of "$opened")
# Without the pages: the help's Shift+F3 line and the three page headers go.
want="${help_window% *} $((help_height - GUI_FONT - 3 * row))"
check "hidden: the window holds the frame rate, version and help only: $want ($got)" '[ "$got" = "$want" ]'
got=$(measure ink "$(picture "$opened")" "${restore_button[@]}")
check "hidden: the menu bar has no restore button ($got)" '[ "$got" = "ink 0" ]'
got=$(height "$(gui_step_of "U down")")
check "hidden: holding U adds the hiding checkbox's row ($got high)" '[ "$got" = $((${want##* } + row)) ]'
got=$(window_of "$(gui_step_of "U up")")
check "hidden: letting U go takes it away ($got)" '[ "$got" = "$want" ]'
save=$(gui_step_of save)
changed=""
for k in $(seq 0 $((save - 1))); do cmp -s "$game/original-config.json" "$(after "$k")" || changed="$changed $k"; done
check "hidden: config.json untouched before the save (changed after steps:${changed:- none})" '[ -z "$changed" ]'
got=$(value "$save" main.lockMouse)
check "hidden: the save wrote the whole record (lockMouse $got, which the original file lacks)" '[ "$got" = true ]'
got="$(value "$save" main.hideSettingUI) $(value "$save" main.maxFPS)"
check "hidden: the click beside the save button restored nothing: saved hideSettingUI, maxFPS $got" \
  '[ "$got" = "true 500" ]'
got=$(window_of "$(gui_step_of close)")
check "hidden: Shift+F1 closes the window ($got)" '[ "$got" = "window none" ]'
keep "$opened" hidden-window
keep "$(gui_step_of "U down")" hidden-window-u-held
exit $fail
