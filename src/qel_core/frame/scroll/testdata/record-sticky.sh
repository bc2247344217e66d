#!/usr/bin/env bash
# Records where headless Chromium places the sticky elements of
# sticky-scroll.html at a few scroll offsets of their container, into
# sticky-scroll.expected.json beside it. CI never runs this; it only reads
# the result.
set -euo pipefail
cd "$(dirname "$0")"

# Scrolls, measures after each scroll (reading the boxes forces the layout
# that places sticky elements), then appends the result where --dump-dom
# shows it.
../../../../../scripts/browser-probe.sh sticky-scroll.html sticky-scroll.expected.json --window-size=800,743 <<'JS'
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
echo "recorded sticky-scroll"
