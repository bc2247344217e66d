#!/usr/bin/python3
# Records, once, what Debian's headless Chromium draws for the canvas scenes
# in scenes.json: each scene becomes a page whose script makes the same 2D
# context calls on a canvas of the scene's size, and the canvas's own PNG
# (toDataURL, printed into the page and read back with --dump-dom) is
# written as <name>.png beside this script. CI never runs this; the replay
# test draws the same scenes and compares its pixels with these files.
import base64, json, pathlib, re, subprocess, sys, tempfile

here = pathlib.Path(__file__).parent
spec = json.loads((here / "scenes.json").read_text())

def colour(rgba):
    r, g, b, a = (int(rgba[i:i + 2], 16) for i in (1, 3, 5, 7))
    return f"'rgba({r}, {g}, {b}, {a / 255:.4f})'"

def stops(gradient, pairs):
    return "".join(f"{gradient}.addColorStop({o}, {colour(c)});" for o, c in pairs)

def call(op):
    name, args = op[0], op[1:]
    if name in ("fillStyle", "strokeStyle", "shadowColor"):
        return f"c.{name} = {colour(args[0])};"
    if name in ("lineWidth", "shadowBlur"):
        return f"c.{name} = {args[0]};"
    if name == "shadowOffset":
        return f"c.shadowOffsetX = {args[0]}; c.shadowOffsetY = {args[1]};"
    if name == "globalCompositeOperation":
        return f"c.globalCompositeOperation = '{args[0]}';"
    if name == "linearGradient":
        return f"{{const g = c.createLinearGradient({', '.join(map(str, args[:4]))});{stops('g', args[4])}c.fillStyle = g;}}"
    if name == "radialGradient":
        return f"{{const g = c.createRadialGradient({', '.join(map(str, args[:6]))});{stops('g', args[6])}c.fillStyle = g;}}"
    if name == "conicGradient":
        return f"{{const g = c.createConicGradient({', '.join(map(str, args[:3]))});{stops('g', args[3])}c.fillStyle = g;}}"
    if name == "arc":
        return f"c.arc({', '.join(map(str, args[:5]))}, {'true' if args[5] else 'false'});"
    if name == "roundRect":
        return f"c.roundRect({', '.join(map(str, args[:4]))}, {json.dumps(args[4])});"
    return f"c.{name}({', '.join(map(str, args))});"

def page(scene):
    w, h = scene["size"]
    body = "".join(call(op) for op in scene["ops"])
    return ("<!doctype html><html><body><canvas id=k width=%d height=%d></canvas><pre id=out></pre><script>"
            "const c = document.getElementById('k').getContext('2d');%s"
            "document.getElementById('out').textContent = document.getElementById('k').toDataURL();"
            "</script></body></html>") % (w, h, body)

flags = ["--headless", "--disable-gpu", "--no-sandbox", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--no-first-run", "--force-device-scale-factor=1"]
with tempfile.TemporaryDirectory() as work:
    for scene in spec["scenes"]:
        html = pathlib.Path(work) / f"{scene['name']}.html"
        html.write_text(page(scene))
        dom = subprocess.run(["chromium", *flags, f"--user-data-dir={work}/profile", "--dump-dom", html.as_uri()],
                             check=True, capture_output=True, timeout=120, text=True).stdout
        data = re.search(r"data:image/png;base64,([A-Za-z0-9+/=]+)", dom).group(1)
        out = here / f"{scene['name']}.png"
        out.write_bytes(base64.b64decode(data))
        print(out.name, file=sys.stderr)
