#!/usr/bin/env bash
# The demo: the stand-in host runs a scene on the module; what it shows is
# saved as out/demo/screenshot.png.
#   DEMO_SCENE  scene to run (default: the richest scene the host has)
set -euo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN="$ROOT/$BUILD/win/bin"
OUT="$ROOT/out/demo"
mkdir -p "$OUT"
rm -f "$OUT/screenshot.bmp" "$OUT/screenshot.png"

# How fast the bed runs Windows code here (emulated, the runner's timeouts
# stretch by this factor); it also says so.
NEXIL_BED_FACTOR=$(bash "$ROOT/scripts/bed-factor" "$BUILD") || exit 1
export NEXIL_BED_FACTOR
scenes=$("$ROOT/scripts/winrun" --timeout 60 -- "$BIN/standin_host.exe" --list 2>/dev/null | awk '{print $1}')
scene=${DEMO_SCENE:-}
if [ -z "$scene" ]; then
  for s in 3d-lit 2d blank; do
    if echo "$scenes" | grep -qx "$s"; then scene=$s; break; fi
  done
fi
echo "demo: scene '$scene' on the module, 800x600"
# The game reads its resolution from config.ini in its working folder.
GAME="$OUT/game"
mkdir -p "$GAME"
printf 'Width 800\r\nHeight 600\r\n' > "$GAME/config.ini"
rc=0
"$ROOT/scripts/winrun" --screen 800x600 --timeout 120 --cwd "$GAME" -- "$BIN/standin_host.exe" \
  --scene "$scene" --frames 120 --size 800x600 --screenshot "$OUT/screenshot.bmp" || rc=$?
if [ -f "$OUT/screenshot.bmp" ]; then
  convert "$OUT/screenshot.bmp" "$OUT/screenshot.png" && rm -f "$OUT/screenshot.bmp"
  echo "demo: screenshot written to out/demo/screenshot.png"
fi
exit $rc
