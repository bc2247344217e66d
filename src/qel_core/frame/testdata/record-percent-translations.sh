#!/usr/bin/env bash
# Records the computed transform that headless Chromium gives each box of
# percent-translations.html (a translation by fractions of the box's own
# size) into percent-translations.expected.json beside it: per box its
# size, its transform text and the translation in pixels. CI never runs
# this; it only reads the result.
set -euo pipefail
cd "$(dirname "$0")"

if ! command -v chromium >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq chromium
fi

read -r -d '' PROBE <<'JS' || true
<script>
(() => {
  const boxes = [];
  for (const box of document.querySelectorAll(".box")) {
    const m = /^matrix\(([^)]*)\)$/.exec(getComputedStyle(box).transform);
    if (!m) throw new Error("not a 2-D matrix: " + getComputedStyle(box).transform);
    const v = m[1].split(",").map(Number);
    boxes.push({width: box.offsetWidth, height: box.offsetHeight, transform: box.style.transform,
                x: v[4], y: v[5]});
  }
  const pre = document.createElement("pre");
  pre.id = "recorded";
  pre.textContent = JSON.stringify({boxes});
  document.body.appendChild(pre);
})();
</script>
JS

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - percent-translations.html "$work/page.html" "$PROBE" <<'PY'
import sys
src, dst, probe = sys.argv[1], sys.argv[2], sys.argv[3]
html = open(src, encoding="utf-8").read()
at = html.rfind("</body>")
if at < 0:
    sys.exit(f"{src}: no </body>")
open(dst, "w", encoding="utf-8").write(html[:at] + probe + "\n" + html[at:])
PY
chromium --headless --disable-gpu --no-sandbox --disable-background-networking \
  --disable-component-update --disable-sync --no-first-run --hide-scrollbars \
  --user-data-dir="$work/profile" --dump-dom "file://$work/page.html" \
  >"$work/page.dom" 2>/dev/null
python3 - "$work/page.dom" percent-translations.expected.json <<'PY'
import json, re, sys
dom = open(sys.argv[1], encoding="utf-8").read()
m = re.search(r'<pre id="recorded">(.*?)</pre>', dom, re.S)
if not m:
    sys.exit(f"nothing recorded in {sys.argv[1]}")
recorded = json.loads(m.group(1))
with open(sys.argv[2], "w") as f:
    json.dump(recorded, f, indent=1)
    f.write("\n")
PY
echo "recorded percent-translations"
