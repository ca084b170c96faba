# Runs Scilab headless for the example scripts (sourced by make_diagrams.sh and run_diagram.sh).
#
#   run_headless LOG SCRIPT FILE...
#
# runs SCRIPT in Scilab with its Java machine (reading or saving a .zcos needs it) and no
# window, Scilab's console going to LOG, until every FILE is written and not empty. Without a
# display Scilab's start-up fails or hangs now and then, so it gets a virtual one (Xvfb), every
# attempt is under a time limit, and a failed one is tried again, up to three times. Scilab's
# session folders go to a scratch folder of this script's own, removed at its exit, so that an
# attempt that had to be stopped leaves nothing behind in the system's temporary folder.
sfb_headless_scratch=$(mktemp -d)
trap 'rm -rf "$sfb_headless_scratch"' EXIT

run_headless() {
  local log=$1 script=$2
  shift 2
  local display=()
  if [ -z "${DISPLAY:-}" ]; then
    display=(xvfb-run -a)
  fi
  local attempt file written
  for attempt in 1 2 3; do
    if TMPDIR="$sfb_headless_scratch" timeout 120 "${display[@]}" scilab -nw -nb -quit -f "$script" < /dev/null > "$log" 2>&1; then
      written=yes
      for file in "$@"; do
        [ -s "$file" ] || written=
      done
      [ -n "$written" ] && return 0
    fi
  done
  return 1
}

# Scilab's console in LOG without the Java machine's stack traces and display noise.
console_of() {
  grep -v -e '^\s*at ' -e '^\s*\[[0-9]*\]' -e 'jogamp' -e 'GLException' -e '_JAVA_OPTIONS' "$1" >&2 || true
}
