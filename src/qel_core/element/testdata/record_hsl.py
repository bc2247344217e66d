#!/usr/bin/python3
# Records, once, the colours Debian's headless Chromium computes for a table
# of hsl() colours (getComputedStyle's rgb()/rgba() text) into
# hsl_chromium.txt beside this script: one line per colour, the hue in
# degrees, saturation, lightness and alpha as given, then the browser's red,
# green, blue and alpha. CI never runs this; the element-style test compares
# the HSL conversion with the recorded values.
import pathlib, re, subprocess, tempfile

here = pathlib.Path(__file__).parent
colours = []
for h in (0, 30, 60, 90, 120, 150, 180, 210, 240, 270, 300, 330, 359, 45.5, 200.25):
    for s in (0, 25, 50, 100):
        for l in (0, 10, 33, 50, 67, 90, 100):
            colours.append((h, s, l, 1))
for a in (0, 0.25, 0.5, 0.8, 1):
    colours.append((120, 100, 50, a))
    colours.append((200, 60, 40, a))

divs = "".join(f'<div style="color:hsl({h} {s}% {l}% / {a})"></div>' for h, s, l, a in colours)
script = """<script>
document.body.setAttribute('data-out', [...document.querySelectorAll('div')]
  .map(d => getComputedStyle(d).color).join(';'));
</script>"""
with tempfile.TemporaryDirectory() as work:
    page = pathlib.Path(work) / "hsl.html"
    page.write_text(f"<!doctype html><html><body>{divs}{script}</body></html>")
    dom = subprocess.run(["chromium", "--headless", "--disable-gpu", "--no-sandbox", "--no-first-run",
                          f"--user-data-dir={work}/profile", "--dump-dom", page.as_uri()],
                         check=True, capture_output=True, text=True, timeout=120).stdout
out = re.search(r'data-out="([^"]*)"', dom).group(1).split(";")
assert len(out) == len(colours)
lines = ["# h s l a -> r g b a (Chromium's computed colour; a as 0-255, rounded)"]
for (h, s, l, a), text in zip(colours, out):
    parts = [float(p) for p in re.findall(r"[\d.]+", text)]
    r, g, b = (int(round(p)) for p in parts[:3])
    alpha = round(parts[3] * 255) if len(parts) > 3 else 255
    lines.append(f"{h} {s} {l} {a} {r} {g} {b} {alpha}")
(here / "hsl_chromium.txt").write_text("\n".join(lines) + "\n")
print(len(colours), "colours")
