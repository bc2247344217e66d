#!/usr/bin/python3
# Records, once, what Debian's headless Chromium answers for fixture.js: the
# fixture runs with a fresh 2D context in `c` and its last expression (the
# hit tests of a table of drawings and points) is written to expected.txt
# beside this script. CI never runs this; the recording test runs the same
# fixture on the runtime's context and compares.
import html, pathlib, re, subprocess, tempfile

here = pathlib.Path(__file__).parent
fixture = (here / "fixture.js").read_text()
page = ("<!doctype html><html><body><canvas id=k width=200 height=200></canvas><pre id=out></pre><script>"
        "const c = document.getElementById('k').getContext('2d');"
        "document.getElementById('out').textContent = eval(%s);"
        "</script></body></html>") % repr(fixture).replace("</", "<\\/")
flags = ["--headless", "--disable-gpu", "--no-sandbox", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--no-first-run"]
with tempfile.TemporaryDirectory() as work:
    path = pathlib.Path(work) / "page.html"
    path.write_text(page)
    dom = subprocess.run(["chromium", *flags, f"--user-data-dir={work}/profile", "--dump-dom", path.as_uri()],
                         check=True, capture_output=True, timeout=120, text=True).stdout
    text = re.search(r"<pre id=\"out\">(.*?)</pre>", dom, re.S).group(1)
    (here / "expected.txt").write_text(html.unescape(text) + "\n")
