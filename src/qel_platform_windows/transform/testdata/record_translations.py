#!/usr/bin/python3
# Records, once, the transform matrices Debian's headless Chromium computes
# for translations given in percentages of a 200 x 80 box
# (getComputedStyle's `transform`, a matrix() text) into
# translations_chromium.txt beside this script: one line per transform, the
# transform text, then the matrix's six numbers. CI never runs this; the
# transform matrix test compares its own matrices with the recorded ones.
import pathlib, re, subprocess, tempfile

here = pathlib.Path(__file__).parent
transforms = [
    "translate(50%, 25%)",
    "translateX(50%) translateY(25%)",
    "translate(50%)",
    "translateY(-25%)",
    "translate(10px, 25%)",
    "translateX(-100%) translateY(100%)",
    "translate(12.5%, 0.5%)",
]
divs = "".join(f'<div style="width:200px;height:80px;transform:{t}"></div>' for t in transforms)
script = """<script>
document.body.setAttribute('data-out', [...document.querySelectorAll('div')]
  .map(d => getComputedStyle(d).transform).join(';'));
</script>"""
with tempfile.TemporaryDirectory() as work:
    page = pathlib.Path(work) / "translations.html"
    page.write_text(f"<!doctype html><html><body>{divs}{script}</body></html>")
    dom = subprocess.run(["chromium", "--headless", "--disable-gpu", "--no-sandbox", "--no-first-run",
                          f"--user-data-dir={work}/profile", "--dump-dom", page.as_uri()],
                         check=True, capture_output=True, text=True, timeout=120).stdout
out = re.search(r'data-out="([^"]*)"', dom).group(1).split(";")
assert len(out) == len(transforms)
lines = ["# transform | a b c d e f (Chromium's computed matrix of a 200 x 80 box)"]
for text, matrix in zip(transforms, out):
    numbers = re.findall(r"-?[\d.]+(?:e-?\d+)?", matrix)
    assert matrix.startswith("matrix(") and len(numbers) == 6, matrix
    lines.append(f"{text} | {' '.join(numbers)}")
(here / "translations_chromium.txt").write_text("\n".join(lines) + "\n")
print(len(transforms), "transforms")
