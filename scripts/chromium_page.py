# Loads one page in Debian's headless Chromium and answers the text of its
# <pre id=out> once the page has run, for the scripts that record what
# Chromium does as a test's expectation. The page is a local file, the
# profile a new empty folder, and the flags keep Chromium off the network;
# the sandbox is turned off only when running as root, where Chromium will
# not start with it.
import html, os, pathlib, re, subprocess, tempfile

FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync"]


def fixture_literal(path):
    """The text of a fixture file as a script string literal that cannot end the page's script element."""
    return repr(pathlib.Path(path).read_text()).replace("</", "<\\/")


def pre_text(page, extra_flags=()):
    flags = FLAGS + list(extra_flags) + (["--no-sandbox"] if os.geteuid() == 0 else [])
    with tempfile.TemporaryDirectory() as work:
        path = pathlib.Path(work) / "page.html"
        path.write_text(page)
        dom = subprocess.run(["chromium", *flags, f"--user-data-dir={work}/profile", "--dump-dom", path.as_uri()],
                             check=True, capture_output=True, timeout=120, text=True).stdout
    return html.unescape(re.search(r"<pre id=\"out\">(.*?)</pre>", dom, re.S).group(1))
