#!/usr/bin/python3
# Records, once, what Debian's headless Chromium logs for a fixture folder:
# the folder's fixture.js is one async function of a log function (as the
# runtime's tests call it); its lines go to expected.txt beside it. The
# page is a local file and the fixture touches no network. CI never runs
# this; the tests run the same fixture on the runtime's classes and compare.
#
# usage: record_chromium.py FOLDER
import pathlib, sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[4] / "scripts"))
from chromium_page import fixture_literal, pre_text

here = pathlib.Path(sys.argv[1])
page = ("<!doctype html><html><body><pre id=out></pre><script>"
        "const lines = [];"
        "const shown = (end) => { document.getElementById('out').textContent = lines.join('\\n') + end; };"
        "eval(%s)((...parts) => lines.push(parts.map(String).join(' ')))"
        ".then(() => shown('\\nfinished'), (e) => shown('\\nfailed ' + e));"
        "</script></body></html>") % fixture_literal(here / "fixture.js")
text = pre_text(page, ["--virtual-time-budget=10000"])
if not text.endswith("\nfinished"):
    sys.exit("the fixture did not finish: " + text[-300:])
(here / "expected.txt").write_text(text[: -len("\nfinished")] + "\n")
