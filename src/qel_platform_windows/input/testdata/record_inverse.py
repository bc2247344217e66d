#!/usr/bin/env python3
"""Records exact inverse images of projective view matrices.

Each case is a column-major 4x4 matrix whose entries are f32 values, and a
window point (x, y) of f32 values. With exact rational arithmetic
(fractions.Fraction) the script finds the local point p whose forward image
((m0 x + m4 y + m12) / w, (m1 x + m5 y + m13) / w), w = m3 x + m7 y + m15,
is (x, y), and writes it with ten decimal places, or "none" when the
matrix's projective part is singular or p lies behind the viewer (w <= 0).
Run once; the output is kept as inverse_cases.txt beside this script.
"""
import random
import struct
from fractions import Fraction as F


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def exact_inverse(m, x, y):
    a, b, c = F(m[0]), F(m[1]), F(m[3])
    d, e, f = F(m[4]), F(m[5]), F(m[7])
    g, h, i = F(m[12]), F(m[13]), F(m[15])
    det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g)
    if det == 0:
        return None
    X, Y = F(x), F(y)
    # Solve (lx, ly, 1) * M = t * (X, Y, 1) for lx, ly, t.
    # lx*a + ly*d + g = t*X ; lx*b + ly*e + h = t*Y ; lx*c + ly*f + i = t
    # => lx*(a - c X) + ly*(d - f X) = i X - g ; lx*(b - c Y) + ly*(e - f Y) = i Y - h
    p, q, r = a - c * X, d - f * X, i * X - g
    s, t_, u = b - c * Y, e - f * Y, i * Y - h
    den = p * t_ - q * s
    if den == 0:
        return None
    lx = (r * t_ - q * u) / den
    ly = (p * u - r * s) / den
    w = c * lx + f * ly + i
    if w <= 0:
        return None
    return lx, ly


def matrix(rng, kind):
    m = [0.0] * 16
    m[0], m[5], m[10], m[15] = 1.0, 1.0, 1.0, 1.0
    if kind == "affine":
        ang = rng.uniform(-3.1, 3.1)
        sx, sy = rng.uniform(0.25, 4), rng.uniform(0.25, 4)
        import math
        m[0], m[1] = sx * math.cos(ang), sx * math.sin(ang)
        m[4], m[5] = -sy * math.sin(ang) + rng.uniform(-0.5, 0.5), sy * math.cos(ang)
        m[12], m[13] = rng.uniform(-300, 300), rng.uniform(-300, 300)
    elif kind == "perspective":
        import math
        ang = rng.uniform(-1.2, 1.2)
        dist = rng.uniform(200, 1200)
        # A rotation about the y axis seen through a perspective of `dist`.
        m[0], m[2] = math.cos(ang), -math.sin(ang)
        m[8], m[10] = math.sin(ang), math.cos(ang)
        m[3] = m[2] * (-1.0 / dist)
        m[11] = m[10] * (-1.0 / dist)
        m[12], m[13] = rng.uniform(-100, 300), rng.uniform(-100, 300)
        m[15] = 1.0
        m[1] = rng.uniform(-0.3, 0.3)
        m[7] = rng.uniform(-0.002, 0.002)
    return [f32(v) for v in m]


def main():
    rng = random.Random(110)
    lines = ["# m0 .. m15 (column-major) x y -> lx ly | none"]
    for n in range(48):
        kind = "affine" if n % 2 == 0 else "perspective"
        m = matrix(rng, kind)
        x, y = f32(rng.uniform(-200, 600)), f32(rng.uniform(-200, 600))
        got = exact_inverse(m, x, y)
        head = " ".join(repr(v) for v in m) + f" {x!r} {y!r}"
        if got is None:
            lines.append(head + " none")
        else:
            lines.append(head + f" {float(got[0]):.10f} {float(got[1]):.10f}")
    # A point behind the viewer: the forward weight of its pre-image is negative.
    m = [1.0, 0.0, 0.0, -0.01, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0]
    m = [f32(v) for v in m]
    for x in (50.0, -150.0):
        got = exact_inverse(m, x, 0.0)
        head = " ".join(repr(v) for v in m) + f" {x!r} 0.0"
        lines.append(head + (" none" if got is None else f" {float(got[0]):.10f} {float(got[1]):.10f}"))
    print("\n".join(lines))


if __name__ == "__main__":
    main()
