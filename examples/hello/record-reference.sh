#!/usr/bin/env bash
# Records, once, what headless Chromium gives the hello page's HTML twin
# (hello.html) in the app's 640 x 400 window: the border boxes of the
# container, the title, the button and its label, and the boxes of the two
# texts themselves, into reference.json; and the page as reference.png.
# CI never runs this; the end-to-end test reads the recorded files.
set -euo pipefail
cd "$(dirname "$0")"

if ! command -v chromium >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq chromium
fi

read -r -d '' PROBE <<'JS' || true
<script>
(() => {
  const box = (r) => [r.left, r.top, r.width, r.height];
  const textBox = (id) => {
    const range = document.createRange();
    range.selectNodeContents(document.getElementById(id));
    return box(range.getBoundingClientRect());
  };
  const boxes = {};
  for (const id of ["root", "title", "button", "label"])
    boxes[id] = box(document.getElementById(id).getBoundingClientRect());
  boxes["title-text"] = textBox("title");
  boxes["label-text"] = textBox("label");
  const pre = document.createElement("pre");
  pre.id = "recorded-boxes";
  pre.style.display = "none";
  pre.textContent = JSON.stringify({viewport: [innerWidth, innerHeight], boxes});
  document.body.appendChild(pre);
})();
</script>
JS

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - hello.html "$work/page.html" "$PROBE" <<'PY'
import sys
src, dst, probe = sys.argv[1], sys.argv[2], sys.argv[3]
html = open(src, encoding="utf-8").read()
at = html.rfind("</body>")
open(dst, "w", encoding="utf-8").write(html[:at] + probe + "\n" + html[at:])
PY

flags=(--headless --disable-gpu --no-sandbox --disable-background-networking
       --disable-component-update --disable-sync --no-first-run --hide-scrollbars
       --force-device-scale-factor=1)
# Headless windows keep room for a toolbar; the probe reports the viewport it
# got and a mismatch stops the recording.
WINDOW_HEIGHT=${WINDOW_HEIGHT:-543}
chromium "${flags[@]}" --window-size=640,"$WINDOW_HEIGHT" --user-data-dir="$work/p1" \
  --dump-dom "file://$work/page.html" >"$work/page.dom" 2>/dev/null
chromium "${flags[@]}" --window-size=640,400 --user-data-dir="$work/p2" \
  --screenshot="$PWD/reference.png" "file://$PWD/hello.html" >/dev/null 2>&1
python3 - "$work/page.dom" reference.json <<'PY'
import json, re, sys
dom = open(sys.argv[1], encoding="utf-8").read()
m = re.search(r'<pre id="recorded-boxes"[^>]*>(.*?)</pre>', dom, re.S)
if not m:
    sys.exit("no recorded boxes")
recorded = json.loads(m.group(1))
if recorded["viewport"] != [640, 400]:
    sys.exit(f"viewport {recorded['viewport']} is not 640 x 400: adjust WINDOW_HEIGHT")
with open(sys.argv[2], "w") as f:
    json.dump(recorded["boxes"], f, indent=1, sort_keys=True)
    f.write("\n")
PY
echo "recorded reference.json and reference.png"
