#!/usr/bin/env bash
# Simulates an example Xcos diagram headless (Scilab without a display) and writes its log as
# CSV and a plot as PNG (gnuplot): OUT.csv, OUT.png, and Scilab's console in OUT.log.
#
#   examples/xcos/run_diagram.sh XCOS_DIR DIAGRAM.zcos OUT [HORIZON]
#
# XCOS_DIR is the palette's folder: build/xcos, or <prefix>/share/sfb-blockset/xcos.
set -euo pipefail
if [ $# -lt 3 ]; then
  echo "usage: $0 XCOS_DIR DIAGRAM.zcos OUT [HORIZON]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
xcos=$(cd "$1" && pwd)
diagram=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
out=$3
mkdir -p "$(dirname "$out")"
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
rm -f "$out.csv" "$out.png"
# Scilab with its Java machine (reading a .zcos needs it) and no window. Without a display its
# start-up fails or hangs now and then, so it gets a virtual one (Xvfb). Every run is under a
# time limit and ends through the palette's exit function.
display=()
if [ -z "${DISPLAY:-}" ]; then
  display=(xvfb-run -a)
fi
# A start-up that fails or hangs all the same is tried again, up to three times.
for attempt in 1 2 3; do
  if SFB_XCOS_DIR="$xcos" SFB_DIAGRAM="$diagram" SFB_CSV="$out.csv" SFB_HORIZON="${4:-}" \
       timeout 120 "${display[@]}" scilab -nw -nb -quit -f "$here/run_diagram.sce" < /dev/null > "$out.log" 2>&1 &&
     [ -s "$out.csv" ]; then
    break
  fi
  if [ "$attempt" = 3 ]; then
    grep -v -e '^\s*at ' -e '^\s*\[[0-9]*\]' -e 'jogamp' -e 'GLException' -e '_JAVA_OPTIONS' "$out.log" >&2 || true
    echo "$0: the simulation of $diagram failed (console: $out.log)" >&2
    exit 1
  fi
done
top=$(sed -n 's/^top //p' "$out.csv.plot")
bottom=$(sed -n 's/^bottom //p' "$out.csv.plot")
rm -f "$out.csv.plot"
gnuplot <<GNUPLOT
set terminal pngcairo size 900,650 font ",10"
set output "$out.png"
set datafile separator ","
set termoption noenhanced
set key autotitle columnhead right bottom
set grid
set multiplot layout 2,1 title "$(basename "$diagram" .zcos) (Xcos, motor-control blocks)"
set xlabel "time (s)"
plot for [c in "$top"] "$out.csv" using "t":c with lines lw 1.5 title c
plot for [c in "$bottom"] "$out.csv" using "t":c with lines lw 1.5 title c
unset multiplot
GNUPLOT
echo "log: $out.csv"
echo "plot: $out.png"
