#!/usr/bin/env bash
# The announcement feed in the stand-in game on the module: the game folder's
# feed.json points the module at a document of the feed test bed
# (feed_bed.py: dnsmasq with the TXT records, an HTTPS server with the image),
# the program's resolver at the bed's DNS server (winrun --resolv), and the
# bed's authority is among the user's trusted roots for the run only
# (feed_authority.exe). Real X events (xdotool) open the settings window with
# Shift+F1 once the bed has served what the module asked for; the screenshots
# after each step are measured by game_feed_pictures.py. Then each link's
# "浏览" is clicked, and the addresses the system was asked to open are read
# back from a stand-in browser of the run's own. Two documents: a line, the
# image and two friend links ("game"), and the same without an image
# ("gamenoimage"). The pictures are kept as WORK/<case>-overlay.png. Last,
# the game ends while the module's image download hangs on a server that
# never answers ("silent").
#
#   game_feed_check.sh RUNNER BIN WORK
set -u
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" != --inside ]; then
  # The driver reads the bed's logs from the game's folder: absolute paths.
  rm -rf "$3"; mkdir -p "$3"
  work=$(cd "$3" && pwd) bin=$(cd "$2" && pwd)
  exec python3 "$here/feed_bed.py" "$work/bed" -- "$0" --inside "$1" "$bin" "$work"
fi
shift
runner=$1 bin=$2 work=$3
# shellcheck source=scripts/lib.sh
. "$here/../../scripts/lib.sh"
# shellcheck source=tests/host/gui_steps.sh
. "$here/../host/gui_steps.sh"
font=$WINE_ROOT/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
fail=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi; }

# The authority goes in before the game and out after it, however the game ends.
out=$("$runner" --timeout 60 --cwd "$bin" -- "$bin/feed_authority.exe" add "$NEXIL_FEED_CA" 2>&1); rc=$?
echo "$out" | grep "^authority:"
check "the bed's authority is among the user's trusted roots (rc $rc)" \
  '[ $rc = 0 ] && echo "$out" | grep -q "^authority: added"'
remove_authority() {
  local out rc
  out=$("$runner" --timeout 60 --cwd "$bin" -- "$bin/feed_authority.exe" remove 2>&1); rc=$?
  echo "$out" | grep "^authority:"
  check "the bed's authority is out of the user's trusted roots again (rc $rc)" \
    '[ $rc = 0 ] && echo "$out" | grep -q "^authority: removed 1"'
}

# "浏览" opens its address through the system's https handler, which on the
# test bed hands it to the first of the user's Wine browsers that starts. For
# the run that list names only a script in the game's folder that writes each
# address it is given to a file there; the addresses name hosts under
# feed.test, which only the bed's DNS server answers. A list left by a run of
# this check that was killed goes first; a list of the user's own is kept, and
# the clicks count as failed.
prefix=${NEXIL_WINEPREFIX:-$NEXIL_ROOT/build/wineprefix}
browsers_key='HKCU\Software\Wine\WineBrowser'
reg() {
  "$runner" --timeout 60 --cwd "$bin" -- "$prefix/drive_c/windows/system32/reg.exe" "$@" 2>&1 | grep -v "^winrun:"
  return "${PIPESTATUS[0]}"
}
links_pressed=1 browsers_key_made=0
if reg query "$browsers_key" /v Browsers | grep -q "/catch-link.sh"; then
  reg delete "$browsers_key" /v Browsers /f >/dev/null
  echo "note: a browser list left by an earlier run of this check removed"
fi
if reg query "$browsers_key" /v Browsers >/dev/null; then
  echo "FAILED: the prefix's user has Wine browsers of its own: the links cannot be pressed"
  links_pressed=0 fail=1
elif ! reg query "$browsers_key" >/dev/null; then
  browsers_key_made=1
fi

# The driver waits (inside the root, which sees the build folder) until the
# module has all it asked for, then plays the steps (gui_steps.sh): the
# pointer away from the window, Shift+F1, and with the stand-in browser set a
# click on each link's button, after which it waits until the browser has
# written both addresses (wait-links.sh, in the game's folder).
wait_for_line() { # file, text: a shell loop for the driver, 30 s at most times the bed's factor
  printf 'n=0; until grep -qF -- %s %s 2>/dev/null; do n=$((n+1)); [ $n -le %d ] || ' "'$2'" "'$1'" \
    "$(bed_scaled 300 "$(bed_factor_of "$prefix")")"
  printf '{ echo "driver: %s never came" >&2; exit 1; }; sleep 0.1; done; ' "$2"
}

# game_folder DIR CASE: the game and the module, the feed of CASE's document.
game_folder() {
  mkdir -p "$1/plugins"
  # Without the welcome banner, which would show through the window's corner.
  cp "$bin/standin_game_1083.exe" "$bin/ddraw.dll" "$bin/nexil_exitline.dll" "$1/" &&
    cp -r "$bin/nexil_assets" "$1/" && cp "$bin/plugins/test_plugin_no_banner.dll" "$1/plugins/" || return 1
  printf '[Plugins]\r\nPlugin1=test_plugin_no_banner.dll\r\n' > "$1/nexil_assets/plugins.ini"
  printf 'Width 1280\r\nHeight 720\r\n' > "$1/config.ini"
  printf '{"domain": "%s.feed.test"}' "$2" > "$1/nexil_assets/feed.json"
}

# case | what the module asked for last: a log of the bed and a text of its line
while IFS='|' read -r case log line; do
  dir=$work/$case
  game_folder "$dir" "$case" || { echo "FAILED: $case: the game folder"; fail=1; continue; }
  GUI_STEPS=() GUI_LABELS=()
  gui_step "pointer away" mousemove 1270 710
  gui_toggle_window "open"
  opened=$dir/opened-links.txt
  if [ $links_pressed = 1 ]; then
    links=0
    while read -r x y; do
      links=$((links + 1))
      gui_click "link $links" "$x" "$y"
    done < <(python3 "$here/game_feed_pictures.py" --font "$font" --case "$case" --buttons)
    printf '#!/bin/sh\necho "$1" >> "%s"\n' "$opened" > "$dir/catch-link.sh"
    printf 'n=0; until [ "$(grep -c . opened-links.txt 2>/dev/null)" -ge %d ] || [ $n -ge %d ]; do\n' \
      "$links" "$(bed_scaled 200 "$(bed_factor_of "$prefix")")" > "$dir/wait-links.sh"
    printf '  n=$((n+1)); sleep 0.1\ndone\n' >> "$dir/wait-links.sh"
    chmod +x "$dir/catch-link.sh"
    gui_step "links opened" mousemove 1270 710 exec --sync /bin/sh wait-links.sh
    reg add "$browsers_key" /v Browsers /t REG_SZ /f /d "$dir/catch-link.sh" >/dev/null ||
      { echo "FAILED: $case: the browser list for the run"; fail=1; }
  fi
  driver="$(wait_for_line "$log" "$line") $(gui_driver)"
  out=$("$runner" --screen 1280x720 --timeout 150 --cwd "$dir" --resolv "$NEXIL_FEED_RESOLV" --driver "$driver" \
        --expect "^game: done \(0\)" -- "$dir/standin_game_1083.exe" w --input-steps --step-screenshots shot 2>&1)
  rc=$?
  if [ $links_pressed = 1 ]; then
    if [ $browsers_key_made = 1 ]; then reg delete "$browsers_key" /f >/dev/null
    else reg delete "$browsers_key" /v Browsers /f >/dev/null; fi
    check "$case: the browser list went with the run" '! reg query "$browsers_key" /v Browsers >/dev/null'
  fi
  out=$(echo "$out" | tr -d '\r')
  echo "$out" | grep -E "^(game: (ddraw|done|step)|input: |winrun|driver)"
  check "$case: the game ran on the module to the end of its shutdown (rc $rc)" \
    '[ $rc = 0 ] && echo "$out" | grep -q "^game: ddraw module loaded" && \
     echo "$out" | grep -q "^process: shutdown complete"'
  check "$case: the driver played all ${#GUI_STEPS[@]} steps" \
    'echo "$out" | grep -q "^input: driver ended after ${#GUI_STEPS[@]} steps"'
  if [ $links_pressed = 1 ]; then
    got=$(tr -d '\r' < "$opened" 2>/dev/null | sed 's/ *$//' | paste -sd ' ')
    want=$(python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import feed_bed
print(" ".join(f["url"] for f in feed_bed.game_document(None)["friends"]))' "$here")
    check "$case: each button opened its own address, in the order pressed: \"$got\"" '[ "$got" = "$want" ]'
  fi
  last=$dir/shot-$(gui_step_of open).bmp
  convert "$last" "$work/$case-overlay.png" 2>/dev/null
  result=$(python3 "$here/game_feed_pictures.py" --font "$font" --case "$case" \
           --closed "$dir/shot-1.bmp" --open "$last" 2>&1); prc=$?
  echo "$result" | sed "s/^/$case: /"
  check "$case: the pictures show the feed as expected" '[ $prc = 0 ]'
done <<CASES
game|$work/bed/served.log|/pattern.png
gamenoimage|$work/bed/queries.log|$(printf 'query[TXT] donateConfig_2.gamenoimage.feed.test')
CASES

# The game ends while the image download hangs: the image server has taken
# the connection and never answers. The shutdown still runs to its end.
dir=$work/silent
if game_folder "$dir" silent; then
  GUI_STEPS=() GUI_LABELS=()
  gui_step "pointer away" mousemove 1270 710
  driver="$(wait_for_line "$work/bed/served.log" "silent: accepted") $(gui_driver)"
  out=$("$runner" --screen 1280x720 --timeout 150 --cwd "$dir" --resolv "$NEXIL_FEED_RESOLV" --driver "$driver" \
        --expect "^game: done \(0\)" -- "$dir/standin_game_1083.exe" w --input-steps 2>&1)
  rc=$?
  out=$(echo "$out" | tr -d '\r')
  echo "$out" | grep -E "^(game: (ddraw|done)|input: driver|winrun|driver)"
  check "silent: the bed's image server held the module's connection" \
    'grep -q "^silent: accepted" "$work/bed/served.log"'
  check "silent: the game ran on the module to the end of its shutdown with the download hanging (rc $rc)" \
    '[ $rc = 0 ] && echo "$out" | grep -q "^input: driver ended after 1 steps" && \
     echo "$out" | grep -q "^process: shutdown complete"'
else
  echo "FAILED: silent: the game folder"; fail=1
fi

remove_authority
echo "pictures: $work/game-overlay.png $work/gamenoimage-overlay.png"
exit $fail
