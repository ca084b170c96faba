#!/usr/bin/env bash
# Memory of a long streamed run: ROWS steps of the fixed-point PI controller, the input
# generated on the fly into a pipe, the output to a file. blockhost reads, steps and writes
# one row at a time, so its peak resident memory does not grow with the input.
#   bench/blockhost_stream_memory.sh [BUILD_DIR] [ROWS] [LIMIT_KB]
# Prints the peak resident set and the steps per second; fails when the peak exceeds
# LIMIT_KB (default 32768).
set -euo pipefail
build=${1:-build}
rows=${2:-10000000}
limit=${3:-32768}
out=$(mktemp)
trap 'rm -f "$out"' EXIT

start=$(date +%s.%N)
awk -v n="$rows" 'BEGIN { print "in1,in2"; for (k = 0; k < n; k++) printf "%d,%d\n", (k * 7919) % 65536 - 32768, k % 97 == 0 }' |
  "$build/bin/blockhost" run sfb_pi_aw_f16 -p 0 -p 16384 -p 3277 -p 16384 -p -16384 --log-state --out "$out" &
pid=$!
peak=0
# VmHWM is the process's own high-water mark; its last reading before the end is the peak.
while kill -0 "$pid" 2>/dev/null; do
  hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
  [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ] && peak=$hwm
  sleep 0.05
done
wait "$pid"
end=$(date +%s.%N)
written=$(($(wc -l < "$out") - 1))
[ "$written" -eq "$rows" ] || { echo "expected $rows output rows, got $written"; exit 1; }
awk -v rows="$rows" -v peak="$peak" -v s="$start" -v e="$end" -v limit="$limit" 'BEGIN {
  printf "blockhost stream: %d steps, peak resident memory %d KB (limit %d KB), %.2f million steps/s with CSV in and out\n",
         rows, peak, limit, rows / (e - s) / 1e6
  exit peak > limit }'
