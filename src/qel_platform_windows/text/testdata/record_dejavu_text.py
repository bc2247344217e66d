#!/usr/bin/python3
# Records, once, how Debian's headless Chromium lays out text in DejaVu
# Sans at 16 px into dejavu_text_chromium.txt beside this script: the width
# of single-line spans, the min-content width of short texts, and where a
# paragraph's lines start at three widths (UTF-16 offsets). CI never runs
# this; the text tests compare their own figures with the recorded ones.
import json, pathlib, re, subprocess, tempfile

here = pathlib.Path(__file__).parent
spans = ["Hello, world", "The quick brown fox jumps", "Ag", "0123456789", "iiiiiiiiii", "WWWWW",
         "A line of ordinary text."]
min_contents = ["ab abcd", "extraordinary words here", "well-known facts", "a b c"]
paragraph = ("Text wraps at spaces: a paragraph of several ordinary words breaks into lines "
             "that each fit the width they are given.")
widths = [100, 160, 240]
style = "font-family:'DejaVu Sans';font-size:16px;line-height:normal;white-space:normal;margin:0;padding:0"
body = "".join(f'<div><span class="s" style="{style};white-space:pre">{t}</span></div>' for t in spans)
body += "".join(f'<div class="m" style="{style};width:min-content">{t}</div>' for t in min_contents)
body += "".join(f'<div class="p" style="{style};width:{w}px">{paragraph}</div>' for w in widths)
script = """<script>
const out = {spans: [], min: [], lines: []};
for (const s of document.querySelectorAll('.s')) out.spans.push(s.getBoundingClientRect().width);
for (const m of document.querySelectorAll('.m')) out.min.push(m.getBoundingClientRect().width);
for (const p of document.querySelectorAll('.p')) {
  const node = p.firstChild, starts = [0];
  let top = null;
  for (let i = 0; i < node.length; i++) {
    // A space that ends a line hangs; the next line starts at a word.
    if (node.data[i] === ' ') continue;
    const r = document.createRange();
    r.setStart(node, i);
    r.setEnd(node, i + 1);
    const rects = r.getClientRects();
    if (!rects.length) continue;
    const t = rects[rects.length - 1].top;
    if (top !== null && t > top + 1) starts.push(i);
    top = t;
  }
  out.lines.push(starts);
}
document.body.setAttribute('data-out', JSON.stringify(out));
</script>"""
with tempfile.TemporaryDirectory() as work:
    page = pathlib.Path(work) / "text.html"
    page.write_text(f"<!doctype html><html><body style='margin:0'>{body}{script}</body></html>")
    dom = subprocess.run(["chromium", "--headless", "--disable-gpu", "--no-sandbox", "--no-first-run",
                          f"--user-data-dir={work}/profile", "--dump-dom", page.as_uri()],
                         check=True, capture_output=True, text=True, timeout=120).stdout
raw = re.search(r'data-out="([^"]*)"', dom).group(1).replace("&quot;", '"').replace("&amp;", "&")
out = json.loads(raw)
lines = ["# DejaVu Sans at 16 px, as Debian's headless Chromium lays it out",
         "# span | text | width; min | text | min-content width; paragraph | text;",
         "# lines | box width | where the paragraph's lines start (UTF-16 offsets)",
         f"paragraph | {paragraph}"]
for text, w in zip(spans, out["spans"]):
    lines.append(f"span | {text} | {w:.4f}")
for text, w in zip(min_contents, out["min"]):
    lines.append(f"min | {text} | {w:.4f}")
for width, starts in zip(widths, out["lines"]):
    lines.append(f"lines | {width} | {' '.join(map(str, starts))}")
(here / "dejavu_text_chromium.txt").write_text("\n".join(lines) + "\n")
print(len(lines), "lines")
