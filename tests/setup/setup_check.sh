#!/usr/bin/env bash
# Runs the set-up script against stand-in package tools that fail the way the
# real ones do, and checks that it stops and names the failing step.
set -u
setup=$1
fail=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/bin"

# 1. The package manager is locked while a host package is missing.
cat > "$tmp/bin/dpkg-query" <<'X'
#!/bin/sh
case "$*" in *mingw-w64-tools*) echo "deinstall ok config-files";; *) echo "install ok installed";; esac
X
cat > "$tmp/bin/apt-get" <<'X'
#!/bin/sh
echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 1 (apt-get)" >&2
exit 100
X
chmod +x "$tmp/bin/"*
out=$(PATH="$tmp/bin:$PATH" NEXIL_CACHE="$tmp/cache" bash "$setup" host 2>&1); rc=$?
echo "$out" | tail -n 3
check "locked package manager fails the set-up (rc $rc)" '[ $rc != 0 ]'
check "the message names the step" 'echo "$out" | grep -q "FAILED in step: host packages: apt-get update"'

# 2. A source package the archive index does not list. The steps before it
#    are marked done in a private cache, the index is empty.
rm -f "$tmp/bin/"*
cat > "$tmp/bin/apt-get" <<'X'
#!/bin/sh
exit 0
X
cat > "$tmp/bin/apt-cache" <<'X'
#!/bin/sh
exit 0
X
chmod +x "$tmp/bin/"*
json=$(dpkg-query -W -f='${Version}' nlohmann-json3-dev | sed 's/-.*//')
gtest=$(dpkg-query -W -f='${Version}' googletest | sed 's/-.*//')
mkdir -p "$tmp/cache/win/nlohmann-json-$json" "$tmp/cache/win/googletest-$gtest"
touch "$tmp/cache/win/nlohmann-json-$json/.built" "$tmp/cache/win/googletest-$gtest/.built"
out=$(PATH="$tmp/bin:$PATH" NEXIL_CACHE="$tmp/cache" bash "$setup" deps 2>&1); rc=$?
echo "$out" | tail -n 3
check "missing source package fails the set-up (rc $rc)" '[ $rc != 0 ]'
check "the message names the package" 'echo "$out" | grep -q "source package imgui 1.86 is not in the archive index"'
check "the message names the step" 'echo "$out" | grep -q "FAILED in step: source package imgui 1.86: download"'
check "nothing was marked as built" '[ ! -e "$tmp/cache/win/imgui-1.86/.built" ]'
exit $fail
