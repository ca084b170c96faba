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
# Saving a .zcos needs Scilab's Java machine; without a display its start-up fails or hangs
# now and then, so it gets a virtual one (Xvfb). The run is under a time limit and ends
# through the palette's exit function.
display=()
if [ -z "${DISPLAY:-}" ]; then
  display=(xvfb-run -a)
fi
rm -f "$out/pmsm_current_loop.zcos" "$out/ramp_angle_observer.zcos"
# A start-up that fails or hangs all the same is tried again, up to three times.
for attempt in 1 2 3; do
  if SFB_XCOS_DIR="$xcos" SFB_EXAMPLES="$here" SFB_OUT="$out" \
       timeout 120 "${display[@]}" scilab -nw -nb -quit -f "$here/make_diagrams.sce" < /dev/null > "$out/make_diagrams.log" 2>&1 &&
     [ -s "$out/pmsm_current_loop.zcos" ] && [ -s "$out/ramp_angle_observer.zcos" ]; then
    break
  fi
done
for diagram in pmsm_current_loop ramp_angle_observer; do
  if [ ! -s "$out/$diagram.zcos" ]; then
    grep -v -e '^\s*at ' -e '^\s*\[[0-9]*\]' -e 'jogamp' -e 'GLException' -e '_JAVA_OPTIONS' "$out/make_diagrams.log" >&2 || true
    echo "$0: $diagram.zcos was not written (console: $out/make_diagrams.log)" >&2
    exit 1
  fi
done
