#!/usr/bin/python3
# Records, once, what Debian's headless Chromium answers for the fixture.js
# of each folder named on the command line (state_defaults, hit_tests): the
# fixture runs with a fresh 2D context in `c` and its last expression is
# written to expected.txt beside it. CI never runs this; the recording
# tests run the same fixtures on the runtime's context and compare.
#
# usage: record.py FOLDER...
import html, pathlib, re, subprocess, sys, tempfile

flags = ["--headless", "--disable-gpu", "--no-sandbox", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--no-first-run"]
for name in sys.argv[1:]:
    here = pathlib.Path(__file__).parent / name
    fixture = (here / "fixture.js").read_text()
    page = ("<!doctype html><html><body><canvas id=k width=200 height=200></canvas><pre id=out></pre><script>"
            "const c = document.getElementById('k').getContext('2d');"
            "document.getElementById('out').textContent = eval(%s);"
            "</script></body></html>") % repr(fixture).replace("</", "<\\/")
    with tempfile.TemporaryDirectory() as work:
        path = pathlib.Path(work) / "page.html"
        path.write_text(page)
        dom = subprocess.run(["chromium", *flags, f"--user-data-dir={work}/profile", "--dump-dom", path.as_uri()],
                             check=True, capture_output=True, timeout=120, text=True).stdout
        text = re.search(r"<pre id=\"out\">(.*?)</pre>", dom, re.S).group(1)
        (here / "expected.txt").write_text(html.unescape(text) + "\n")
