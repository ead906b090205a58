#!/usr/bin/env bash
# The announcement feed in the stand-in game on the module: the game folder's
# feed.json points the module at a document of the feed test bed
# (feed_bed.py: dnsmasq with the TXT records, an HTTPS server with the image),
# the program's resolver at the bed's DNS server (winrun --resolv), and the
# bed's authority is among the user's trusted roots for the run only
# (feed_authority.exe). Real X events (xdotool) open the settings window with
# Shift+F1 once the bed has served what the module asked for; the screenshots
# after each step are measured by game_feed_pictures.py. Two documents: a
# line, the image and two friend links ("game"), and the same without an image
# ("gamenoimage"). The pictures are kept as WORK/<case>-overlay.png.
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

# The driver waits (inside the root, which sees the build folder) until the
# module has all it asked for, then plays the steps: the pointer away from
# the window, Shift+F1. Each key goes down and up in steps of its own: the
# module sees a press by comparing the keys of one frame with the last's, and
# a press and release inside one frame would be no press at all.
steps=("mousemove 1270 710" "keydown shift" "keydown F1" "keyup F1" "keyup shift")
xdo=()
for s in "${steps[@]}"; do xdo+=("'$s'"); done
wait_for_line() { # file, text: a shell loop for the driver, 30 s at most
  printf 'n=0; until grep -qF -- %s %s 2>/dev/null; do n=$((n+1)); [ $n -le 300 ] || ' "'$2'" "'$1'"
  printf '{ echo "driver: %s never came" >&2; exit 1; }; sleep 0.1; done; ' "$2"
}

# case | what the module asked for last: a log of the bed and a text of its line
while IFS='|' read -r case log line; do
  dir=$work/$case
  mkdir -p "$dir/plugins"
  # Without the welcome banner, which would show through the window's corner.
  cp "$bin/standin_game_1083.exe" "$bin/ddraw.dll" "$bin/nexil_exitline.dll" "$dir/" &&
    cp -r "$bin/nexil_assets" "$dir/" && cp "$bin/plugins/test_plugin_no_banner.dll" "$dir/plugins/" ||
    { echo "FAILED: $case: the game folder"; fail=1; continue; }
  printf '[Plugins]\r\nPlugin1=test_plugin_no_banner.dll\r\n' > "$dir/nexil_assets/plugins.ini"
  printf 'Width 1280\r\nHeight 720\r\n' > "$dir/config.ini"
  printf '{"domain": "%s.feed.test"}' "$case" > "$dir/nexil_assets/feed.json"
  driver="$(wait_for_line "$log" "$line") $here/../host/input_driver.sh ${xdo[*]}"
  out=$("$runner" --screen 1280x720 --timeout 150 --cwd "$dir" --resolv "$NEXIL_FEED_RESOLV" --driver "$driver" \
        --expect "^game: done \(0\)" -- "$dir/standin_game_1083.exe" w --input-steps --step-screenshots shot 2>&1)
  rc=$?
  out=$(echo "$out" | tr -d '\r')
  echo "$out" | grep -E "^(game: (ddraw|done|step)|input: |winrun|driver)"
  check "$case: the game ran on the module to the end of its shutdown (rc $rc)" \
    '[ $rc = 0 ] && echo "$out" | grep -q "^game: ddraw module loaded" && \
     echo "$out" | grep -q "^process: shutdown complete"'
  check "$case: the driver played all ${#steps[@]} steps" \
    'echo "$out" | grep -q "^input: driver ended after ${#steps[@]} steps"'
  last=$dir/shot-${#steps[@]}.bmp
  convert "$last" "$work/$case-overlay.png" 2>/dev/null
  result=$(python3 "$here/game_feed_pictures.py" --font "$font" --case "$case" \
           --closed "$dir/shot-1.bmp" --open "$last" 2>&1); prc=$?
  echo "$result" | sed "s/^/$case: /"
  check "$case: the pictures show the feed as expected" '[ $prc = 0 ]'
done <<CASES
game|$work/bed/served.log|/pattern.png
gamenoimage|$work/bed/queries.log|$(printf 'query[TXT] donateConfig_2.gamenoimage.feed.test')
CASES
remove_authority
echo "pictures: $work/game-overlay.png $work/gamenoimage-overlay.png"
exit $fail
