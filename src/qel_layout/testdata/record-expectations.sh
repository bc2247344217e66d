#!/usr/bin/env bash
# Records the border boxes that headless Chromium computes for each layout
# fixture in this folder into NAME.expected.json beside NAME.html: a JSON
# array of [x, y, width, height], document order of the divs, the root
# first, in the root's space. CI never runs this; it only reads the results.
#
# usage: record-expectations.sh [FIXTURE.html...]   (default: all fixtures)
set -euo pipefail
cd "$(dirname "$0")"

if ! command -v chromium >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq chromium
fi

# Measures after parsing, then appends the result where --dump-dom shows it.
read -r -d '' PROBE <<'JS' || true
<script>
(() => {
  const root = document.getElementById("root");
  const origin = root.getBoundingClientRect();
  const boxes = [root, ...root.querySelectorAll("div")].map((e) => {
    const r = e.getBoundingClientRect();
    return [r.left - origin.left, r.top - origin.top, r.width, r.height];
  });
  const pre = document.createElement("pre");
  pre.id = "recorded-boxes";
  pre.textContent = JSON.stringify({viewport: [innerWidth, innerHeight], boxes});
  document.body.appendChild(pre);
})();
</script>
JS

# The fixtures' viewport is 800 x 600. Headless windows keep room for a
# toolbar, so the window is made taller; the probe reports the viewport it
# got and a mismatch stops the recording.
WINDOW_HEIGHT=${WINDOW_HEIGHT:-743}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fixtures=("$@")
if [ ${#fixtures[@]} -eq 0 ]; then fixtures=(*.html); fi

for fixture in "${fixtures[@]}"; do
  name=$(basename "$fixture" .html)
  page="$work/$name.html"
  python3 - "$fixture" "$page" "$PROBE" <<'PY'
import sys
src, dst, probe = sys.argv[1], sys.argv[2], sys.argv[3]
html = open(src, encoding="utf-8").read()
at = html.rfind("</body>")
if at < 0:
    sys.exit(f"{src}: no </body>")
open(dst, "w", encoding="utf-8").write(html[:at] + probe + "\n" + html[at:])
PY
  profile=$(mktemp -d -p "$work")
  chromium --headless --disable-gpu --no-sandbox --disable-background-networking \
    --disable-component-update --disable-sync --no-first-run --hide-scrollbars \
    --window-size=800,"$WINDOW_HEIGHT" --user-data-dir="$profile" --dump-dom "file://$page" \
    >"$work/$name.dom" 2>/dev/null
  python3 - "$work/$name.dom" "$name.expected.json" <<'PY'
import json, re, sys
dom = open(sys.argv[1], encoding="utf-8").read()
m = re.search(r'<pre id="recorded-boxes">(.*?)</pre>', dom, re.S)
if not m:
    sys.exit(f"no recorded boxes in {sys.argv[1]}")
recorded = json.loads(m.group(1))
if recorded["viewport"] != [800, 600]:
    sys.exit(f"viewport {recorded['viewport']} is not 800 x 600: adjust WINDOW_HEIGHT")
boxes = recorded["boxes"]
with open(sys.argv[2], "w") as f:
    f.write("[" + ",\n ".join(json.dumps(b) for b in boxes) + "]\n")
PY
  echo "recorded $name"
done
