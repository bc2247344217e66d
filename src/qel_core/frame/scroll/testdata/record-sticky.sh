#!/usr/bin/env bash
# Records where headless Chromium places the sticky elements of
# sticky-scroll.html at a few scroll offsets of their container, into
# sticky-scroll.expected.json beside it. CI never runs this; it only reads
# the result.
set -euo pipefail
cd "$(dirname "$0")"

if ! command -v chromium >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq chromium
fi

# Scrolls, measures after each scroll (reading the boxes forces the layout
# that places sticky elements), then appends the result where --dump-dom
# shows it.
read -r -d '' PROBE <<'JS' || true
<script>
(() => {
  const scroller = document.getElementById("scroller");
  const offsets = [0, 100, 360, 365, 400, 475, 480, 500, 600];
  const where = (id) => document.getElementById(id).getBoundingClientRect().top - scroller.getBoundingClientRect().top;
  const top = [], bottom = [];
  for (const offset of offsets) {
    scroller.scrollTop = offset;
    if (scroller.scrollTop !== offset) throw new Error("offset " + offset + " is out of range");
    top.push(where("top"));
    bottom.push(where("bottom"));
  }
  const pre = document.createElement("pre");
  pre.id = "recorded";
  pre.textContent = JSON.stringify({offsets, top, bottom});
  document.body.appendChild(pre);
})();
</script>
JS

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - sticky-scroll.html "$work/page.html" "$PROBE" <<'PY'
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
  --window-size=800,743 --user-data-dir="$work/profile" --dump-dom "file://$work/page.html" \
  >"$work/page.dom" 2>/dev/null
python3 - "$work/page.dom" sticky-scroll.expected.json <<'PY'
import json, re, sys
dom = open(sys.argv[1], encoding="utf-8").read()
m = re.search(r'<pre id="recorded">(.*?)</pre>', dom, re.S)
if not m:
    sys.exit(f"nothing recorded in {sys.argv[1]}")
recorded = json.loads(m.group(1))
with open(sys.argv[2], "w") as f:
    json.dump(recorded, f)
    f.write("\n")
PY
echo "recorded sticky-scroll"
