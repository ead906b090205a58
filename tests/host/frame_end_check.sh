#!/usr/bin/env bash
# Frames of the stand-in game reach the screen through the device wrapper.
# The game shows only its main menu, whose interface meshes the wrapper
# widens (the strip below the menu: 1.3 times its width) and spreads (the
# button: each side 100 layout units out) while the game is in its update.
# On the module the screen shows both wider than the game drew them; on the
# platform's own DirectDraw as drawn. A probe plug-in reports that the device
# the game draws on is the wrapper, the first frame's events in order, and
# one frame end, one overlay frame and one real present per presented frame.
set -u
runner=$1 bin=$2 work=$3
fail=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi; }
image=standin_game_1081 frames=12
# The game's 640x480 screen: the strip's row and a column beyond its drawn
# left end but inside the widened one; likewise for the button; and columns
# both cover at any width (the centre).
strip_row=430 strip_out=115 button_row=312 button_out=120 centre=320
pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info: 2>/dev/null; }

rm -rf "$work"; mkdir -p "$work"
for side in module platform; do
  game="$work/$side"
  mkdir -p "$game/plugins"
  cp "$bin/$image.exe" "$bin/ddraw.dll" "$bin/nexil_exitline.dll" "$game/"
  cp -r "$bin/nexil_assets" "$game/"
  cp "$bin/frame_end_probe.dll" "$game/plugins/"
  printf '[Plugins]\r\nPlugin1=frame_end_probe.dll\r\n' > "$game/nexil_assets/plugins.ini"
  printf 'Width 640\r\nHeight 480\r\n' > "$game/config.ini"
  opts=(); [ $side = platform ] && opts=(--wine-ddraw)
  out=$("$runner" "${opts[@]}" --screen 640x480 --timeout 120 --cwd "$game" --expect "^verdict: pass" \
        -- "$game/$image.exe" w --frames $frames --menu-frames $frames --screenshot "$game/shot.bmp" 2>&1)
  rc=$?
  out=$(echo "$out" | tr -d '\r')
  check "$side: the game ran to the end of its shutdown (rc $rc)" \
    '[ $rc = 0 ] && echo "$out" | grep -q "^process: shutdown complete"'
  check "$side: a screenshot was taken" '[ -f "$game/shot.bmp" ]'
done

m="$work/module/shot.bmp" p="$work/platform/shot.bmp"
for what in "strip $strip_row $strip_out" "button $button_row $button_out"; do
  set -- $what
  name=$1 row=$2 out=$3 right=$((640 - $3))
  mc=$(pixel "$m" $centre $row) ml=$(pixel "$m" $out $row) mr=$(pixel "$m" $right $row) mb=$(pixel "$m" 2 $row)
  pc=$(pixel "$p" $centre $row) pl=$(pixel "$p" $out $row) pb=$(pixel "$p" 2 $row)
  echo "$name row $row: module centre $mc, x $out $ml, x $right $mr, edge $mb;" \
       "platform centre $pc, x $out $pl, edge $pb"
  check "module: the $name is widened on both sides" \
    '[ -n "$mc" ] && [ "$ml" = "$mc" ] && [ "$mr" = "$mc" ] && [ "$mb" != "$mc" ]'
  check "platform: the $name ends where the game drew it" '[ -n "$pc" ] && [ "$pl" = "$pb" ] && [ "$pl" != "$pc" ]'
done

log="$work/module/frame_end_probe.log"
probe=$(tr -d '\r' < "$log" 2>/dev/null)
echo "$probe"
check "the game draws on the wrapper, which answers the real device in slot 119" \
  'echo "$probe" | grep -qx "active device: wrapper, its slot 119 is the real device"'
check "a frame's events in order" 'echo "$probe" | grep -qx "first frame: AboutToPresentScreen, ImGUIRenderUpdate"'
# The frames it ran, then three more for the screenshot.
shown=$((frames + 3))
check "one frame end, overlay frame and real present per frame shown ($shown)" \
  'echo "$probe" | grep -qx "frame ends $shown, overlay frames $shown, real presents $shown"'
check "platform: the module's probe was not loaded" '[ ! -f "$work/platform/frame_end_probe.log" ]'
exit $fail
