#!/usr/bin/env bash
# Builds bench_layout twice, once against the layout engine of a base commit
# and once against the working tree's, with the working tree's benchmark
# source and the build's flags, then runs both in turn so that the figures
# share one machine state.
# usage: bench/compare_layout.sh BASE_COMMIT [FILTER] [REPETITIONS]
set -euo pipefail
base=$1
filter=${2:-.}
reps=${3:-5}
root=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/base/src"
git -C "$root" archive "$base" src/qel_layout | tar -x -C "$work/base"
flags=(-std=c++23 -O2 -DNDEBUG -DFMT_SHARED)
build() {  # build SRC_ROOT OUT
  local sources=()
  for f in "$1"/src/qel_layout/*.cpp; do
    case "$f" in *_test.cpp|*layout_dump_main.cpp) ;; *) sources+=("$f") ;; esac
  done
  c++ "${flags[@]}" -I"$1/src" "$root/bench/bench_layout.cpp" "${sources[@]}" \
    -lbenchmark -lfmt -lpthread -o "$2"
}
build "$work/base" "$work/bench_base" &
build "$root" "$work/bench_head" &
wait
for round in $(seq "$reps"); do
  for which in base head; do
    "$work/bench_$which" --benchmark_filter="$filter" --benchmark_format=csv 2>/dev/null |
      awk -v w="$which" -F, 'NR > 1 { print w "," $1 "," $3 " " $5 }'
  done
done | sort | awk -F, '{ print $2 " " $1 ": " $3 }'
