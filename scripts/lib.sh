# Shared definitions of the set-up script and the Wine runner (sourced).

NEXIL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
NEXIL_CACHE=${NEXIL_CACHE:-/var/cache/nexil}
# The key changes whenever the package list of the root changes.
WINE_ROOT_KEY=trixie-wine10-v1
WINE_ROOT=${NEXIL_WINE_ROOT:-$NEXIL_CACHE/wine-root/$WINE_ROOT_KEY}

# Prints "URI SUITE COMPONENTS" for every binary ("deb") entry of the machine's
# apt configuration, one-line and deb822 forms alike.
host_deb_entries() {
  {
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      # "deb [options] URI SUITE COMPONENTS..."
      sed -e 's/\[[^]]*\]//' "$f" | awk '$1=="deb"{ c=""; for (i=4;i<=NF;i++) c=c (c?" ":"") $i; print $2, $3, c }'
    done
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk 'BEGIN{RS=""; FS="\n"}
        { types=""; uris=""; suites=""; comps="";
          for (i=1;i<=NF;i++) {
            line=$i; if (line ~ /^#/) continue
            key=line; sub(/:.*/,"",key); val=line; sub(/^[^:]*: */,"",val)
            if (key=="Types") types=val; else if (key=="URIs") uris=val;
            else if (key=="Suites") suites=val; else if (key=="Components") comps=val
          }
          if (types !~ /(^| )deb( |$)/) next
          nu=split(uris,U," "); ns=split(suites,S," ")
          for (a=1;a<=nu;a++) for (b=1;b<=ns;b++) print U[a], S[b], comps
        }' "$f"
    done
  } | awk 'NF>=2'
}

# The root's pseudo file systems are shared by all runs that use the root at
# the same time; each user registers its pid, and the last one out unmounts.
ROOT_USERS_DIR() { echo "$1.users"; }

_root_mounts=(proc sys dev dev/pts)

_mount_all() {
  local root=$1
  mountpoint -q "$root/proc"    || mount -t proc proc "$root/proc"
  mountpoint -q "$root/sys"     || mount --rbind /sys "$root/sys"
  mountpoint -q "$root/dev"     || mount --rbind /dev "$root/dev"
  mountpoint -q "$root/dev/pts" \
    || mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts" 2>/dev/null || true
}

_umount_all() {
  local root=$1 m
  for m in dev/pts dev sys proc; do
    if mountpoint -q "$root/$m"; then umount -R "$root/$m" 2>/dev/null || umount -l "$root/$m" 2>/dev/null || true; fi
  done
  # Bind mounts of project folders made by the runner.
  local b
  while read -r b; do
    [ -n "$b" ] && { umount -R "$b" 2>/dev/null || umount -l "$b" 2>/dev/null || true; }
  done < <(awk -v r="$root/" 'index($2, r)==1 {print $2}' /proc/self/mounts | sort -r)
}

# mount_root ROOT [PID]: registers PID (default: this shell) as a user of ROOT.
mount_root() {
  local root=$1 pid=${2:-$$} users; users=$(ROOT_USERS_DIR "$root")
  mkdir -p "$users"
  (
    flock 9
    # Forget users that died without cleaning up.
    for u in "$users"/*; do [ -e "$u" ] || continue; kill -0 "$(basename "$u")" 2>/dev/null || rm -f "$u"; done
    touch "$users/$pid"
    _mount_all "$root"
  ) 9>"$users.lock"
}

# umount_root ROOT [PID]: unregisters PID; unmounts when no live user is left.
umount_root() {
  local root=$1 pid=${2:-$$} users; users=$(ROOT_USERS_DIR "$root")
  mkdir -p "$users"
  (
    flock 9
    rm -f "$users/$pid"
    for u in "$users"/*; do [ -e "$u" ] || continue; kill -0 "$(basename "$u")" 2>/dev/null || rm -f "$u"; done
    if [ -z "$(ls -A "$users")" ]; then _umount_all "$root"; fi
  ) 9>"$users.lock"
}

# How many times slower than natively the test bed runs Windows code: measured
# once per run by scripts/bed-factor and kept beside the Wine prefix it was
# measured with. NEXIL_BED_FACTOR, when set, wins; 1 when nothing was measured.
bed_factor_file() { echo "$1.bed-factor"; }   # PREFIX
bed_factor_of() {                              # PREFIX
  local f=${NEXIL_BED_FACTOR:-}
  [ -n "$f" ] || f=$(awk 'NR==1{print $1}' "$(bed_factor_file "$1")" 2>/dev/null)
  case "$f" in ''|*[!0-9.]*|.*|*.*.*) f=1 ;; esac
  echo "$f"
}
# bed_scaled SECONDS FACTOR: SECONDS times FACTOR, rounded up, never less.
bed_scaled() { awk -v s="$1" -v f="$2" 'BEGIN{ if (f < 1) f = 1; v = s * f; r = int(v); if (r < v) r++; print r }'; }
# bed_configure WIN_TREE FACTOR: the Windows tree's ctest time limits scaled
# by FACTOR rounded up (reconfigured only when that number changes; a tree
# not configured by CMake is left alone).
bed_configure() {
  local whole; whole=$(bed_scaled 1 "$2")
  [ -f "$1/CMakeCache.txt" ] || return 0
  [ "$(sed -n 's/^NEXIL_BED_FACTOR:STRING=//p' "$1/CMakeCache.txt")" = "$whole" ] ||
    cmake -DNEXIL_BED_FACTOR="$whole" "$1" >/dev/null
}
