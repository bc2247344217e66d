#!/usr/bin/env bash
# Compares layout-dump's boxes with the recorded ones for each fixture and
# prints the fixtures that differ by more than 0.05 px.
# usage: compare.sh PATH/TO/layout-dump [FIXTURE.html...]
set -euo pipefail
dump=$(realpath "$1"); shift
cd "$(dirname "$0")"
fixtures=("$@")
if [ ${#fixtures[@]} -eq 0 ]; then fixtures=(*.html); fi
for f in "${fixtures[@]}"; do
  name=$(basename "$f" .html)
  "$dump" "$name.html" | python3 -c '
import json, sys
got = json.load(sys.stdin)
want = json.load(open(sys.argv[1]))
bad = [(i, g, w) for i, (g, w) in enumerate(zip(got, want))
       if any(abs(a - b) > 0.05 for a, b in zip(g, w))]
if len(got) != len(want) or bad:
    print(sys.argv[2], "differs:")
    for i, g, w in bad:
        print(f"  box {i}: got {g} want {w}")
' "$name.expected.json" "$name"
done
