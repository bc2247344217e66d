#!/usr/bin/env bash
# Records, once, what headless Chromium gives an example's HTML twin
# (examples/NAME/NAME.html) in the app's window, at its manifest's default
# size: the border box of every element with an id, and for each such
# element that holds only text the box of that text ("<id>-text"), into
# reference.json beside it; and the page as reference.png.
# CI never runs this; the end-to-end tests read the recorded files.
#
# usage: record-reference.sh NAME
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 NAME" >&2; exit 2; }
cd "$(dirname "$0")/$1"
page=$1.html

if ! command -v chromium >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq chromium
fi

read -r -d '' PROBE <<'JS' || true
<script>
(() => {
  const box = (r) => [r.left, r.top, r.width, r.height];
  const boxes = {};
  for (const element of document.querySelectorAll("[id]")) {
    boxes[element.id] = box(element.getBoundingClientRect());
    if (element.childNodes.length && [...element.childNodes].every((n) => n.nodeType === Node.TEXT_NODE)) {
      const range = document.createRange();
      range.selectNodeContents(element);
      boxes[element.id + "-text"] = box(range.getBoundingClientRect());
    }
  }
  const pre = document.createElement("pre");
  pre.id = "recorded-boxes";
  pre.style.display = "none";
  pre.textContent = JSON.stringify({viewport: [innerWidth, innerHeight], boxes});
  document.body.appendChild(pre);
})();
</script>
JS

read -r width height < <(python3 -c '
import json
size = json.load(open("app.json"))["window"]["defaultSize"]
print(size["width"], size["height"])')

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The probed copy lives in the scratch folder; its base keeps the page's
# relative sources (images under assets/) pointing at the example's folder.
python3 - "$page" "$work/page.html" "$PROBE" "file://$PWD/" <<'PY'
import sys
src, dst, probe, base = sys.argv[1:5]
html = open(src, encoding="utf-8").read()
at = html.find("<body")
html = html[:at] + f'<head><base href="{base}"></head>\n' + html[at:]
at = html.rfind("</body>")
open(dst, "w", encoding="utf-8").write(html[:at] + probe + "\n" + html[at:])
PY

flags=(--headless --disable-gpu --disable-background-networking
       --disable-component-update --disable-sync --no-first-run --hide-scrollbars
       --force-device-scale-factor=1)
# Chromium's sandbox refuses to start as root.
if [ "$(id -u)" = 0 ]; then flags+=(--no-sandbox); fi
# Headless windows keep room for a toolbar when they dump the DOM (not when
# they take a screenshot); the probe reports the viewport it got and a
# mismatch stops the recording.
WINDOW_HEIGHT=${WINDOW_HEIGHT:-$((height + 143))}
chromium "${flags[@]}" --window-size="$width,$WINDOW_HEIGHT" --user-data-dir="$work/p1" \
  --dump-dom "file://$work/page.html" >"$work/page.dom" 2>/dev/null
chromium "${flags[@]}" --window-size="$width,$height" --user-data-dir="$work/p2" \
  --screenshot="$PWD/reference.png" "file://$PWD/$page" >/dev/null 2>&1
python3 - "$work/page.dom" reference.json "$width" "$height" <<'PY'
import json, re, sys
dom = open(sys.argv[1], encoding="utf-8").read()
m = re.search(r'<pre id="recorded-boxes"[^>]*>(.*?)</pre>', dom, re.S)
if not m:
    sys.exit("no recorded boxes")
recorded = json.loads(m.group(1))
want = [int(sys.argv[3]), int(sys.argv[4])]
if recorded["viewport"] != want:
    sys.exit(f"viewport {recorded['viewport']} is not {want[0]} x {want[1]}: adjust WINDOW_HEIGHT")
with open(sys.argv[2], "w") as f:
    json.dump(recorded["boxes"], f, indent=1, sort_keys=True)
    f.write("\n")
PY
echo "recorded $1/reference.json and $1/reference.png"
