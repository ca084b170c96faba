#!/usr/bin/env bash
# Builds the example diagrams (pmsm_current_loop.zcos, ramp_angle_observer.zcos) in OUT_DIR
# from their scripts in this folder, to open in Xcos or to simulate with run_diagram.sh.
#
#   examples/xcos/make_diagrams.sh XCOS_DIR OUT_DIR
#
# XCOS_DIR is the palette's folder: build/xcos, or <prefix>/share/sfb-blockset/xcos.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 XCOS_DIR OUT_DIR" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
xcos=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
. "$here/scilab_headless.sh"
rm -f "$out/pmsm_current_loop.zcos" "$out/ramp_angle_observer.zcos"
SFB_XCOS_DIR="$xcos" SFB_EXAMPLES="$here" SFB_OUT="$out" \
  run_headless "$out/make_diagrams.log" "$here/make_diagrams.sce" "$out/pmsm_current_loop.zcos" "$out/ramp_angle_observer.zcos" || true
for diagram in pmsm_current_loop ramp_angle_observer; do
  if [ ! -s "$out/$diagram.zcos" ]; then
    console_of "$out/make_diagrams.log"
    echo "$0: $diagram.zcos was not written (console: $out/make_diagrams.log)" >&2
    exit 1
  fi
done
