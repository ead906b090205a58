#!/usr/bin/env bash
# Cut-scenes on the stand-in host, through the module's own start-up: the
# video scene plays intro.mv twice in one run the game's way, from a game
# folder of its own at 800x600, once per video mode. Checked: both clips
# render and run to their end, their pictures (the clip's four colour bars:
# red, green, blue, white) fill the screen in "ratio_window" and are
# letter-boxed on black in "ratio_original" (the test bed's renderer reports
# the 720x480 clip as 3:2: rows 33-566), and the game's frame after the clips
# covers the screen again. The same clip as intro.MV is the platform's to
# render, in its own video window, which the module places over the whole
# back buffer whatever the video mode: it fills the screen in
# "ratio_original" too.
set -u
runner=$1 bin=$2 work=$3
fail=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi; }
# near FILE X Y R G B: the pixel is within 48 levels of R G B in each channel.
near() {
  convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- 2>/dev/null |
    awk -v r="$4" -v g="$5" -v b="$6" -v at="$1 $2,$3" '
      /^0,0:/ { split($2, c, /[(),]/); found = 1
                d = 0; for (i = 2; i <= 4; ++i) { w = (i == 2 ? r : i == 3 ? g : b); e = c[i] - w
                                                   if (e < 0) e = -e; if (e > d) d = e }
                if (d > 48) { print "  " at ": " $2 " wanted (" r "," g "," b ")"; exit 1 } }
      END { if (!found) { print "  " at ": no pixel"; exit 1 } }'
}
# bars FILE Y: the four bars across row Y.
bars() {
  near "$1" 100 "$2" 255 0 0 && near "$1" 300 "$2" 0 255 0 && near "$1" 500 "$2" 0 0 255 &&
    near "$1" 700 "$2" 255 255 255
}
# game_frame FILE: the game's flat colour in the corners, the middle and
# where the clip's bars and black bands were.
game_frame() {
  local p
  for p in "3 3" "400 300" "796 3" "3 596" "796 596" "400 20" "400 580" "700 300"; do
    near "$1" $p 192 120 48 || return 1
  done
}
rm -rf "$work"; mkdir -p "$work"
for run in mv:0 mv:1 MV:1; do
  name=${run%:*} mode=${run#*:}
  game="$work/$name$mode"
  mkdir -p "$game"
  cp "$bin/standin_host.exe" "$bin/ddraw.dll" "$bin/nexil_exitline.dll" "$game/"
  cp "$bin/test_media/video/intro.mv" "$game/intro.$name"
  scene=video; [ "$name" = MV ] && scene=video-other
  what="intro.$name, mode $mode"
  cp -r "$bin/nexil_assets" "$game/"
  printf '{"main": {"videoMode": %s}}\n' "$mode" > "$game/nexil_assets/config.json"
  printf 'Width 800\r\nHeight 600\r\n' > "$game/config.ini"
  out=$("$runner" --screen 800x600 --timeout 180 --cwd "$game" --expect "^host: done \(0\)" \
        -- "$game/standin_host.exe" --scene $scene --frames 8 --size 800x600 --screenshot "$game/end.bmp" 2>&1); rc=$?
  echo "$out" | grep -v '^ALSA'
  check "$what: host ran on the module to its end (rc $rc)" \
    '[ $rc = 0 ] && echo "$out" | grep -q "(module)" && echo "$out" | grep -q "^host: done (0)"'
  for n in 1 2; do
    check "$what: clip $n rendered" 'echo "$out" | grep -q "^video $n: RenderFile 0x00000000"'
    check "$what: clip $n ran to its end" 'echo "$out" | grep -q "^video $n: complete after"'
    check "$what: clip $n's graph was released" 'echo "$out" | grep -q "^video $n: graph released (0 left)"'
    pic="$game/video$n.bmp"
    if [ "$mode" = 0 ] || [ "$name" = MV ]; then
      check "$what: clip $n fills the screen" 'bars "$pic" 3 && bars "$pic" 300 && bars "$pic" 596'
    else
      check "$what: clip $n is letter-boxed" \
        'near "$pic" 400 20 0 0 0 && bars "$pic" 40 && bars "$pic" 300 && bars "$pic" 560 && near "$pic" 400 580 0 0 0'
    fi
    if [ "$name" = MV ]; then
      check "$what: the video window covers the back buffer" \
        'echo "$out" | grep -q "^video $n: video window placed 0x00000000"'
    fi
  done
  check "$what: the game's frame covers the screen after the clips" 'game_frame "$game/end.bmp"'
done
exit $fail
