#!/usr/bin/env bash
# Runs a probe script in a page under headless Chromium and writes what it
# recorded: the probe (a <script> element, read from standard input) is
# put before the page's </body>, the page is loaded, and the JSON text of
# the element <pre id="recorded"> that the probe appended is written to
# OUT. Further arguments go to Chromium (a window size, say). Installs the
# `chromium` package when it is missing. The fixture recorders call it;
# CI never does.
#
# usage: browser-probe.sh PAGE.html OUT.json [CHROMIUM-FLAG...] <probe
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 PAGE.html OUT.json [CHROMIUM-FLAG...] <probe" >&2; exit 2; }
page=$1
out=$2
shift 2

if ! command -v chromium >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq chromium
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/probe.html"
python3 - "$page" "$work/page.html" "$work/probe.html" <<'PY'
import sys
src, dst, probe = sys.argv[1], sys.argv[2], open(sys.argv[3], encoding="utf-8").read()
html = open(src, encoding="utf-8").read()
at = html.rfind("</body>")
if at < 0:
    sys.exit(f"{src}: no </body>")
open(dst, "w", encoding="utf-8").write(html[:at] + probe + "\n" + html[at:])
PY
chromium --headless --disable-gpu --no-sandbox --disable-background-networking \
  --disable-component-update --disable-sync --no-first-run --hide-scrollbars \
  "$@" --user-data-dir="$work/profile" --dump-dom "file://$work/page.html" \
  >"$work/page.dom" 2>/dev/null
python3 - "$work/page.dom" "$out" <<'PY'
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
