#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build folder for a set time each:
#   scripts/run-fuzz.sh BUILD_DIR SECONDS
# The committed seeds are read, never written: each target's new inputs go
# to BUILD_DIR/fuzz-corpus/NAME, and a crash is kept as
# BUILD_DIR/fuzz-findings/NAME-*. Stops at the first target that finds one.
set -euo pipefail
build="$1"
seconds="$2"
list="$build/fuzz_targets.txt"
[ -f "$list" ] || { echo "no $list: configure with -DQEL_FUZZ=ON" >&2; exit 1; }
mkdir -p "$build/fuzz-findings"
while read -r program seeds; do
  [ -n "$program" ] || continue
  name="$(basename "$program")"
  corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  echo "== $name for ${seconds}s"
  "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-findings/$name-" "$corpus" "$seeds"
done < "$list"
