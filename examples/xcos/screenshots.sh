#!/usr/bin/env bash
# Takes the README's screenshots of the palette and of the PMSM example diagram in the Xcos
# GUI, on a virtual display (Xvfb): OUT_DIR/xcos_palette.png and OUT_DIR/xcos_pmsm_diagram.png.
#
#   examples/xcos/screenshots.sh BUILD_DIR OUT_DIR
#
# Needs xvfb, xdotool and imagemagick (apt-get install xvfb xdotool imagemagick).
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR OUT_DIR" >&2
  exit 2
fi
for program in Xvfb xdotool import scilab; do
  command -v "$program" >/dev/null || { echo "$0: $program is not installed" >&2; exit 1; }
done
xcos=$(cd "$1/xcos" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
diagram=$xcos/examples/pmsm_current_loop.zcos
[ -f "$diagram" ] || { echo "$0: $diagram is not built" >&2; exit 1; }

display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
scilab_pid=
cleanup() {
  [ -n "$scilab_pid" ] && kill "$scilab_pid" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=$display
sleep 2

SFB_XCOS_DIR="$xcos" SFB_DIAGRAM="$diagram" scilab -nb -f "$(dirname "$0")/screenshots.sce" >"$out/screenshots.log" 2>&1 &
scilab_pid=$!

# Waits for a window whose name matches $1; prints its id.
window() {
  for _ in $(seq 120); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 1
  done
  echo "$0: no window named $1 appeared (console: $out/screenshots.log)" >&2
  return 1
}

palette=$(window "Palette browser")
diagram_window=$(window "pmsm_current_loop")
sleep 15
# The palette browser with the controllers' sub-palette open (the positions of its tree rows
# in this window size), then the diagram on the whole screen, fitted to its window (the
# toolbar's "fit" button).
xdotool windowsize "$palette" 560 760 windowmove "$palette" 0 0 windowraise "$palette"
sleep 3
xdotool mousemove 92 462 click --repeat 2 --delay 150 1
sleep 3
xdotool mousemove 110 531 click 1
sleep 3
import -window "$palette" "$out/xcos_palette.png"
xdotool windowsize "$diagram_window" 1600 1000 windowmove "$diagram_window" 0 0 windowraise "$diagram_window"
sleep 3
xdotool mousemove 308 42 click 1
sleep 3
import -window "$diagram_window" -crop 1600x720+0+0 +repage "$out/xcos_pmsm_diagram.png"
echo "screenshots: $out/xcos_palette.png $out/xcos_pmsm_diagram.png"
