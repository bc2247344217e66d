#!/usr/bin/env python3
"""Records the expected packed colours of a sample of colour texts, computed
in double precision along the conversion route that CSS Color Module Level 4
gives (https://www.w3.org/TR/css-color-4/#color-conversion-code): sRGB to
linear light, linear sRGB to XYZ D65 (derived here from the sRGB primaries
and white point), XYZ to OKLab through LMS, and back by the inverse
matrices; colour mixing as CSS Color 5 defines it
(https://www.w3.org/TR/css-color-5/#color-mix), premultiplied, with hue
fix-up.

The reader in color.cpp works in single precision with the direct
sRGB <-> OKLab matrices, so the test allows one 8-bit step per channel.

Only results inside the sRGB gamut are recorded: outside it CSS maps the
colour into the gamut by reducing OKLCh chroma, while the reader clamps the
linear channels, a deliberate difference that the test names.

Run once to regenerate color_expectations.inc:
    python3 record_color_expectations.py > color_expectations.inc
"""
import math
import sys

# ---- matrices ------------------------------------------------------------


def mat_mul(m, v):
    return [sum(m[i][k] * v[k] for k in range(3)) for i in range(3)]


def mat_mat(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]


def inverse(m):
    a, b, c = m[0]
    d, e, f = m[1]
    g, h, i = m[2]
    det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g)
    return [
        [(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det],
        [(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det],
        [(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det],
    ]


def rgb_to_xyz_matrix():
    # sRGB primaries and the D65 white point as CSS Color 4 gives them.
    primaries = [(0.640, 0.330), (0.300, 0.600), (0.150, 0.060)]
    white = (0.3127 / 0.3290, 1.0, (1 - 0.3127 - 0.3290) / 0.3290)
    cols = [[x / y, 1.0, (1 - x - y) / y] for x, y in primaries]
    m = [[cols[j][i] for j in range(3)] for i in range(3)]
    s = mat_mul(inverse(m), white)
    return [[m[i][j] * s[j] for j in range(3)] for i in range(3)]


RGB_TO_XYZ = rgb_to_xyz_matrix()
XYZ_TO_RGB = inverse(RGB_TO_XYZ)
XYZ_TO_LMS = [
    [0.8190224379967030, 0.3619062600528904, -0.1288737815209879],
    [0.0329836539323885, 0.9292868615863434, 0.0361446663506424],
    [0.0481771893596242, 0.2642395317527308, 0.6335478284694309],
]
LMS_TO_OKLAB = [
    [0.2104542683093140, 0.7936177747023054, -0.0040720430116193],
    [1.9779985324311684, -2.4285922420485799, 0.4505937096174110],
    [0.0259040424655478, 0.7827717124575296, -0.8086757549230774],
]
LMS_TO_XYZ = inverse(XYZ_TO_LMS)
OKLAB_TO_LMS = inverse(LMS_TO_OKLAB)

# ---- conversions -----------------------------------------------------------


def decode(x):
    return x / 12.92 if x <= 0.04045 else ((x + 0.055) / 1.055) ** 2.4


def encode(x):
    return 12.92 * x if x <= 0.0031308 else 1.055 * x ** (1 / 2.4) - 0.055


def cbrt(x):
    return math.copysign(abs(x) ** (1 / 3), x)


def srgb_to_oklab(rgb):
    lms = mat_mul(XYZ_TO_LMS, mat_mul(RGB_TO_XYZ, [decode(c) for c in rgb]))
    return mat_mul(LMS_TO_OKLAB, [cbrt(c) for c in lms])


class OutOfGamut(Exception):
    pass


def oklab_to_linear(lab):
    lms = [c ** 3 for c in mat_mul(OKLAB_TO_LMS, lab)]
    return mat_mul(XYZ_TO_RGB, mat_mul(LMS_TO_XYZ, lms))


def oklab_to_srgb(lab):
    lin = oklab_to_linear(lab)
    if any(c < -1e-4 or c > 1 + 1e-4 for c in lin):
        raise OutOfGamut()
    return [encode(min(max(c, 0.0), 1.0)) for c in lin]


def hsl_to_srgb(h, s, l):
    a = s * min(l, 1 - l)

    def f(n):
        k = (n + h / 30) % 12
        return l - a * max(-1, min(k - 3, 9 - k, 1))

    return [f(0), f(8), f(4)]


def srgb_to_hsl(rgb):
    r, g, b = rgb
    mx, mn = max(rgb), min(rgb)
    l = (mx + mn) / 2
    d = mx - mn
    s = 0 if d == 0 or l in (0, 1) else d / (1 - abs(2 * l - 1))
    if d == 0:
        h = 0.0
    elif mx == r:
        h = ((g - b) / d % 6) * 60
    elif mx == g:
        h = ((b - r) / d + 2) * 60
    else:
        h = ((r - g) / d + 4) * 60
    return [h % 360, s, l], s < 1e-4


def byte(v):
    v = min(max(v, 0.0), 1.0) * 255
    return int(math.floor(v + 0.5))


def pack(rgb, alpha):
    r, g, b = (byte(c) for c in rgb)
    return (r << 24) | (g << 16) | (b << 8) | byte(alpha)


# ---- colour-mix --------------------------------------------------------------


def to_space(rgb, space):
    if space == "srgb":
        return list(rgb), False
    if space == "srgb-linear":
        return [decode(c) for c in rgb], False
    lab = srgb_to_oklab(rgb)
    if space == "oklab":
        return lab, False
    if space == "oklch":
        c = math.hypot(lab[1], lab[2])
        return [lab[0], c, math.degrees(math.atan2(lab[2], lab[1])) % 360], c < 1e-4
    if space == "hsl":
        return srgb_to_hsl(rgb)
    raise ValueError(space)


def from_space(v, space):
    if space == "srgb":
        if any(c < -1e-6 or c > 1 + 1e-6 for c in v):
            raise OutOfGamut()
        return v
    if space == "srgb-linear":
        return [encode(min(max(c, 0.0), 1.0)) for c in v]
    if space == "oklab":
        return oklab_to_srgb(v)
    if space == "oklch":
        h = math.radians(v[2])
        return oklab_to_srgb([v[0], v[1] * math.cos(h), v[1] * math.sin(h)])
    return hsl_to_srgb(*v)


def fix_hues(h1, h2, method):
    d = h2 - h1
    if method == "shorter":
        if d > 180:
            h1 += 360
        elif d < -180:
            h2 += 360
    elif method == "longer":
        if 0 < d < 180:
            h1 += 360
        elif -180 < d <= 0:
            h2 += 360
    elif method == "increasing":
        if d < 0:
            h2 += 360
    elif method == "decreasing":
        if d > 0:
            h1 += 360
    return h1, h2


def mix(c1, a1, c2, a2, p1, p2, space, method="shorter"):
    s = p1 + p2
    t = p1 / s
    v1, miss1 = to_space(c1, space)
    v2, miss2 = to_space(c2, space)
    hue = {"hsl": 0, "oklch": 2}.get(space)
    if hue is not None:
        if miss1 and not miss2:
            v1[hue] = v2[hue]
        elif miss2 and not miss1:
            v2[hue] = v1[hue]
        v1[hue], v2[hue] = fix_hues(v1[hue], v2[hue], method)
    alpha = a1 * t + a2 * (1 - t)
    out = []
    for i in range(3):
        if i == hue:
            out.append((v1[i] * t + v2[i] * (1 - t)) % 360)
        elif alpha > 0:
            out.append((v1[i] * a1 * t + v2[i] * a2 * (1 - t)) / alpha)
        else:
            out.append(v1[i] * t + v2[i] * (1 - t))
    return pack(from_space(out, space), alpha * min(s, 1))


# ---- the sample ------------------------------------------------------------

NAMED = {
    "red": (1, 0, 0), "blue": (0, 0, 1), "white": (1, 1, 1), "black": (0, 0, 0),
    "green": (0, 128 / 255, 0), "gold": (1, 215 / 255, 0), "teal": (0, 128 / 255, 128 / 255),
    "coral": (1, 127 / 255, 80 / 255), "gray": (128 / 255,) * 3,
}


def main():
    cases = []

    def add(text, fn):
        try:
            cases.append((text, fn()))
        except OutOfGamut:
            print(f"// skipped (out of gamut): {text}", file=sys.stderr)

    for h, s, l in [(0, 100, 50), (30, 80, 40), (200, 50, 60), (275, 35, 25), (330, 90, 85)]:
        add(f"hsl({h} {s}% {l}%)", lambda h=h, s=s, l=l: pack(hsl_to_srgb(h, s / 100, l / 100), 1))
    for L, a, b in [(0.5, 0.05, -0.05), (0.8, -0.05, 0.1), (0.3, 0.02, 0.02), (0.95, 0, 0.02)]:
        add(f"oklab({L} {a} {b})", lambda L=L, a=a, b=b: pack(oklab_to_srgb([L, a, b]), 1))
    for L, C, h in [(0.7, 0.1, 200), (0.6, 0.15, 30), (0.85, 0.08, 120), (0.45, 0.1, 280),
                    (0.628, 0.2577, 29.23)]:
        add(f"oklch({L} {C} {h})",
            lambda L=L, C=C, h=h: pack(oklab_to_srgb([L, C * math.cos(math.radians(h)),
                                                      C * math.sin(math.radians(h))]), 1))
    pairs = [("red", "blue"), ("gold", "teal"), ("coral", "white"), ("black", "white"),
             ("green", "gray")]
    for space in ["srgb", "srgb-linear", "oklab", "oklch", "hsl"]:
        for x, y in pairs:
            for p1, p2 in [(None, None), (30, None), (20, 40)]:
                w1 = 0.5 if p1 is None and p2 is None else (p1 / 100 if p1 is not None else 1 - p2 / 100)
                w2 = 0.5 if p1 is None and p2 is None else (p2 / 100 if p2 is not None else 1 - w1)
                t1 = x if p1 is None else f"{x} {p1}%"
                t2 = y if p2 is None else f"{y} {p2}%"
                add(f"color-mix(in {space}, {t1}, {t2})",
                    lambda x=x, y=y, w1=w1, w2=w2, space=space: mix(NAMED[x], 1, NAMED[y], 1, w1, w2, space))
    for method in ["longer", "increasing", "decreasing"]:
        for space in ["oklch", "hsl"]:
            add(f"color-mix(in {space} {method} hue, coral, teal)",
                lambda space=space, method=method: mix(NAMED["coral"], 1, NAMED["teal"], 1, 0.5, 0.5, space, method))

    print("// Generated by record_color_expectations.py; do not edit.")
    for text, color in cases:
        print(f'{{"{text}", 0x{color:08X}u}},')


if __name__ == "__main__":
    main()
