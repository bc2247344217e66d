#!/usr/bin/python3
# Records, once, what Debian's headless Chromium answers for fixture.js: the
# fixture's last expression (one line per rule) is written to expected.txt
# beside it. Every socket points at a closed loopback port, so nothing
# leaves the machine. CI never runs this; websocket_test.cpp runs the same
# fixture on the runtime's WebSocket class and compares.
#
# usage: record.py
import pathlib, sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[5] / "scripts"))
from chromium_page import fixture_literal, pre_text

here = pathlib.Path(__file__).parent
page = ("<!doctype html><html><body><pre id=out></pre><script>"
        "document.getElementById('out').textContent = eval(%s);"
        "</script></body></html>") % fixture_literal(here / "fixture.js")
(here / "expected.txt").write_text(pre_text(page) + "\n")
