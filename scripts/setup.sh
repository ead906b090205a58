#!/usr/bin/env bash
# Installs and builds everything the module's build and tests need.
#
# Idempotent: every step checks a stamp in the cache first, so a second run
# with a warm cache installs, downloads and rebuilds nothing.
#
#   NEXIL_CACHE   cache directory (default /var/cache/nexil)
#   NEXIL_WINE_EMULATE=1   check the Wine root under qemu-i386 even where the
#                 kernel runs 32-bit code (scripts/wineroot/)
#   setup.sh [host|deps|wineroot|all|curl]   (default: all)
#
# "curl" builds only the static libcurl of the announcement feed's download
# (also part of "deps").
set -Eeuo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/lib.sh
. "$HERE/lib.sh"

WHAT=${1:-all}
CURRENT_STEP="start"
trap 'echo "setup: FAILED in step: $CURRENT_STEP" >&2' ERR
step() { CURRENT_STEP="$*"; echo "setup: $*"; }

APT_OPTS=(-o DPkg::Lock::Timeout=120 -o Acquire::Retries=3 -q)
export DEBIAN_FRONTEND=noninteractive

# ---------------------------------------------------------------- host packages
# ffmpeg makes the test clips at build time; dnsmasq-base and openssl are the
# announcement feed tests' DNS server and test certificate authority.
HOST_PACKAGES=(
  g++-mingw-w64-i686 mingw-w64-tools cmake ninja-build make
  clang libclang-rt-14-dev googletest nlohmann-json3-dev
  debootstrap dpkg-dev imagemagick xz-utils python3 ffmpeg
  dnsmasq-base openssl
)

setup_host() {
  step "host packages"
  local missing=()
  for p in "${HOST_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then return; fi
  echo "setup: installing ${missing[*]}"
  step "host packages: apt-get update"
  apt-get "${APT_OPTS[@]}" update
  step "host packages: apt-get install ${missing[*]}"
  apt-get "${APT_OPTS[@]}" install -y --no-install-recommends "${missing[@]}"
}

# ------------------------------------------------------- Debian source packages
# A private apt configuration with deb-src entries derived from the machine's
# own deb entries, so no archive host is written down anywhere in the repo.
SRC_APT="$NEXIL_CACHE/apt"
SRC_APT_CONF=(-o Dir::Etc::SourceList="$SRC_APT/sources.list" -o Dir::Etc::SourceParts=-
  -o Dir::State::Lists="$SRC_APT/lists" -o Dir::Cache="$SRC_APT/cache" -o APT::Sandbox::User=root)
src_apt() { apt-get "${APT_OPTS[@]}" "${SRC_APT_CONF[@]}" "$@"; }
src_apt_cache() { apt-cache "${SRC_APT_CONF[@]}" "$@"; }

src_apt_ready=0
prepare_src_apt() {
  [ $src_apt_ready = 1 ] && return
  step "source package index"
  mkdir -p "$SRC_APT/lists/partial" "$SRC_APT/cache/archives/partial"
  host_deb_entries | while read -r uri suite comps; do
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $suite $comps"
  done > "$SRC_APT/sources.list"
  [ -s "$SRC_APT/sources.list" ] || { echo "setup: no deb entries found in the apt configuration" >&2; return 1; }
  src_apt update
  src_apt_ready=1
}

# fetch_source NAME UPSTREAM_VERSION -> sets SRC to the unpacked source tree
fetch_source() {
  local name=$1 ver=$2 dir="$NEXIL_CACHE/src/$1-$2"
  if [ ! -f "$dir/.unpacked" ]; then
    prepare_src_apt
    step "source package $name $ver: download"
    rm -rf "$dir"; mkdir -p "$dir"
    local full
    full=$(src_apt_cache showsrc "$name" 2>/dev/null | awk -v v="$ver" '
      /^Version:/ && !f {
        x = $2; sub(/^[0-9]+:/, "", x)
        if (index(x, v) == 1 && substr(x, length(v) + 1, 1) ~ /^([-+~]|)$/) { print $2; f = 1 }
      }')
    [ -n "$full" ] || { echo "setup: source package $name $ver is not in the archive index" >&2; return 1; }
    ( cd "$dir" && src_apt source --download-only "$name=$full" >/dev/null ) \
      || { echo "setup: download of source package $name=$full failed" >&2; return 1; }
    step "source package $name $ver: unpack"
    ( cd "$dir" && dpkg-source --no-check -x ./*.dsc tree >/dev/null )
    touch "$dir/.unpacked"
  fi
  SRC="$dir/tree"
}

WIN_PREFIX="$NEXIL_CACHE/win"
CROSS_CXX=i686-w64-mingw32-g++-posix
CROSS_CC=i686-w64-mingw32-gcc-posix
CROSS_AR=i686-w64-mingw32-ar

built() { [ -f "$WIN_PREFIX/$1/.built" ]; }
mark_built() { touch "$WIN_PREFIX/$1/.built"; }

build_imgui() {
  local key=imgui-1.86; built $key && return
  fetch_source imgui 1.86; local src=$SRC
  step "build $key for i686 Windows"
  local out="$WIN_PREFIX/$key"; rm -rf "$out"; mkdir -p "$out/include/imgui" "$out/lib" "$out/obj"
  cp "$src"/imgui.h "$src"/imconfig.h "$src"/imgui_internal.h "$src"/imstb_*.h "$out/include/imgui/"
  cp "$src"/backends/imgui_impl_win32.h "$src"/backends/imgui_impl_dx9.h "$out/include/imgui/"
  local f objs=()
  for f in imgui.cpp imgui_draw.cpp imgui_tables.cpp imgui_widgets.cpp imgui_demo.cpp \
           backends/imgui_impl_win32.cpp backends/imgui_impl_dx9.cpp; do
    local o="$out/obj/$(basename "${f%.cpp}").o"
    $CROSS_CXX -O2 -std=c++17 -I"$src" -DIMGUI_DISABLE_WIN32_DEFAULT_IME_FUNCTIONS -c "$src/$f" -o "$o"
    objs+=("$o")
  done
  $CROSS_AR rcs "$out/lib/libimgui.a" "${objs[@]}"
  rm -rf "$out/obj"
  mark_built $key
}

build_curl() {
  local key=curl-7.88.1; built $key && return
  fetch_source curl 7.88.1; local src=$SRC
  step "build $key for i686 Windows (static, Schannel)"
  local out="$WIN_PREFIX/$key" bld="$NEXIL_CACHE/tmp/curl-build"
  rm -rf "$out" "$bld"
  cmake -S "$src" -B "$bld" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$NEXIL_ROOT/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_USE_SCHANNEL=ON \
    -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=OFF -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF \
    -DCURL_USE_LIBPSL=OFF -DENABLE_MANUAL=OFF -DCURL_DISABLE_LDAP=ON >/dev/null
  cmake --build "$bld" >/dev/null
  cmake --install "$bld" >/dev/null
  rm -rf "$bld"
  mark_built $key
}

build_gtest() {
  local ver; ver=$(dpkg-query -W -f='${Version}' googletest | sed 's/-.*//')
  local key=googletest-$ver; built $key && return
  step "build $key for i686 Windows"
  local out="$WIN_PREFIX/$key" bld="$NEXIL_CACHE/tmp/gtest-build"
  rm -rf "$out" "$bld"
  cmake -S /usr/src/googletest -B "$bld" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$NEXIL_ROOT/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out" -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$bld" >/dev/null
  cmake --install "$bld" >/dev/null
  rm -rf "$bld"
  mark_built $key
}

build_json() {
  local ver; ver=$(dpkg-query -W -f='${Version}' nlohmann-json3-dev | sed 's/-.*//')
  local key=nlohmann-json-$ver; built $key && return
  step "stage $key headers"
  local out="$WIN_PREFIX/$key"; rm -rf "$out"; mkdir -p "$out/include"
  cp -r /usr/include/nlohmann "$out/include/"
  mark_built $key
}

build_zydis() {
  local key=zydis-4.0.0; built $key && return
  fetch_source zydis 4.0.0; local src=$SRC
  step "build $key decoder for i686 Windows"
  local out="$WIN_PREFIX/$key" tmp="$NEXIL_CACHE/tmp/zycore"
  rm -rf "$out" "$tmp"; mkdir -p "$out/include" "$out/lib" "$out/obj" "$tmp"
  # The zycore headers come with the binary package; its source is not served.
  step "zycore headers (libzycore-dev)"
  ( cd "$tmp" && apt-get "${APT_OPTS[@]}" download libzycore-dev >/dev/null && dpkg -x ./libzycore-dev_*.deb x )
  cp -r "$tmp/x/usr/include/Zycore" "$out/include/"
  cp -r "$src/include/Zydis" "$out/include/"
  step "build $key decoder for i686 Windows"
  local f objs=()
  for f in Decoder DecoderData MetaInfo Mnemonic Register Segment SharedData Utils Zydis; do
    $CROSS_CC -O2 -std=c11 -DZYDIS_STATIC_BUILD -DZYCORE_STATIC_BUILD -DZYDIS_DISABLE_FORMATTER \
      -DZYDIS_DISABLE_ENCODER -I"$out/include" -I"$src/src" -c "$src/src/$f.c" -o "$out/obj/$f.o"
    objs+=("$out/obj/$f.o")
  done
  $CROSS_AR rcs "$out/lib/libZydis.a" "${objs[@]}"
  rm -rf "$out/obj" "$tmp"
  mark_built $key
}

setup_deps() {
  mkdir -p "$WIN_PREFIX" "$NEXIL_CACHE/tmp"
  build_json
  build_gtest
  build_imgui
  build_zydis
  build_curl
  write_prefix_list
}

write_prefix_list() {
  step "dependency prefix list"
  # One line per dependency prefix, read by CMake.
  local list="$WIN_PREFIX/prefixes.txt.new"
  : > "$list"
  for d in "$WIN_PREFIX"/*/; do [ -f "$d/.built" ] && echo "${d%/}" >> "$list"; done
  mv "$list" "$WIN_PREFIX/prefixes.txt"
}

# ------------------------------------------------------------ Wine 10 test root
# Wine's DirectShow decodes through the 32-bit GStreamer plug-ins (AVI with
# Cinepak, MJPEG or raw RGB needs only the base and good sets).
ROOT_PACKAGES="wine wine32:i386 wine64 xvfb xauth x11-apps procps"
ROOT_PACKAGES+=" libgl1 libgl1:i386 libglx-mesa0 libglx-mesa0:i386 libgl1-mesa-dri libgl1-mesa-dri:i386"
ROOT_PACKAGES+=" gstreamer1.0-plugins-base:i386 gstreamer1.0-plugins-good:i386"
# Real X key and pointer events for the programs on the test screen (the input tests).
ROOT_PACKAGES="$ROOT_PACKAGES xdotool"
# Machines whose kernel runs no 32-bit code run Wine's i386 loader under
# qemu-i386, started through Wine's preloader (scripts/wineroot/).
ROOT_PACKAGES="$ROOT_PACKAGES qemu-user wine32-preloader:i386"

# A face for the overlay's Chinese texts: the runner maps the faces the
# overlay asks for onto it in each Wine prefix. Fonts have a stamp of their
# own, so a root made before they were listed keeps its package stamp and is
# only given the fonts.
ROOT_FONT_PACKAGES="fonts-wqy-microhei"

root_apt_install() { # DIR PACKAGES...: installs packages inside a mounted root
  local dir=$1; shift
  chroot "$dir" /bin/sh -c "dpkg --add-architecture i386 && apt-get -q -o Acquire::Retries=3 update >/dev/null && \
     DEBIAN_FRONTEND=noninteractive apt-get -q -o Acquire::Retries=3 -o DPkg::Lock::Timeout=120 \
       install -y --no-install-recommends $* >/dev/null && \
     apt-get clean"
}

root_install_fonts() { # DIR: installs ROOT_FONT_PACKAGES inside the root
  local dir=$1 rc=0
  mount_root "$dir"
  root_apt_install "$dir" $ROOT_FONT_PACKAGES || rc=$?
  umount_root "$dir"
  [ $rc = 0 ] || { echo "setup: installing fonts inside the root failed" >&2; return 1; }
  echo "$ROOT_FONT_PACKAGES" > "$dir/.nexil-fonts-ready"
}

# The root's i386 loader chooses how 32-bit code runs each time it starts:
# directly where the kernel runs it, under qemu-i386 where it does not. Debian's
# loader and preloader are moved aside by diversions (so upgrades of the
# packages keep them there): Wine starts whatever it finds under those names
# by itself, natively.
LOADER_FILES="wine-i386 nexil-wine-mode qemu-vdso-fix.py"
loader_stamp() { # DIR
  { (cd "$NEXIL_ROOT/scripts/wineroot" && cat $LOADER_FILES); cat "$1/usr/bin/qemu-i386" 2>/dev/null; } |
    sha256sum | cut -c1-16
}

root_install_loader() { # DIR: installs the loader wrapper inside the root (no mounts needed)
  local dir=$1 here="$NEXIL_ROOT/scripts/wineroot"
  chroot "$dir" dpkg-divert --local --rename --add --divert /usr/lib/wine/wine.i386-elf /usr/lib/wine/wine >/dev/null
  chroot "$dir" dpkg-divert --local --rename --add --divert /usr/lib/wine/wine-preloader.nexil \
    /usr/lib/wine/wine-preloader >/dev/null
  install -m 755 "$here/wine-i386" "$dir/usr/lib/wine/wine"
  install -m 755 "$here/nexil-wine-mode" "$dir/usr/local/bin/nexil-wine-mode"
  # The loader under the name "wine", as the preloader starts it.
  mkdir -p "$dir/usr/lib/wine/i386-elf"
  ln -sfn ../wine.i386-elf "$dir/usr/lib/wine/i386-elf/wine"
  # qemu's own signal frames must unwind (see qemu-vdso-fix.py).
  mkdir -p "$dir/usr/local/lib/nexil"
  local rc=0
  python3 "$here/qemu-vdso-fix.py" "$dir/usr/bin/qemu-i386" "$dir/usr/local/lib/nexil/qemu-i386.new" || rc=$?
  case $rc in
    0) chmod 755 "$dir/usr/local/lib/nexil/qemu-i386.new"
       mv "$dir/usr/local/lib/nexil/qemu-i386.new" "$dir/usr/local/lib/nexil/qemu-i386" ;;
    3) echo "setup: qemu-i386 in the root is not the one with the known unwind fault: used as it is" >&2
       rm -f "$dir/usr/local/lib/nexil/qemu-i386" "$dir/usr/local/lib/nexil/qemu-i386.new" ;;
    *) return 1 ;;
  esac
  chroot "$dir" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin NEXIL_WINE_EMULATE="${NEXIL_WINE_EMULATE:-0}" \
    nexil-wine-mode >/dev/null || return 1
  loader_stamp "$dir" > "$dir/.nexil-loader"
}

root_install() { # DIR: installs ROOT_PACKAGES and ROOT_FONT_PACKAGES inside the root
  local dir=$1 rc=0
  mount_root "$dir"
  root_apt_install "$dir" $ROOT_PACKAGES $ROOT_FONT_PACKAGES || rc=$?
  [ $rc != 0 ] || root_install_loader "$dir" || rc=$?
  # Wine starts the way the tests will start it (NEXIL_WINE_EMULATE=1 forces
  # emulation where 32-bit code runs natively).
  [ $rc != 0 ] || chroot "$dir" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/root \
    NEXIL_WINE_EMULATE="${NEXIL_WINE_EMULATE:-0}" wine --version || rc=$?
  # No sound card: a null default device lets a graph with an audio stream
  # render whole instead of partially.
  [ $rc != 0 ] || printf 'pcm.!default { type null }\n' > "$dir/etc/asound.conf"
  umount_root "$dir"
  [ $rc = 0 ] || { echo "setup: installing Wine inside the root failed" >&2; return 1; }
  echo "$ROOT_PACKAGES" > "$dir/.nexil-ready"
  echo "$ROOT_FONT_PACKAGES" > "$dir/.nexil-fonts-ready"
}

setup_wineroot() {
  local root="$WINE_ROOT"
  if [ -f "$root/.nexil-ready" ]; then
    if [ "$(cat "$root/.nexil-ready")" != "$ROOT_PACKAGES" ]; then
      step "Wine root: package list changed, installing"
      root_install "$root"
    elif [ "$(cat "$root/.nexil-fonts-ready" 2>/dev/null)" != "$ROOT_FONT_PACKAGES" ]; then
      step "Wine root: fonts"
      root_install_fonts "$root"
    fi
    if [ "$(cat "$root/.nexil-loader" 2>/dev/null)" != "$(loader_stamp "$root")" ]; then
      step "Wine root: i386 loader wrapper"
      root_install_loader "$root"
    fi
    return
  fi
  step "Wine root: debootstrap trixie"
  rm -rf "$root.tmp"; mkdir -p "$(dirname "$root")" "$NEXIL_CACHE/tmp"
  local uri; uri=$(host_deb_entries | awk 'NR==1{print $1}')
  [ -n "$uri" ] || { echo "setup: no Debian archive configured" >&2; return 1; }
  debootstrap --variant=minbase trixie "$root.tmp" "$uri" >"$NEXIL_CACHE/tmp/debootstrap.log" 2>&1 \
    || { tail -n 20 "$NEXIL_CACHE/tmp/debootstrap.log" >&2; return 1; }
  step "Wine root: apt sources"
  echo "deb $uri trixie main" > "$root.tmp/etc/apt/sources.list"
  step "Wine root: install Wine 10 and Xvfb"
  root_install "$root.tmp"
  mv "$root.tmp" "$root"
}

case "$WHAT" in
  host) setup_host ;;
  deps) setup_deps ;;
  wineroot) setup_wineroot ;;
  curl) mkdir -p "$WIN_PREFIX" "$NEXIL_CACHE/tmp"; build_curl; write_prefix_list ;;
  all) setup_host; setup_deps; setup_wineroot ;;
  *) echo "usage: $0 [host|deps|wineroot|all|curl]" >&2; exit 2 ;;
esac
CURRENT_STEP="done"
echo "setup: ready"
