#!/usr/bin/env bash
# A PI controller's response to a step in its error input, through blockhost and the real
# module: the output climbs to its upper limit, the integrator is held at the limit while the
# error persists, and an error of the other sign releases it at once.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)

echo "sfb_pi_aw_f16: init 0, Kp 0.5, Ki 0.1, limits [-0.5, 0.5]"
echo "error steps from 0 to 0.25 at step 4 and to -0.125 at step 40 (F16 raw values, 32768 = 1.0)"
echo
"$build/bin/blockhost" run sfb_pi_aw_f16 -p 0 -p 16384 -p 3277 -p 16384 -p -16384 \
  --in "$here/pi_error_step.csv" --log-state |
  awk -F, 'NR == 1 { printf "%5s", "step" } NR > 1 { printf "%5d", NR - 1 }
           { for (i = 1; i <= NF; i++) printf " %10s", $i; print "" }'
