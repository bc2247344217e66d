#!/usr/bin/env bash
# Builds a layout benchmark (bench_layout, bench_grid) twice, once against
# the layout engine of a base commit and once against the working tree's,
# with the working tree's benchmark source and the build's flags, then runs
# both in turn so that the figures share one machine state.
# usage: bench/compare_layout.sh BASE_COMMIT [BENCH] [FILTER] [REPETITIONS]
set -euo pipefail
base=$1
bench=${2:-bench_layout}
filter=${3:-.}
reps=${4:-5}
root=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/base/src"
git -C "$root" archive "$base" src/qel_layout | tar -x -C "$work/base"
flags=(-std=c++23 -O2 -DNDEBUG -DFMT_SHARED -DQEL_BENCH_SOURCE_DIR="\"$root\"")
build() {  # build SRC_ROOT OUT
  local sources=()
  for f in "$1"/src/qel_layout/*.cpp; do
    case "$f" in *_test.cpp|*layout_dump_main.cpp) ;; *) sources+=("$f") ;; esac
  done
  c++ "${flags[@]}" -I"$1/src" "$root/bench/$bench.cpp" "${sources[@]}" \
    -lbenchmark -lfmt -lpthread -o "$2"
}
build "$work/base" "$work/bench_base" &
build "$root" "$work/bench_head" &
wait
# Prints each benchmark's median real time per build and base / head.
for round in $(seq "$reps"); do
  for which in base head; do
    "$work/bench_$which" --benchmark_filter="$filter" --benchmark_format=csv 2>/dev/null |
      awk -v w="$which" -F, 'NR > 1 { gsub(/"/, "", $1); print w, $1, $3, $5 }'
  done
done | python3 -c '
import statistics, sys
times = {}
for line in sys.stdin:
    which, name, real, unit = line.split()
    times.setdefault(name, {}).setdefault(which, []).append(float(real))
for name, t in times.items():
    base, head = statistics.median(t["base"]), statistics.median(t["head"])
    print(f"{name}: base {base:.0f}, head {head:.0f} ({unit}), {base / head:.2f}x")
'
