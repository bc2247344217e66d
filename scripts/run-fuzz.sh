#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build folder for a set time each:
#   scripts/run-fuzz.sh BUILD_DIR SECONDS
# The committed seeds are read, never written: each target's new inputs go
# to BUILD_DIR/fuzz-corpus/NAME, and a finding's input is kept as
# BUILD_DIR/fuzz-findings/NAME-* (crash-, leak-, timeout- or oom-). A target
# that finds something ends its own run only: the others still run, and
# the findings are listed at the end (the script then fails).
set -euo pipefail
build="$1"
seconds="$2"
list="$build/fuzz_targets.txt"
[ -f "$list" ] || { echo "no $list: configure with -DQEL_FUZZ=ON" >&2; exit 1; }
mkdir -p "$build/fuzz-findings"
# A sanitizer report ends in an abort, a signal that libFuzzer catches to
# write the input out; UndefinedBehaviorSanitizer otherwise exits without
# one. Options the caller sets come after these and win.
export ASAN_OPTIONS="abort_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
# The libraries' own leaks the tests' sanitizer run knows of.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan-suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
found=()
while read -r program seeds; do
  [ -n "$program" ] || continue
  name="$(basename "$program")"
  corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  echo "== $name for ${seconds}s"
  status=0
  "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-findings/$name-" "$corpus" "$seeds" </dev/null || status=$?
  if [ "$status" -ne 0 ]; then
    found+=("$name (exit $status): $(ls "$build/fuzz-findings/$name-"* 2>/dev/null | tr '\n' ' ')")
  fi
done < "$list"
if [ "${#found[@]}" -ne 0 ]; then
  echo "== ${#found[@]} target(s) found something:"
  printf '  %s\n' "${found[@]}"
  exit 1
fi
echo "== no findings"
