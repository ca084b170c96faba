#!/usr/bin/env bash
# A straight-line ramp and an S-shaped ramp side by side, through blockhost and the real
# modules: both go from 0 to 10 within one second at a sample period of 10 ms. The flexible
# ramp adds the same increment every step; the S-ramp's increment grows, holds and shrinks, so
# it starts and ends gently and is steeper in the middle. Both end exactly on the target.
#
#   examples/ramps.sh [BUILD_DIR]      (default: build)
set -euo pipefail
build=${1:-build}
blockhost="$build/bin/blockhost"
steps=110
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# sfb_flexramp_flt: initial value, duration, target, sample period, incrMax, (unused)
"$blockhost" run sfb_flexramp_flt -p 0 -p 1 -p 10 -p 0.01 -p 1000 -p 0 --steps "$steps" --out "$work/flexramp.csv"
# sfb_flexsramp_flt: initial value, duration, target, sample period, incrLimit, accel, (unused)
"$blockhost" run sfb_flexsramp_flt -p 0 -p 1 -p 10 -p 0.01 -p 1000 -p 60 -p 0 --steps "$steps" --out "$work/sramp.csv"

echo "0 to 10 within 1 s at 10 ms: sfb_flexramp_flt beside sfb_flexsramp_flt (accel 60)"
paste -d, "$work/flexramp.csv" "$work/sramp.csv" |
  awk -F, 'NR == 1 { printf "%5s %12s %12s\n", "step", "flexramp", "sramp"; next }
           { printf "%5d %12s %12s\n", NR - 1, $1, $2 }'
