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
. "$here/scilab_headless.sh"
if ! SFB_XCOS_DIR="$xcos" SFB_DIAGRAM="$diagram" SFB_CSV="$out.csv" SFB_HORIZON="${4:-}" \
       run_headless "$out.log" "$here/run_diagram.sce" "$out.csv"; then
  console_of "$out.log"
  echo "$0: the simulation of $diagram failed (console: $out.log)" >&2
  exit 1
fi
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
