#!/usr/bin/python3
# Records, once, what Debian's headless Chromium logs for a fixture folder:
# the folder's fixture.js is one async function of a log function (as the
# runtime's tests call it); its lines go to expected.txt beside it. The
# page is a local file and the fixture touches no network. CI never runs
# this; the tests run the same fixture on the runtime's classes and compare.
#
# usage: record_chromium.py FOLDER
import html, os, pathlib, re, subprocess, sys, tempfile

flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--virtual-time-budget=10000"]
if os.geteuid() == 0:
    flags.append("--no-sandbox")
here = pathlib.Path(sys.argv[1])
fixture = (here / "fixture.js").read_text()
page = ("<!doctype html><html><body><pre id=out></pre><script>"
        "const lines = [];"
        "const shown = (end) => { document.getElementById('out').textContent = lines.join('\\n') + end; };"
        "eval(%s)((...parts) => lines.push(parts.map(String).join(' ')))"
        ".then(() => shown('\\nfinished'), (e) => shown('\\nfailed ' + e));"
        "</script></body></html>") % repr(fixture).replace("</", "<\\/")
with tempfile.TemporaryDirectory() as work:
    path = pathlib.Path(work) / "page.html"
    path.write_text(page)
    dom = subprocess.run(["chromium", *flags, f"--user-data-dir={work}/profile", "--dump-dom", path.as_uri()],
                         check=True, capture_output=True, timeout=120, text=True).stdout
    text = html.unescape(re.search(r"<pre id=\"out\">(.*?)</pre>", dom, re.S).group(1))
    if not text.endswith("\nfinished"):
        sys.exit("the fixture did not finish: " + text[-300:])
    (here / "expected.txt").write_text(text[: -len("\nfinished")] + "\n")
