#!/usr/bin/env bash
# Sensorless rotor angle and speed of a synthetic permanent-magnet machine, through blockhost
# and the real modules: the alpha-beta back-EMF observer (sfb_bemf_ab_flt) turns the measured
# stator currents and the applied voltages into the sine and cosine of the rotor angle, and the
# angle tracking observer (sfb_angletrack_a32ff) follows that pair to an angle and a speed.
#
#   examples/observer_demo.sh [BUILD_DIR] [SPEED]
#
# SPEED is the electrical speed in per unit (1.0 = 2000 rad/s, default 0.3; negative turns
# backwards). The machine (awk below) is the observer's own discrete current model with the
# back-EMF of a rotor turning at that speed, so the table shows the estimates locking on.
set -euo pipefail
build=${1:-build}
speed=${2:-0.3}
here=$(cd "$(dirname "$0")" && pwd)
blockhost="$build/bin/blockhost"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A 0.5 ohm, 1 mH machine sampled every 100 us, in per unit (10 A, 50 V, 2000 rad/s), with a
# back-EMF of 0.8 per unit at base speed. Model coefficients, shared by machine and observer:
#   i(k+1) = iGain i(k) + uGain u(k) + (-w wiGain i_beta, w wiGain i_alpha) + eGain b(k)
# where b is the back-EMF term the model adds: 0.8 w (sin theta, -cos theta).
iGain=0.952381 uGain=0.476190 wiGain=0.190476 eGain=0.476190
steps=600

# The machine: currents turning with the rotor (plus a slow swing), voltages solved from the
# model. Inputs of the observer: speed, current alpha and beta, voltage alpha and beta.
awk -v w="$speed" -v steps="$steps" -v iG="$iGain" -v uG="$uGain" -v wG="$wiGain" -v eG="$eGain" \
    -v machine="$work/machine.csv" -v truth="$work/truth.csv" '
  function ia(th, k) { return -0.3 * sin(th) + 0.1 * sin(0.013 * k) }
  function ib(th, k) { return 0.3 * cos(th) - 0.05 * sin(0.013 * k) }
  function wrap(a) { while (a >= pi) a -= 2 * pi; while (a < -pi) a += 2 * pi; return a }
  BEGIN {
    pi = atan2(0, -1)
    print "in1,in2,in3,in4,in5" > machine
    for (k = 0; k < steps; k++) {
      th = 1.0 + 0.2 * w * k
      next_th = th + 0.2 * w
      a = ia(th, k); b = ib(th, k)
      c = w * wG
      ua = (ia(next_th, k + 1) - iG * a + c * b - eG * 0.8 * w * sin(th)) / uG
      ub = (ib(next_th, k + 1) - iG * b - c * a + eG * 0.8 * w * cos(th)) / uG
      printf "%s,%.9g,%.9g,%.9g,%.9g\n", w, a, b, ua, ub > machine
      printf "%.9g\n", wrap(th) > truth
    }
  }'

# Back-EMF observer: p1..p6 = propGain, integGain, iGain, uGain, wiGain, eGain.
"$blockhost" run sfb_bemf_ab_flt -p 1.9 -p 0.5 -p "$iGain" -p "$uGain" -p "$wiGain" -p "$eGain" \
  --in "$work/machine.csv" --out "$work/bemf.csv"

# Angle tracking observer on the estimated sine and cosine: p1 initial angle, p2 errorGain,
# p3 leadGain, p4 thetaGain (the angle advances by thetaGain * speed * pi per step), p5 unused.
{ echo "in1,in2"; tail -n +2 "$work/bemf.csv" | cut -d, -f1,2; } > "$work/tracking_in.csv"
"$blockhost" run sfb_angletrack_a32ff -p 0 -p 0.81487 -p 0.02734375 -p 0.0009765625 -p 0 \
  --in "$work/tracking_in.csv" --out "$work/tracking.csv"

echo "sfb_bemf_ab_flt and sfb_angletrack_a32ff on a machine turning at $speed per unit ($steps steps)"
echo "angles in degrees; the tracked speed in per unit"
echo
tail -n +2 "$work/bemf.csv" | paste -d, "$work/truth.csv" - <(tail -n +2 "$work/tracking.csv") |
  awk -F, 'BEGIN { pi = atan2(0, -1); printf "%5s %10s %10s %10s %10s\n", "step", "rotor", "observer", "tracked", "speed" }
           (NR - 1) % 30 == 0 || NR == '"$steps"' {
             printf "%5d %10.3f %10.3f %10.3f %10.5f\n", NR - 1, $1 * 180 / pi, atan2($2, $3) * 180 / pi,
                    $8 * 180 / 32768, $9 * 0.0009765625 * pi / 0.2
           }'
