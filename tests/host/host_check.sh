#!/usr/bin/env bash
# The stand-in host on the module and on the platform's own DirectDraw.
set -u
runner=$1 host=$2 work=$3
fail=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi; }
mkdir -p "$work"; rm -f "$work"/*.bmp "$work"/*.png

blank=(--scene blank --frames 10 --size 640x480)
done_line="^host: done \(0\)"

out=$("$runner" --screen 640x480 --expect "$done_line" -- "$host" "${blank[@]}" --screenshot "$work/module.bmp" 2>&1)
rc=$?
echo "$out"
check "module run loads the module through the override" \
  'echo "$out" | grep -q "ddraw module: .*\\\\bin\\\\ddraw.dll (module)"'
check "module run exits 0 (rc $rc)" '[ $rc = 0 ]'
check "module run ran 10 frames and ended" \
  'echo "$out" | grep -q "host: 10 frames in" && echo "$out" | grep -q "host: done (0)"'

out=$("$runner" --wine-ddraw --screen 640x480 --expect "$done_line" -- "$host" "${blank[@]}" \
        --screenshot "$work/platform.bmp" 2>&1)
rc=$?
echo "$out"
check "platform run uses the platform's DirectDraw" 'echo "$out" | grep -q "(platform)"'
check "platform run exits 0 (rc $rc)" '[ $rc = 0 ]'
check "platform run ran 10 frames" 'echo "$out" | grep -q "host: 10 frames in"'
check "screenshot is a 640x480 picture" \
  '[ "$(convert "$work/platform.bmp" -format "%wx%h" info: 2>/dev/null)" = 640x480 ]'

out=$("$runner" --screen 640x480 -- "$host" --scene no-such-scene 2>&1); rc=$?
check "unknown scene is refused with exit code 2 (rc $rc)" '[ $rc = 2 ]'
exit $fail
