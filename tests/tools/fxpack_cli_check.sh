#!/usr/bin/env bash
# The packer as a command: packs the anti-aliasing effect for one preset and
# frame size, refuses an effect it cannot pack with exit code 1 and a message
# naming the file and line, and answers a wrong command line with 2. With
# --cache it writes one cache file per macro set, named by its key, holding
# the same binary as a plain pack of that set.
set -u
runner=$1 fxpack=$2 source=$3 work=$4
mkdir -p "$work"
fail=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi; }

out="$work/smaa_high.fxo"
rm -f "$out"
"$runner" --timeout 120 -- "$fxpack" -DSMAA_PRESET_HIGH=1 "-DSMAA_PIXEL_SIZE=float2(1.0 / 800, 1.0 / 600)" \
  "$source" "$out" >"$work/pack.log" 2>&1
rc=$?
check "packs the effect (exit $rc)" '[ $rc -eq 0 ]'
check "writes an effect binary" '[ -s "$out" ] && [ "$(od -An -tx4 -N4 "$out" | tr -d " ")" = feff0901 ]'

printf 'float a;\nfloat b = 2.0 * a;\n' >"$work/bad.fx"
"$runner" --timeout 120 -- "$fxpack" "$work/bad.fx" "$work/bad.fxo" >"$work/bad.log" 2>&1
rc=$?
check "refuses an expression (exit $rc)" '[ $rc -eq 1 ]'
check "names file and line" 'grep -q "bad.fx(2): values computed from expressions" "$work/bad.log"'

"$runner" --timeout 120 -- "$fxpack" only-one-argument >"$work/usage.log" 2>&1
rc=$?
check "usage error (exit $rc)" '[ $rc -eq 2 ]'

cache="$work/cache"
rm -rf "$cache"; mkdir -p "$cache"
"$runner" --timeout 120 -- "$fxpack" --cache "$cache" "$source" "-DSMAA_PIXEL_SIZE=float2(1.0 / 800, 1.0 / 600)" \
  -DSMAA_PRESET_HIGH=1 -- "-DSMAA_PIXEL_SIZE=float2(1.0 / 800, 1.0 / 600)" -DSMAA_PRESET_ULTRA=1 \
  >"$work/cache.log" 2>&1
rc=$?
check "packs two sets into the cache (exit $rc)" '[ $rc -eq 0 ]'
files=$(ls "$cache")
check "two cache files named by 64-digit keys" \
  '[ "$(echo "$files" | grep -cE "^[0-9a-f]{64}\.fxo$")" = 2 ] && [ "$(echo "$files" | wc -l)" = 2 ]'
check "each path printed" '[ "$(grep -c "\.fxo" "$work/cache.log")" = 2 ]'
first=$(tr -d '\r' <"$work/cache.log" | grep -m1 "\.fxo" | sed 's/.*[\\/]//')
# Tag, key, size and digest (76 bytes) before the binary.
check "the first holds the plain pack of the first set" \
  '[ -n "$first" ] && [ "$(head -c 6 "$cache/$first")" = NXFXO1 ] && tail -c +77 "$cache/$first" | cmp -s - "$out"'
"$runner" --timeout 120 -- "$fxpack" --cache "$cache" "$source" stray-argument >"$work/cache_usage.log" 2>&1
rc=$?
check "cache usage error (exit $rc)" '[ $rc -eq 2 ]'
[ $fail -eq 0 ] && echo "fxpack command: all checks passed"
exit $fail
