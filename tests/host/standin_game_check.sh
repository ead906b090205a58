#!/usr/bin/env bash
# Each stand-in game image on the module: it runs its frames and shuts down
# fully (the runner requires the verdict and the shutdown line after it),
# loads the module, finds its version routine where it must be, reads the
# game's bytes at its patch addresses, and its routines are reached through
# their addresses.
set -u
runner=$1 bin=$2 work=$3
fail=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi; }
frames=60 menu=10 # the first frames are the game's main menu, without a 3D scene
h='[0-9A-F]{2}' # a byte as the game prints it
# Updates that reach the player-control and hit routines among the first N
# (the game's own rhythm: every 30th from the 10th, every 20th from the 5th).
count_every() {
  local n=$1 period=$2 phase=$3 i c=0
  for ((i = 0; i < n; ++i)); do ((i % period == phase)) && ((++c)); done
  echo $c
}

# image, version, A1 A2 A4 A6
while read -r image version a1 a2 a4 a6; do
  dir="$work/$image"; rm -rf "$dir"; mkdir -p "$dir"
  printf 'Width 640\r\nHeight 480\r\n' > "$dir/config.ini"
  out=$("$runner" --screen 640x480 --cwd "$dir" --expect "^verdict: pass" -- "$bin/$image.exe" w --frames $frames \
        --menu-frames $menu 2>&1)
  rc=$?
  out=$(echo "$out" | tr -d '\r')
  echo "$out"
  check "$image runs to the end of its shutdown (rc $rc)" \
    '[ $rc = 0 ] && echo "$out" | grep -q "^process: shutdown complete"'
  check "$image runs on the module" 'echo "$out" | grep -q "^game: ddraw module loaded"'
  check "$image version routine says $version" \
    'echo "$out" | grep -q "^game: build .*, version routine at 0x4012A0 says $version; resolution 640x480"'
  check "$image holds the game's bytes at A1 A2 A4 A6" \
    'echo "$out" | grep -q "^game: bytes at start: A1 $a1 = 01; A2 $a2 = 02; A4 $a4 = 74 36; A6 $a6 = 75$"'
  check "$image reads its bytes back after start-up" \
    'echo "$out" | grep -qE "^game: bytes after start-up: A1 $a1 = $h; A2 $a2 = $h; A4 $a4 = $h $h; A6 $a6 = $h$"'
  line=$(echo "$out" | grep -m1 "update calls")
  calls=$(echo "$line" | sed -nE 's/^game: ([0-9]+) update calls.*/\1/p')
  ran=$(echo "$line" | sed -nE 's/.* ([0-9]+) updates ran.*/\1/p')
  check "$image drew $frames frames, one per update that ran ($line)" \
    '[ -n "$calls" ] && [ "$ran" = $frames ] && [ "$calls" -ge "$ran" ] && echo "$line" | grep -q " $frames frames in "'
  check "$image rendered its scene in each frame after its menu" \
    'echo "$out" | grep -q "^game: scene render $((frames - menu)), object drawn "'
  # At 640x480 the 4:3 column is the whole screen: the layout hooks change nothing.
  check "$image lays its interface out over the whole 640x480 screen" \
    'echo "$out" | grep -q "^game: interface laid out for width 640; markers at x 8 and 608, y 360, size 24.000$"'
  check "$image passed its scene render argument (3) in each of its $((frames - menu)) scenes" \
    'echo "$out" | grep -q "^game: scene render arguments sum $((3 * (frames - menu)))$"'
  pc=$(count_every "$ran" 30 10); hits=$(count_every "$ran" 20 5)
  check "$image called player control $pc and hit $hits times" \
    'echo "$out" | grep -q "; player control $pc calls, controls .*; hits $hits calls$"'
  check "$image loaded and released its map, created and destroyed its model" \
    'echo "$out" | grep -q "^game: map loaded 1, released 1; model created 1, resized 1, destroyed 1;"'
done <<'TABLE'
standin_game_1081 1.8.1 0x4B8C99 0x48B716 0x403E92 0x4E8C45
standin_game_1083 1.8.3 0x4B8EC9 0x48B9C6 0x403E62 0x4E92E5
standin_game_9081 9.8.1 0x4B8E29 0x48B756 0x403E92 0x4E8DC5
standin_game_10716 1.7.16 0x4B8B39 0x48B646 0x403F42 0x4E8425
standin_game_90716 9.7.16 0x4B8B39 0x48B646 0x403F42 0x4E8435
standin_game_two_routines 9.7.16 0x4B8B39 0x48B646 0x403F42 0x4E8435
TABLE
exit $fail
