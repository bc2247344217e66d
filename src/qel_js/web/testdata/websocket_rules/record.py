#!/usr/bin/python3
# Records, once, what Debian's headless Chromium answers for fixture.js: the
# fixture's last expression (one line per rule) is written to expected.txt
# beside it. Every socket points at a closed loopback port, so nothing
# leaves the machine. CI never runs this; websocket_test.cpp runs the same
# fixture on the runtime's WebSocket class and compares.
#
# usage: record.py
import html, pathlib, re, subprocess, tempfile

flags = ["--headless", "--disable-gpu", "--no-sandbox", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--no-first-run"]
here = pathlib.Path(__file__).parent
fixture = (here / "fixture.js").read_text()
page = ("<!doctype html><html><body><pre id=out></pre><script>"
        "document.getElementById('out').textContent = eval(%s);"
        "</script></body></html>") % repr(fixture).replace("</", "<\\/")
with tempfile.TemporaryDirectory() as work:
    path = pathlib.Path(work) / "page.html"
    path.write_text(page)
    dom = subprocess.run(["chromium", *flags, f"--user-data-dir={work}/profile", "--dump-dom", path.as_uri()],
                         check=True, capture_output=True, timeout=120, text=True).stdout
    text = re.search(r"<pre id=\"out\">(.*?)</pre>", dom, re.S).group(1)
    (here / "expected.txt").write_text(html.unescape(text) + "\n")
