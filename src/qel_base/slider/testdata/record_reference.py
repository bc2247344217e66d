#!/usr/bin/env python3
"""Records the slider's reference table once: grid snapping computed in
exact decimal arithmetic (Python's decimal) and logarithmic track positions
from Python's math. Writes reference.inc beside this script; the model's
test compares its own results against it."""
import math
import os
from decimal import Decimal, ROUND_FLOOR, ROUND_HALF_UP

# (min, max, step, x): snapping x to the grid.
SNAPS = [
    (0, 100, 1, 49.5), (0, 100, 1, 49.49), (0, 100, 0.1, 0.30000000000000004),
    (0.5, 10, 0.25, 3.3), (0.5, 10, 0.25, 0.62), (0, 10, 3, 9.4), (0, 10, 3, 9.6), (0, 10, 3, 1.5),
    (0, 10, 3, 10), (-5, 5, 0.5, -1.26), (-5, 5, 0.5, -1.24), (1, 1000, 1, 31.622776601683793),
    (0, 1, 0.001, 0.0005), (0, 1, 0.001, 0.12345), (10, 20, 2.5, 13.75), (0, 100, 7, 99.9),
]
# (min, max, fraction): the value at a position of a logarithmic track.
LOG_VALUES = [(1, 1000, 0.5), (1, 1000, 0.25), (1, 1000, 1 / 3), (0.1, 10, 0.75), (2, 64, 0.2)]
# (min, max, value): the position of a value on a logarithmic track.
LOG_POSITIONS = [(1, 1000, 10), (1, 1000, 100), (1, 1000, 500), (0.1, 10, 1), (2, 64, 3)]


def places(x):
    d = Decimal(repr(float(x))).normalize()
    return max(0, -d.as_tuple().exponent)


def snap(lo_bound, hi_bound, step, x):
    mn, mx, st, v = (Decimal(repr(float(a))) for a in (lo_bound, hi_bound, step, x))
    v = min(max(v, mn), mx)
    lo = ((v - mn) / st).to_integral_value(rounding=ROUND_FLOOR) * st + mn
    hi = min(lo + st, mx)
    out = lo if v - lo < hi - v else hi
    d = max(places(step), places(lo_bound))
    out = out.quantize(Decimal(1).scaleb(-d), rounding=ROUND_HALF_UP)
    return min(max(out, mn), mx)


lines = ["// Recorded by record_reference.py; do not edit."]
lines.append("constexpr SnapRow kSnapRows[] = {")
for mn, mx, st, x in SNAPS:
    lines.append(f"    {{{float(mn)!r}, {float(mx)!r}, {float(st)!r}, {float(x)!r}, {float(snap(mn, mx, st, x))!r}}},")
lines.append("};")
lines.append("constexpr LogRow kLogValues[] = {")
for mn, mx, p in LOG_VALUES:
    lines.append(f"    {{{float(mn)!r}, {float(mx)!r}, {float(p)!r}, {mn * math.pow(mx / mn, p)!r}}},")
lines.append("};")
lines.append("constexpr LogRow kLogPositions[] = {")
for mn, mx, v in LOG_POSITIONS:
    lines.append(f"    {{{float(mn)!r}, {float(mx)!r}, {float(v)!r}, {math.log(v / mn) / math.log(mx / mn)!r}}},")
lines.append("};")
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference.inc"), "w") as out:
    out.write("\n".join(lines) + "\n")
