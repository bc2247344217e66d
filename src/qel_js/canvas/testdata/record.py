#!/usr/bin/python3
# Records, once, what Debian's headless Chromium answers for the fixture.js
# of each folder named on the command line (state_defaults, hit_tests): the
# fixture runs with a fresh 2D context in `c` and its last expression is
# written to expected.txt beside it. CI never runs this; the recording
# tests run the same fixtures on the runtime's context and compare.
#
# usage: record.py FOLDER...
import pathlib, sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[4] / "scripts"))
from chromium_page import fixture_literal, pre_text

for name in sys.argv[1:]:
    here = pathlib.Path(__file__).parent / name
    page = ("<!doctype html><html><body><canvas id=k width=200 height=200></canvas><pre id=out></pre><script>"
            "const c = document.getElementById('k').getContext('2d');"
            "document.getElementById('out').textContent = eval(%s);"
            "</script></body></html>") % fixture_literal(here / "fixture.js")
    (here / "expected.txt").write_text(pre_text(page) + "\n")
