#!/usr/bin/env bash
# Anti-aliasing on the stand-in host: the 2D screen (sprites with diagonal
# edges on flat ground) runs on the module at each SMAA level from a game
# folder of its own, with config.json for that level and the build's asset
# folder: the effect source and the compiled effects the build cached for it
# (a missing one would stop the run on the compile-error message).
# Level 0 is the plain stretch; levels 1-3 blend some pixels along edges and
# leave the rest alone.
set -u
runner=$1 bin=$2 work=$3 src=$4
fail=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi; }
rm -rf "$work"; mkdir -p "$work"
for level in 0 1 2 3; do
  game="$work/game$level"
  mkdir -p "$game"
  cp "$bin/standin_host.exe" "$bin/ddraw.dll" "$bin/nexil_exitline.dll" "$game/"
  cp -r "$bin/nexil_assets" "$game/"
  printf '{"main": {"smaaLevel": "%s"}}\n' "$level" > "$game/nexil_assets/config.json"
  # Without the welcome banner: it is drawn for its first seconds of frames,
  # and where 20 frames take longer than that (emulated), one level's picture
  # would show it and another's not.
  mkdir -p "$game/plugins"
  cp "$bin/plugins/test_plugin_no_banner.dll" "$game/plugins/"
  printf '[Plugins]\r\nPlugin1=test_plugin_no_banner.dll\r\n' > "$game/nexil_assets/plugins.ini"
  # The game's default resolution (no config.ini): 640x480.
  check "level $level: the effect is the source" \
    'cmp -s "$src/assets/shaders/smaa.fx" "$game/nexil_assets/shaders/smaa.fx"'
  # Eight frames: every frame is anti-aliased alike, and on an emulated bed
  # one of "极高" costs several seconds.
  out=$("$runner" --screen 640x480 --timeout 120 --cwd "$game" --expect "^host: done \(0\)" \
        -- "$game/standin_host.exe" --scene 2d --frames 8 --size 640x480 --screenshot "$game/shot.bmp" 2>&1); rc=$?
  check "level $level: host ran on the module (rc $rc)" '[ $rc = 0 ] && echo "$out" | grep -q "(module)"'
  # A failed run shows how it ended.
  [ $rc = 0 ] || echo "$out" | tail -n 20
  convert "$game/shot.bmp" "$work/level$level.png" 2>/dev/null
done

base="$work/level0.png"
check "level 0 picture exists" '[ -f "$base" ]'
total=$((640 * 480))
for level in 1 2 3; do
  pic="$work/level$level.png"
  # Pixels that differ at all from the plain stretch, and pixels that differ by
  # more than a quarter of the range (a blend across a hard edge moves less).
  changed=$(compare -metric AE "$base" "$pic" null: 2>&1 | awk '{print int($1)}')
  far=$(compare -fuzz 50% -metric AE "$base" "$pic" null: 2>&1 | awk '{print int($1)}')
  echo "level $level: $changed of $total pixels changed, $far by more than half the range"
  check "level $level: edges are blended (some pixels change)" '[ -n "$changed" ] && [ "$changed" -ge 50 ]'
  check "level $level: flat areas are untouched (under 3% of pixels change)" \
    '[ -n "$changed" ] && [ "$changed" -lt $((total * 3 / 100)) ]'
  check "level $level: no pixel is replaced outright" '[ -n "$far" ] && [ "$far" -eq 0 ]'
done
echo "pictures: $work/level{0,1,2,3}.png"
exit $fail
