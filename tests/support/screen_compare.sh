# The shared half of the screen comparisons between the module and the
# platform's own DirectDraw and Direct3D, sourced by the 2D and 3D checks with
# runner, host and work set.
#
# Tolerance: a pixel differs when one of its channels is more than 16 of 255
# apart; two pictures agree when at most 0.5 % of their pixels differ. The
# Xvfb screen, the host's resolution and the frame buffer are all 800x600 and
# the window is borderless at the origin, so the captured pictures cover the
# same pixels.
size=800x600 frames=24
fuzz=6.25%             # 16 / 256 of full scale per channel
max_share_permille=5   # 0.5 % of the pixels
fail=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi; }
mkdir -p "$work"; rm -f "$work"/*.bmp "$work"/*.png "$work"/*.ppm
# The game's own settings file, read from its working folder by the
# widescreen service: the game's resolution is the host's.
printf 'Width %s\r\nHeight %s\r\n' "${size%x*}" "${size#*x}" >"$work/config.ini"

# The module's runs start from a game folder of their own whose plug-in takes
# the module's welcome banner away: the picture is the emulation's alone.
bin=$(dirname "$host")
module_game="$work/module_game"
rm -rf "$module_game"; mkdir -p "$module_game/nexil_assets" "$module_game/plugins"
cp "$host" "$bin/ddraw.dll" "$bin/nexil_exitline.dll" "$module_game/"
cp -r "$bin/nexil_assets/shaders" "$module_game/nexil_assets/"
cp "$bin/plugins/test_plugin_no_banner.dll" "$module_game/plugins/"
printf '[Plugins]\r\nPlugin1=test_plugin_no_banner.dll\r\n' >"$module_game/nexil_assets/plugins.ini"

# With first_frame set, the scene's first frame is captured too, as NAME-first.
# host_options: more of the host's options, for one call (host_options=... shoot ...).
shoot() { # name scene [--wine-ddraw]
  local name=$1 scene=$2 program="$module_game/$(basename "$host")" first=(); shift 2
  case " $* " in *" --wine-ddraw "*) program=$host;; esac
  [ -n "${first_frame:-}" ] && first=(--first-screenshot "$work/$name-first.bmp")
  "$runner" "$@" --screen $size --cwd "$work" --expect "^host: done \(0\)" -- "$program" --scene "$scene" \
      --frames $frames --size $size --screenshot "$work/$name.bmp" "${first[@]}" ${host_options:-} \
      >"$work/$name.log" 2>&1
  local rc=$?
  check "$name: host ran $scene (rc $rc)" \
        '[ $rc = 0 ] && [ -s "$work/$name.bmp" ] && { [ ${#first[@]} = 0 ] || [ -s "$work/$name-first.bmp" ]; }'
}
# Differing pixels (channel difference above the fuzz) in permille of all;
# 1000 when a picture is missing or the comparison gives no count, so a run
# that drew nothing can neither agree nor pass for a rejected fault.
share() {
  local ae total
  [ -s "$work/$1.bmp" ] && [ -s "$work/$2.bmp" ] || { echo 1000; return; }
  ae=$(compare -metric AE -fuzz $fuzz "$work/$1.bmp" "$work/$2.bmp" null: 2>&1)
  case "$ae" in ''|*[!0-9.e+]*) echo 1000; return;; esac
  total=$(( ${size%x*} * ${size#*x} ))
  awk -v ae="$ae" -v total=$total 'BEGIN { print int(ae * 1000 / total) }'
}
# Whether a faulty picture was drawn and the comparison told it apart.
rejected() { # share picture
  [ -s "$work/$2.bmp" ] && [ "$1" -gt $max_share_permille ] && [ "$1" -lt 1000 ]
}

# The regions a scene names after its run ("host: region NAME X Y W H" in its
# log), as lines "NAME X Y W H".
regions_of() { sed -n 's/\r$//; s/^host: region //p' "$work/$1.log"; }
# Pixels of one region that differ by more than the given fuzz; -1 when a
# picture is missing or the comparison gives no count, which neither agrees
# nor passes for a rejected fault.
region_diff() { # a b fuzz x y w h
  local geometry="${6}x${7}+${4}+${5}"
  [ -s "$work/$1.bmp" ] && [ -s "$work/$2.bmp" ] || { echo -1; return; }
  pixels_differing "$3" "$work/$1.bmp[$geometry]" "$work/$2.bmp[$geometry]"
}
# The same between one region of a picture and a picture of the region's size.
region_vs_file() { # a file fuzz x y w h
  [ -s "$work/$1.bmp" ] && [ -s "$2" ] || { echo -1; return; }
  pixels_differing "$3" "$work/$1.bmp[${6}x${7}+${4}+${5}]" "$2"
}
pixels_differing() { # fuzz picture picture
  local ae
  ae=$(compare -metric AE -fuzz "$1" "$2" "$3" null: 2>&1)
  case "$ae" in ''|*[!0-9.e+]*) echo -1; return;; esac
  awk -v ae="$ae" 'BEGIN { print int(ae) }'
}
# The region's rectangle "X Y W H" that a run's log names.
region_of() { regions_of "$1" | awk -v n="$2" '$1 == n { print $2, $3, $4, $5 }'; }
# Whether "X Y W H" is a non-empty part of the picture.
region_fits() {
  [ $# = 4 ] && [ "$3" -gt 0 ] && [ "$4" -gt 0 ] && [ "$1" -ge 0 ] && [ "$2" -ge 0 ] &&
    [ $(($1 + $3)) -le ${size%x*} ] && [ $(($2 + $4)) -le ${size#*x} ]
}
