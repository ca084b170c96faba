#!/usr/bin/env bash
# Runs the examples of README.md as written: every ```sh block with bash, every ```octave
# block with octave-cli, in order, in one scratch folder in which build/ and examples/ are
# the project's (```console blocks are the project's own build commands and are not run).
#   readme_examples_test.sh README BUILD_DIR EXAMPLES_DIR
# Exit 77 (skipped) when a program the examples use is not installed.
set -euo pipefail
readme=$(realpath "$1") build=$(realpath "$2") examples=$(realpath "$3")

for program in gnuplot awk; do
  command -v "$program" >/dev/null || { echo "skipped: $program is not installed (make installs it)"; exit 77; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
ln -s "$build" "$scratch/build"
ln -s "$examples" "$scratch/examples"
export HOME=$scratch
unset BLOCKHOST_MODULES BLOCKHOST_BUSES

# Each block into its own file: NNN.sh or NNN.m.
awk -v dir="$scratch" '
  /^```(sh|octave)$/ { n++; kind = ($0 == "```sh") ? "sh" : "m"; file = sprintf("%s/%03d.%s", dir, n, kind); inside = 1; next }
  /^```/ && inside   { inside = 0; close(file); next }
  inside             { print > file }
' "$readme"

blocks=0
for block in "$scratch"/*.sh "$scratch"/*.m; do
  [ -e "$block" ] || continue
  case $block in
    *.m)
      if ! command -v octave-cli >/dev/null || [ ! -d "$build/octave" ]; then
        echo "not run (no Octave build): $(basename "$block")"
        continue
      fi
      run=(octave-cli --norc --quiet "$block")
      # In a sanitizer build the modules' Octave build needs the sanitizer runtimes preloaded;
      # the live blocks bring their own with the host core, which must then be the only one.
      if [ -n "${SFB_OCTAVE_PRELOAD:-}" ]; then
        if grep -q octave-blocks "$block"; then
          run=(env ASAN_OPTIONS=verify_asan_link_order=0 "${run[@]}")
        else
          run=(env "LD_PRELOAD=$SFB_OCTAVE_PRELOAD" ASAN_OPTIONS=detect_leaks=0 "${run[@]}")
        fi
      fi ;;
    *) run=(bash -euo pipefail "$block")
       # In a sanitizer build the Python extension needs the sanitizer runtimes preloaded
       # into the (uninstrumented) interpreter.
       if [ -n "${SFB_PYTHON_PRELOAD:-}" ] && grep -q python3 "$block"; then
         run=(env "LD_PRELOAD=$SFB_PYTHON_PRELOAD" ASAN_OPTIONS=detect_leaks=0 "${run[@]}")
       fi ;;
  esac
  blocks=$((blocks + 1))
  if ! (cd "$scratch" && "${run[@]}") >"$scratch/log" 2>&1; then
    echo "README example $(basename "$block") failed:"
    sed 's/^/  | /' "$block"
    echo "its output:"
    sed 's/^/  > /' "$scratch/log"
    exit 1
  fi
done
echo "$blocks README examples ran"
[ "$blocks" -gt 0 ]
