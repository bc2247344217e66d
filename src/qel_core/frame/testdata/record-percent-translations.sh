#!/usr/bin/env bash
# Records the computed transform that headless Chromium gives each box of
# percent-translations.html (a translation by fractions of the box's own
# size) into percent-translations.expected.json beside it: per box its
# size, its transform text and the translation in pixels (the last two
# entries of its matrix). CI never runs this; it only reads the result.
set -euo pipefail
cd "$(dirname "$0")"

../../../../scripts/browser-probe.sh percent-translations.html percent-translations.expected.json <<'JS'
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
echo "recorded percent-translations"
