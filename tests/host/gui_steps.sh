# Driving the module's settings window in the stand-in game with real X
# events, for check scripts (bash; source it). The game runs with
# --input-steps: it takes turns with tests/host/input_driver.sh, one xdotool
# command a step, and prints what it read after each (host/InputSteps.h).
#
#   source tests/host/gui_steps.sh
#   gui_layout 720                        # the screen's height: the window's metrics
#   gui_step "pointer away" mousemove 900 650
#   gui_toggle_window "open"              # Shift+F1, four steps
#   gui_click "collapse the help" 40 "$(gui_header_y 0)"
#   gui_run "$runner" "$game" 1280x720 standin_game_1083.exe w   # output in $GUI_OUT
#   k=$(gui_step_of "open")               # the number of the label's last step
#   gui_reading "$GUI_OUT" "$k"           # "keys none buttons 0 motion 0 0"
#
# Positions are the window's own (it opens at the screen's top left corner
# in a window-less game placed there, as the stand-in game is) and follow
# from the overlay library's default style: a line is one font height, a
# framed control (button, slider, combo, header) the font height plus 6, and
# items are 4 apart; the title and menu bars are framed rows.

GUI_STEPS=()  # xdotool arguments, one step each
GUI_LABELS=() # the label of each step

# gui_layout SCREEN_HEIGHT [ANNOUNCEMENT]: the overlay draws its font 16
# pixels high on a 720-line screen and in proportion on others; ANNOUNCEMENT 1
# when the feed's announcement line shows between the frame rate and the
# version.
gui_layout() {
  GUI_FONT=$(( ($1 * 16 + 360) / 720 ))
  GUI_TOP_LINES=$((2 + ${2:-0}))
  GUI_FRAME=$((GUI_FONT + 6))
  GUI_SPACING=4
  GUI_MENU_Y=$((GUI_FRAME + GUI_FRAME / 2))        # the menu bar's middle
  GUI_CONTENT_TOP=$((2 * GUI_FRAME + 8))          # below both bars and the padding
  # Menu bar buttons: their text (a Chinese glyph is 7/8 of the font height
  # wide) plus 4 on either side, 8 apart, from x 8.
  GUI_GLYPH=$((GUI_FONT * 7 / 8))
  GUI_SAVE_X=$((8 + (2 * GUI_GLYPH + 8) / 2))
  GUI_RESTORE_X=$((8 + 2 * GUI_GLYPH + 8 + 8 + (6 * GUI_GLYPH + 8) / 2))
  # Framed controls are one item width wide (16 font heights) from x 8.
  GUI_CONTROL_LEFT=8
  GUI_CONTROL_RIGHT=$((8 + 16 * GUI_FONT))
}

# gui_header_y N [EXTRA]: the middle of the N-th collapsing header (0 help,
# 1 main page, 2 chat font, 3 combo) with every header above it closed;
# EXTRA pixels more for whatever is open above it.
gui_header_y() {
  local top=$((GUI_CONTENT_TOP + GUI_TOP_LINES * (GUI_FONT + GUI_SPACING) + $1 * (GUI_FRAME + GUI_SPACING) + ${2:-0}))
  echo $((top + GUI_FRAME / 2))
}

# gui_page_row_y HEADER ROW [EXTRA]: the middle of the ROW-th framed row
# (from 0) of the page under header HEADER, each row one framed control;
# EXTRA pixels for taller rows above it (the main page's plot: 80 - frame).
gui_page_row_y() {
  local first=$((GUI_CONTENT_TOP + GUI_TOP_LINES * (GUI_FONT + GUI_SPACING) + ($1 + 1) * (GUI_FRAME + GUI_SPACING)))
  echo $((first + $2 * (GUI_FRAME + GUI_SPACING) + ${3:-0} + GUI_FRAME / 2))
}

# gui_popup_item_y CONTROL_MIDDLE_Y ITEM: the middle of item ITEM (from 0)
# of the list a combo at that row opens below itself.
gui_popup_item_y() {
  local top=$(($1 - GUI_FRAME / 2 + GUI_FRAME + 8))
  echo $((top + $2 * (GUI_FONT + GUI_SPACING) + GUI_FONT / 2))
}

# gui_step LABEL XDOTOOL-ARGS...: one step.
gui_step() {
  local label=$1; shift
  GUI_STEPS+=("$*"); GUI_LABELS+=("$label")
}

# gui_click LABEL X Y: the pointer there and the left button down, then up
# again: two steps, since the overlay sees a press and a release only in
# different frames (it reads the pointer's place when a frame starts, so the
# move may come with the press).
gui_click() {
  gui_step "$1" mousemove "$2" "$3" mousedown 1
  gui_step "$1" mouseup 1
}

# gui_toggle_window LABEL: Shift+F1 pressed and let go, four steps.
gui_toggle_window() {
  gui_step "$1" keydown shift
  gui_step "$1" keydown F1
  gui_step "$1" keyup F1
  gui_step "$1" keyup shift
}

# gui_step_of LABEL [first]: the number (from 1) of the label's last step,
# or its first.
gui_step_of() {
  local i found=""
  for i in "${!GUI_LABELS[@]}"; do
    if [ "${GUI_LABELS[$i]}" = "$1" ]; then
      found=$((i + 1))
      [ "${2:-}" = first ] && break
    fi
  done
  echo "$found"
}

# gui_driver [FILE]: the driver's command line for the steps so far; with
# FILE (in the game's folder, such as nexil_assets/config.json), a copy of it
# as each step left it, after-K-NAME (input_driver.sh --keep).
gui_driver() {
  local here s quoted=() keep=""
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  for s in "${GUI_STEPS[@]}"; do quoted+=("'$s'"); done
  [ -n "${1:-}" ] && keep="--keep '$1' "
  echo "$here/input_driver.sh $keep${quoted[*]}"
}

# gui_run RUNNER GAME_FOLDER SCREEN PROGRAM [ARGS...]: runs the program in
# its folder, driven by the steps, with pictures of each step there
# (shot-K.bmp) and, when GUI_KEEP names a file, its copies after each step
# (gui_driver). The output goes to GAME_FOLDER/game.log as it comes (a driver
# may wait on it) and into GUI_OUT; the run's exit code into GUI_RC.
gui_run() {
  local runner=$1 game=$2 screen=$3 program=$4; shift 4
  "$runner" --screen "$screen" --timeout 150 --cwd "$game" --driver "$(gui_driver "${GUI_KEEP:-}")" \
    --expect "^game: done \(0\)" -- "$game/$program" "$@" --input-steps --step-screenshots shot \
    > "$game/game.log" 2>&1
  GUI_RC=$?
  GUI_OUT=$(tr -d '\r' < "$game/game.log")
}

# gui_reading OUTPUT K: what the game read through DirectInput in step K.
gui_reading() { echo "$1" | sed -n "s/^input: step $2 //p"; }
# gui_cursor OUTPUT K: "shown" or "hidden" after step K.
gui_cursor() { echo "$1" | sed -n "s/^input: cursor $2 //p"; }

# gui_wait_line FILE REGEX [SECONDS]: waits until FILE (a game.log being
# written) has a line matching REGEX, at most SECONDS (30) times the bed's
# factor (NEXIL_BED_FACTOR); fails if none came.
gui_wait_line() {
  local n=0 limit
  limit=$(awk -v s="${3:-30}" -v f="${NEXIL_BED_FACTOR:-1}" 'BEGIN{ if (f < 1) f = 1; print int(s * 10 * f + 0.999) }')
  until [ -e "$1" ] && tr -d '\r' < "$1" | grep -q -- "$2"; do
    n=$((n + 1))
    [ $n -le $limit ] || return 1
    sleep 0.1
  done
}
