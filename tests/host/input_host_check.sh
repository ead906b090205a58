#!/usr/bin/env bash
# What the game reads from real X events: the stand-in host's "input-steps"
# scene runs from a game folder of its own while a driver sends key and
# pointer events to its screen with xdotool, one step at a time. After each
# step the scene prints what it read through DirectInput 7 (keys down, buttons
# down, mouse motion summed over the step's reads); a probe plug-in prints the
# input service's events as the module raises them. Once on the module, once
# on the platform's own DirectDraw and DirectInput (the same X events, read
# without the module in between); and once in the stand-in game on the
# module, which reads its input the same way inside its paced update loop.
set -u
runner=$1 bin=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
fail=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi; }

# One step a line: what the user does | xdotool arguments | what the game
# reads after it ("keys" DirectInput codes, "buttons" 1 left 2 right
# 4 middle, "motion" X Y; a * matches anything) | the input service's events
# in the step, as the probe prints them, separated by ";".
# Key codes: A 1E, B 30, left Shift 2A, F2 3C.
steps=(
  "pointer to the window's centre|mousemove 320 240|keys none buttons 0 motion * *|"
  "A down|keydown a|keys 1E buttons 0 motion 0 0|KeyPress modifiers 0 buttons 0 shift-f2 no"
  "A up|keyup a|keys none buttons 0 motion 0 0|KeyUp modifiers 0 buttons 0 shift-f2 no"
  "Shift down|keydown shift|keys 2A buttons 0 motion 0 0|KeyPress modifiers 1 buttons 0 shift-f2 no"
  "B down with Shift held|keydown b|keys 2A 30 buttons 0 motion 0 0|KeyPress modifiers 1 buttons 0 shift-f2 no"
  "B up with Shift held|keyup b|keys 2A buttons 0 motion 0 0|KeyUp modifiers 1 buttons 0 shift-f2 no"
  "F2 down with Shift held|keydown F2|keys 2A 3C buttons 0 motion 0 0|KeyPress modifiers 1 buttons 0 shift-f2 yes"
  "F2 up with Shift held|keyup F2|keys 2A buttons 0 motion 0 0|KeyUp modifiers 1 buttons 0 shift-f2 no"
  "Shift up|keyup shift|keys none buttons 0 motion 0 0|KeyUp modifiers 0 buttons 0 shift-f2 no"
  "F2 down alone|keydown F2|keys 3C buttons 0 motion 0 0|KeyPress modifiers 0 buttons 0 shift-f2 no"
  "F2 up alone|keyup F2|keys none buttons 0 motion 0 0|KeyUp modifiers 0 buttons 0 shift-f2 no"
  "pointer right and down|mousemove_relative 40 25|keys none buttons 0 motion 40 25|"
  "pointer left and up|mousemove_relative -- -30 -15|keys none buttons 0 motion -30 -15|"
  "left button down|mousedown 1|keys none buttons 1 motion 0 0|MouseButtonPress button 1 buttons 1"
  "left button up|mouseup 1|keys none buttons 0 motion 0 0|MouseButtonUp button 1 buttons 0"
  "right button down|mousedown 3|keys none buttons 2 motion 0 0|MouseButtonPress button 2 buttons 2"
  "right button up|mouseup 3|keys none buttons 0 motion 0 0|MouseButtonUp button 2 buttons 0"
  "middle button down|mousedown 2|keys none buttons 4 motion 0 0|MouseButtonPress button 4 buttons 4"
  "A down with the middle button held|keydown a|keys 1E buttons 4 motion 0 0|KeyPress modifiers 0 buttons 4 shift-f2 no"
  "A up with the middle button held|keyup a|keys none buttons 4 motion 0 0|KeyUp modifiers 0 buttons 4 shift-f2 no"
  "middle button up|mouseup 2|keys none buttons 0 motion 0 0|MouseButtonUp button 4 buttons 0"
)
xdo=()
for s in "${steps[@]}"; do IFS='|' read -r _ args _ _ <<<"$s"; xdo+=("'$args'"); done
driver="$here/input_driver.sh ${xdo[*]}"

# The reading printed after step $2 in output $1, and the probe's lines
# before it (after the previous step's reading), joined by ";".
reading() { echo "$1" | sed -n "s/^input: step $2 //p" | tr -d '\r'; }
events() {
  echo "$1" | tr -d '\r' | awk -v k="$2" '
    /^input: step [0-9]+ / { if ($3 == k) { print e; exit } e = ""; sep = ""; next }
    /^probe: / && !/listening/ { e = e sep substr($0, 8); sep = ";" }'
}
matches() { # READING PATTERN: the pattern's words, * for any
  local -a got want; read -ra got <<<"$1"; read -ra want <<<"$2"
  [ ${#got[@]} = ${#want[@]} ] || return 1
  local i; for i in "${!want[@]}"; do [ "${want[$i]}" = "*" ] || [ "${want[$i]}" = "${got[$i]}" ] || return 1; done
}

rm -rf "$work"
for side in module platform game; do
  game="$work/$side"
  mkdir -p "$game/plugins"
  program=standin_host.exe args=(--scene input-steps --frames 1000000 --size 640x480) done_line="^host: done \(0\)"
  if [ $side = game ]; then
    program=standin_game_1083.exe args=(w --input-steps) done_line="^game: done \(0\)"
  fi
  cp "$bin/$program" "$bin/ddraw.dll" "$bin/nexil_exitline.dll" "$game/"
  cp -r "$bin/nexil_assets" "$game/"
  cp "$bin/input_probe.dll" "$game/plugins/"
  printf '[Plugins]\r\nPlugin1=input_probe.dll\r\n' > "$game/nexil_assets/plugins.ini"
  flags=(); [ $side = platform ] && flags=(--wine-ddraw)
  out=$("$runner" "${flags[@]}" --screen 640x480 --timeout 180 --cwd "$game" --driver "$driver" \
        --expect "$done_line" -- "$game/$program" "${args[@]}" 2>&1); rc=$?
  echo "$out"
  check "$side: the run ended cleanly (rc $rc)" '[ $rc = 0 ]'
  if [ $side = game ]; then
    check "game: the game ran on the module" 'echo "$out" | grep -q "^game: ddraw module loaded"'
  fi
  if [ $side != platform ]; then
    [ $side = module ] && check "module: the host ran on the module" 'echo "$out" | grep -q "ddraw module: .*(module)"'
    check "$side: the probe plug-in listens to the input events" \
      'echo "$out" | grep -q "^probe: listening to 4 input events"'
  else
    check "platform: the host ran on the platform" 'echo "$out" | grep -q "ddraw module: .*(platform)"'
  fi
  check "$side: the driver played all ${#steps[@]} steps" \
    'echo "$out" | grep -q "^input: driver ended after ${#steps[@]} steps"'
  k=1
  for s in "${steps[@]}"; do
    IFS='|' read -r what _ want wantEvents <<<"$s"
    got=$(reading "$out" $k)
    check "$side: step $k, $what: the game reads '$want' (read '$got')" 'matches "$got" "$want"'
    if [ $side != platform ]; then
      gotEvents=$(events "$out" $k)
      check "$side: step $k, $what: events '$wantEvents' (raised '$gotEvents')" '[ "$gotEvents" = "$wantEvents" ]'
    fi
    k=$((k + 1))
  done
done
exit $fail
