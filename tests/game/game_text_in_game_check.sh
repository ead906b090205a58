#!/usr/bin/env bash
# The game's texts in the stand-in game on the module: a 640x480 game shown
# full screen at 1280x720, its four texts and 146 short ones a frame, once
# without and once with custom colours. Both runs end their shutdown, the
# game's own text routine is never reached (the module's hook takes every
# text), and the screenshots' text regions are checked by
# game_text_pictures.py. The pictures stay in the work folder.
set -u
runner=$1 bin=$2 work=$3 here=$(dirname "$0")
fail=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi; }
frames=20
for mode in off on; do
  dir="$work/$mode"; rm -rf "$dir"; mkdir -p "$dir/nexil_assets"
  cp "$bin/standin_game_1083.exe" "$bin/ddraw.dll" "$bin/nexil_exitline.dll" "$dir/" || exit 1
  cp -r "$bin/nexil_assets/shaders" "$dir/nexil_assets/" || exit 1
  printf 'Width 640\r\nHeight 480\r\n' > "$dir/config.ini"
  custom=false; [ $mode = on ] && custom=true
  printf '{"main": {"maxFPS": 60}, "chatFont": {"customColorEnabled": %s}}' $custom > "$dir/nexil_assets/config.json"
  # Without "w" the game is full screen: the back buffer takes the screen's size.
  out=$("$runner" --screen 1280x720 --cwd "$dir" --expect "^verdict: pass" -- "$dir/standin_game_1083.exe" \
        --frames $frames --texts 146 --screenshot shot.bmp 2>&1)
  rc=$?
  out=$(echo "$out" | tr -d '\r')
  echo "$out" | grep -E "^game: (texts|screenshot|done)"
  check "custom colours $mode: the game runs to the end of its shutdown (rc $rc)" \
    '[ $rc = 0 ] && echo "$out" | grep -q "^process: shutdown complete"'
  check "custom colours $mode: the game's own text routine is never reached" \
    'echo "$out" | grep -q "^game: texts 0 calls;"'
  cp "$dir/shot.bmp" "$work/$mode.bmp" 2>/dev/null
done
check "the text regions of both pictures" 'python3 "$here/game_text_pictures.py" "$work/off.bmp" "$work/on.bmp"'
exit $fail
