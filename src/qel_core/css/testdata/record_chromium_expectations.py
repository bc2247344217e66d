#!/usr/bin/env python3
"""Records what headless Chromium computes (getComputedStyle) for a sample of
colour, gradient and transform declarations, as C++ includes that the
*_chromium_test.cpp tests read:

    css/testdata/chromium_colors.inc       colours, packed 0xRRGGBBAA
    css/testdata/chromium_gradients.inc    gradient kinds, angles, stops
    style/testdata/chromium_transforms.inc transform matrices

The browser is used only as an oracle for what CSS defines. Colours are
converted to sRGB by the browser itself: each sample is also declared as
color-mix(in srgb, X, X), whose computed value is X in sRGB, unclamped; the
script clamps the channels to [0, 1] and rounds them to bytes, and marks the
samples whose sRGB value lies outside the gamut (CSS maps those into the
gamut by reducing chroma; see the tests). Gradient stop colours go the same
way. Transform matrices are read from the computed `transform` of a
200 x 100 px box, so that percentages resolve.

CI never runs this; run it once after changing the samples:
    python3 record_chromium_expectations.py
"""
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
STYLE_TESTDATA = os.path.join(HERE, "..", "..", "style", "testdata")

COLORS = [
    # named
    "red", "RebeccaPurple", "cornflowerblue", "darkolivegreen", "lightgoldenrodyellow",
    "transparent", "Crimson", "grey",
    # hexadecimal
    "#f00", "#0f08", "#abcdef", "#ABCDEF80", "#12345678", "#1234",
    # rgb
    "rgb(255 128 0)", "rgb(255, 128, 0)", "rgba(10, 20, 30, 0.5)", "rgb(100% 50% 0%)",
    "rgb(300 -20 128)", "rgb(12.5 200.4 99.6)", "rgb(0 0 255 / 25%)", "rgba(0, 0, 0, 0)",
    # hsl
    "hsl(120 100% 25%)", "hsl(120deg 100% 25%)", "hsla(240, 50%, 50%, 0.4)",
    "hsl(0.5turn 60% 70%)", "hsl(-30 100% 50%)", "hsl(400 80% 50%)", "hsl(210 30% 40% / 0.75)",
    # hwb
    "hwb(90 20% 30%)", "hwb(200 10% 10% / 0.5)",
    # oklab
    "oklab(0.5 0.05 -0.05)", "oklab(50% 0.1 0.1)", "oklab(0.7 -0.1 0.05 / 0.5)", "oklab(1 0 0)",
    "oklab(0 0 0)", "oklab(0.62 0.22 0.12)",
    # oklch
    "oklch(0.7 0.1 200)", "oklch(70% 0.1 200deg)", "oklch(0.6 0.15 30 / 50%)",
    "oklch(0.85 0.08 120)", "oklch(0.5 0 0)", "oklch(0.45 0.1 280)", "oklch(0.628 0.2577 29.23)",
    "oklch(0.9 0.3 140)",
    # color-mix
    "color-mix(in srgb, red, blue)", "color-mix(in srgb, red 30%, blue 30%)",
    "color-mix(in srgb, red 25%, blue)", "color-mix(in srgb, red, transparent)",
    "color-mix(in srgb, #0f08, blue 70%)", "color-mix(in srgb-linear, red, blue)",
    "color-mix(in srgb-linear, gold 20%, teal 40%)", "color-mix(in oklab, red, blue)",
    "color-mix(in oklab, coral 70%, white)", "color-mix(in oklab, red, transparent)",
    "color-mix(in oklch, red, blue)", "color-mix(in oklch shorter hue, coral, teal)",
    "color-mix(in oklch longer hue, coral, teal)", "color-mix(in oklch increasing hue, coral, teal)",
    "color-mix(in oklch decreasing hue, coral, teal)", "color-mix(in oklch, white, blue)",
    "color-mix(in hsl, red, blue)", "color-mix(in hsl longer hue, red, blue)",
    "color-mix(in hsl increasing hue, gold, teal)", "color-mix(in hsl decreasing hue, gold, teal)",
    "color-mix(in hsl, gray, red 40%)", "color-mix(in hsl, white, red)",
    "color-mix(in srgb, red 60%, blue 60%)", "color-mix(in oklab, red 0%, blue 0%)",
    # missing components, mixed syntaxes, other spaces
    "oklch(0.7 0.1 none)", "hsl(none 50% 50%)", "rgb(255, 0, 0 / 50%)", "lab(50 20 30)",
    # refused by CSS
    "#12345", "rgb(255 0 0 0.5)", "notacolor", "rgb(1 2)",
]

GRADIENTS = [
    "linear-gradient(red, blue)",
    "linear-gradient(45deg, red, blue)",
    "linear-gradient(0.25turn, red 10%, blue 90%)",
    "linear-gradient(1rad, red, blue)",
    "linear-gradient(100grad, red, blue)",
    "linear-gradient(to right, red, blue)",
    "linear-gradient(to left, red, blue)",
    "linear-gradient(to top, red, blue)",
    "linear-gradient(to top right, red, blue)",
    "linear-gradient(to bottom left, red, blue)",
    "linear-gradient(90deg, red 10% 20%, lime, blue 30px)",
    "linear-gradient(red 0, rgba(0, 0, 255, 0.5) 2rem)",
    "linear-gradient(#f00, #0f08 40%, hsl(240 100% 50%))",
    "repeating-linear-gradient(red 0 10px, blue 10px 20px)",
    "radial-gradient(red, blue)",
    "radial-gradient(circle, red, blue)",
    "radial-gradient(circle at right bottom, red, blue)",
    "radial-gradient(ellipse closest-side at 30% 40%, red, blue)",
    "radial-gradient(farthest-side at left 20%, red 20%, blue)",
    "radial-gradient(farthest-side at top 20%, red 20%, blue)",
    "repeating-radial-gradient(red 0 10px, blue 20px)",
    "conic-gradient(red, blue)",
    "conic-gradient(from 90deg at 25% 75%, red, blue 0.5turn)",
    "conic-gradient(red 90deg, blue 180deg, lime)",
    "linear-gradient(in oklab, red, blue)",
    "linear-gradient(90deg in hsl longer hue, red, blue)",
]

TRANSFORMS = [
    "translate(10px, 20px)",
    "translate(10px)",
    "translateX(-5.5px)",
    "translateY(3em)",
    "translate(50%, 25%)",
    "scale(2)",
    "scale(1.5, 0.5)",
    "scale(50%)",
    "scaleX(-1)",
    "scaleY(3)",
    "rotate(45deg)",
    "rotate(0.25turn)",
    "rotate(-1rad)",
    "rotateZ(30deg)",
    "skew(10deg, 20deg)",
    "skewX(30deg)",
    "skewY(-15deg)",
    "rotateX(30deg)",
    "rotateY(60deg)",
    "perspective(500px) rotateY(45deg)",
    "translate(10px, 20px) rotate(30deg) scale(2)",
    "rotate(30deg) translate(10px, 20px)",
    "scale(2) translate(10%, -10%) skewX(10deg)",
    "none",
]

PAGE = r"""<!DOCTYPE html>
<html><head><style>html { font-size: 16px; } #box { width: 200px; height: 100px; font-size: 10px; }</style></head>
<body><div id="box"></div><div id="probe"></div>
<script>
const samples = __SAMPLES__;
const box = document.getElementById("box");
const probe = document.getElementById("probe");
function computed(el, prop, value) {
  el.style.removeProperty(prop);
  el.style.setProperty(prop, value);
  if (el.style.getPropertyValue(prop) === "") return null;
  return getComputedStyle(el).getPropertyValue(prop);
}
// A colour in sRGB as the browser converts it.
function srgb(color) {
  return computed(probe, "color", "color-mix(in srgb, " + color + ", " + color + ")");
}
// Splits at top-level occurrences of `sep` (a comma or white space).
function split(text, sep) {
  const out = [];
  let depth = 0, start = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "(") depth++;
    else if (c === ")") depth--;
    else if (depth === 0 && (sep === " " ? /\s/.test(c) : c === sep)) {
      out.push(text.slice(start, i)); start = i + 1;
    }
  }
  out.push(text.slice(start));
  return out.map((s) => s.trim()).filter((s) => s.length > 0);
}
function isColor(text) {
  probe.style.removeProperty("color");
  probe.style.setProperty("color", text);
  return probe.style.getPropertyValue("color") !== "";
}
function gradient(text) {
  const value = computed(box, "background-image", text);
  if (value === null) return null;
  const open = value.indexOf("(");
  const name = value.slice(0, open);
  const parts = split(value.slice(open + 1, value.lastIndexOf(")")), ",");
  let prelude = "";
  if (!isColor(split(parts[0], " ")[0])) prelude = parts.shift();
  const stops = parts.map((p) => {
    const words = split(p, " ");
    return {color: words[0], srgb: srgb(words[0]), positions: words.slice(1)};
  });
  return {computed: value, name, prelude, stops};
}
const out = {
  colors: samples.colors.map((c) => { const v = computed(probe, "color", c); return {text: c, computed: v, srgb: v === null ? null : srgb(c)}; }),
  gradients: samples.gradients.map((g) => ({text: g, result: gradient(g)})),
  transforms: samples.transforms.map((t) => ({text: t, computed: computed(box, "transform", t)})),
  agent: navigator.userAgent,
};
const pre = document.createElement("pre");
pre.id = "recorded";
pre.textContent = JSON.stringify(out);
document.body.appendChild(pre);
</script></body></html>
"""


def run_browser():
    if not shutil.which("chromium"):
        subprocess.run(["apt-get", "update", "-qq"], check=True)
        subprocess.run(["apt-get", "install", "-y", "-qq", "chromium"], check=True,
                       env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    version = subprocess.run(["chromium", "--version"], capture_output=True, text=True).stdout.strip()
    with tempfile.TemporaryDirectory() as work:
        page = os.path.join(work, "page.html")
        samples = {"colors": COLORS, "gradients": GRADIENTS, "transforms": TRANSFORMS}
        with open(page, "w", encoding="utf-8") as f:
            f.write(PAGE.replace("__SAMPLES__", json.dumps(samples)))
        profile = os.path.join(work, "profile")
        dom = subprocess.run(
            ["chromium", "--headless", "--disable-gpu", "--no-sandbox",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--no-first-run", f"--user-data-dir={profile}", "--dump-dom", f"file://{page}"],
            capture_output=True, text=True, check=True).stdout
    m = re.search(r'<pre id="recorded">(.*?)</pre>', dom, re.S)
    if not m:
        sys.exit("no recorded results in the page")
    text = m.group(1).replace("&quot;", '"').replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&")
    return json.loads(text), version


# ---- reading the browser's serialisations -------------------------------------

NUMBER = r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?"


def numbers(text):
    return [float(x) for x in re.findall(NUMBER, text)]


def byte(v):
    return int(math.floor(min(max(v, 0.0), 1.0) * 255 + 0.5))


def packed(srgb_text):
    """0xRRGGBBAA and whether the colour lies outside the sRGB gamut, from
    rgb()/rgba() or color(srgb r g b [/ a])."""
    if srgb_text.startswith("color(srgb "):
        body = srgb_text[len("color(srgb "):-1]
        channels, _, alpha = body.partition("/")
        rgb = numbers(channels)
        a = numbers(alpha)[0] if alpha else 1.0
    elif srgb_text.startswith("rgb"):
        v = numbers(srgb_text)
        rgb = [c / 255 for c in v[:3]]
        a = v[3] if len(v) > 3 else 1.0
    else:
        raise ValueError(f"unexpected sRGB serialisation {srgb_text}")
    outside = any(c < -1e-3 or c > 1 + 1e-3 for c in rgb)
    r, g, b = (byte(c) for c in rgb)
    return (r << 24) | (g << 16) | (b << 8) | byte(a), outside


ANGLE_UNITS = {"deg": 1.0, "grad": 0.9, "rad": 180 / math.pi, "turn": 360.0}


def degrees(token):
    m = re.fullmatch(rf"({NUMBER})(deg|grad|rad|turn)", token)
    if not m:
        if token == "0":
            return 0.0
        raise ValueError(f"not an angle: {token}")
    return float(m.group(1)) * ANGLE_UNITS[m.group(2)]


def position(token):
    """(kind, value) as the reader's StopPosition: 0 pixels, 1 rem, 2 fraction."""
    if token.endswith("%"):
        return 2, float(token[:-1]) / 100
    if token.endswith("px"):
        return 0, float(token[:-2])
    if token.endswith("rem"):
        return 1, float(token[:-3])
    if token == "0":
        return 2, 0.0
    if re.fullmatch(rf"{NUMBER}(deg|grad|rad|turn)", token):
        return 2, degrees(token) / 360
    raise ValueError(f"unexpected stop position {token}")


SIDES = {"left": (0, -1), "right": (0, 1), "top": (1, -1), "bottom": (1, 1)}


def gradient_record(r):
    """Kind, angle in degrees (linear: 0 up; conic: the start), corner and
    centre, from the browser's serialisation."""
    name = r["name"]
    repeating = name.startswith("repeating-")
    base = name[len("repeating-"):] if repeating else name
    words = r["prelude"].split()
    space = ""
    if "in" in words:
        at = words.index("in")
        space = " ".join(words[at + 1:])
        words = words[:at]
    kind, angle, corner, centre, circle, extent = "Linear", 180.0, (0, 0), (0.5, 0.5), 0, "FarthestCorner"
    if base == "linear-gradient":
        if words and words[0] == "to":
            h = v = 0
            for w in words[1:]:
                axis, sign = SIDES[w]
                if axis == 0:
                    h = sign
                else:
                    v = sign
            if h and v:
                kind, corner = "LinearCorner", (h, v)
            else:
                angle = {(0, -1): 0.0, (1, 0): 90.0, (0, 1): 180.0, (-1, 0): 270.0}[(h, v)]
        elif words:
            angle = degrees(words[0])
    elif base == "radial-gradient":
        kind = "Radial"
        if "at" in words:
            at = words.index("at")
            centre = centre_of(words[at + 1:])
            words = words[:at]
        for w in words:
            if w == "circle":
                circle = 1
            elif w in ("closest-side", "closest-corner", "farthest-side", "farthest-corner"):
                extent = "".join(p.capitalize() for p in w.split("-"))
    elif base == "conic-gradient":
        kind, angle = "Conic", 0.0
        if "at" in words:
            at = words.index("at")
            centre = centre_of(words[at + 1:])
            words = words[:at]
        if words and words[0] == "from":
            angle = degrees(words[1])
    stops = []
    for s in r["stops"]:
        color, outside = packed(s["srgb"])
        if outside:
            raise ValueError(f"stop colour outside the gamut: {s['color']}")
        if not s["positions"]:
            stops.append((-1, 0.0, color))
        for p in s["positions"]:
            k, v = position(p)
            stops.append((k, v, color))
    return dict(kind=kind, angle=angle, corner=corner, centre=centre, circle=circle,
                extent=extent, repeating=int(repeating), space=space, stops=stops)


CENTRE_WORDS = {"left": (0, 0.0), "right": (0, 1.0), "top": (1, 0.0), "bottom": (1, 1.0),
                "center": (None, 0.5)}


def centre_of(words):
    """The browser serialises positions as two percentages or keywords."""
    x, y = 0.5, 0.5
    if len(words) == 2 and all(w.endswith("%") for w in words):
        return float(words[0][:-1]) / 100, float(words[1][:-1]) / 100
    for w in words:
        if w.endswith("%"):
            raise ValueError(f"mixed position {words}")
        axis, v = CENTRE_WORDS[w]
        if axis == 0:
            x = v
        elif axis == 1:
            y = v
    return x, y


def matrix_of(text):
    """The 16 entries of a computed transform, column-major as matrix3d()
    lists them."""
    if text == "none":
        return [1.0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]
    v = numbers(text[text.index("("):])
    if text.startswith("matrix3d("):
        assert len(v) == 16
        return v
    a, b, c, d, e, f = v
    return [a, b, 0, 0, c, d, 0, 0, 0, 0, 1, 0, e, f, 0, 1]


def cpp_string(text):
    return json.dumps(text)


def cpp_float(v):
    s = repr(float(v))
    return s + "f" if ("." in s or "e" in s) else s + ".0f"


def main():
    recorded, version = run_browser()
    banner = f"// Generated by record_chromium_expectations.py from {version}; do not edit.\n"

    lines = [banner, "// {text, computed value, packed sRGB, refused, outside the sRGB gamut}\n"]
    for c in recorded["colors"]:
        if c["computed"] is None:
            lines.append(f"{{{cpp_string(c['text'])}, \"\", 0x00000000u, true, false}},\n")
            continue
        color, outside = packed(c["srgb"])
        lines.append(f"{{{cpp_string(c['text'])}, {cpp_string(c['computed'])}, 0x{color:08X}u, false, "
                     f"{'true' if outside else 'false'}}},\n")
    with open(os.path.join(HERE, "chromium_colors.inc"), "w") as f:
        f.writelines(lines)

    lines = [banner, "// {text, computed value, kind, angle (deg), corner x, corner y, centre x, centre y,\n"
                     "//  circle, extent, repeating, interpolation, {{position kind, position, colour}...}, refused}\n"]
    for g in recorded["gradients"]:
        if g["result"] is None:
            lines.append(f"{{{cpp_string(g['text'])}, \"\", GradientKind::Linear, 0.0f, 0, 0, 0.0f, 0.0f, "
                         f"0, RadialExtent::FarthestCorner, 0, \"\", {{}}, true}},\n")
            continue
        r = gradient_record(g["result"])
        stops = ", ".join(f"{{{k}, {cpp_float(v)}, 0x{c:08X}u}}" for k, v, c in r["stops"])
        lines.append(
            f"{{{cpp_string(g['text'])}, {cpp_string(g['result']['computed'])}, GradientKind::{r['kind']}, "
            f"{cpp_float(r['angle'])}, {r['corner'][0]}, {r['corner'][1]}, {cpp_float(r['centre'][0])}, "
            f"{cpp_float(r['centre'][1])}, {r['circle']}, RadialExtent::{r['extent']}, {r['repeating']}, "
            f"{cpp_string(r['space'])}, {{{stops}}}, false}},\n")
    with open(os.path.join(HERE, "chromium_gradients.inc"), "w") as f:
        f.writelines(lines)

    lines = [banner, "// {text, computed value, {16 entries, column-major}}; the box is 200 x 100 px.\n"]
    for t in recorded["transforms"]:
        if t["computed"] is None:
            sys.exit(f"the browser refused transform {t['text']}")
        m = matrix_of(t["computed"])
        lines.append(f"{{{cpp_string(t['text'])}, {cpp_string(t['computed'])}, "
                     f"{{{', '.join(repr(float(x)) for x in m)}}}}},\n")
    os.makedirs(STYLE_TESTDATA, exist_ok=True)
    with open(os.path.join(STYLE_TESTDATA, "chromium_transforms.inc"), "w") as f:
        f.writelines(lines)
    print(f"recorded {len(recorded['colors'])} colours, {len(recorded['gradients'])} gradients, "
          f"{len(recorded['transforms'])} transforms from {version}")


if __name__ == "__main__":
    main()
