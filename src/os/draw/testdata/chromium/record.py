#!/usr/bin/python3
# Records, once, what Debian's headless Chromium draws for the CSS twins of
# the drawing tests' blend pairs and gradients, as reference.png beside
# this script. The page is one sheet (its layout is the same table the test
# draws): a row of the blend modes CSS has (mix-blend-mode), each a
# yellow-to-cyan gradient (top to bottom) over a red-to-blue one (left to
# right) in an isolated 32 x 32 tile; a gradient across a transparent stop;
# a gradient clamped beyond its ends and one repeating; and three SVG
# radial gradients with a focal point, spread by pad, repeat and reflect.
# Headless windows keep room for a toolbar, so the page is shot in a
# larger window and the sheet cut out of its corner with ImageMagick. CI never runs this;
# the test draws the same sheet and compares.
import pathlib, subprocess, sys, tempfile

here = pathlib.Path(__file__).parent
WIDTH, HEIGHT = 480, 168
BLENDS = ["multiply", "screen", "overlay", "darken", "lighten", "color-dodge", "color-burn", "hard-light",
          "soft-light", "difference", "exclusion", "hue", "saturation", "color", "luminosity"]

def tiles():
    out = []
    for i, mode in enumerate(BLENDS):
        out.append(f'<div style="left:{32 * i}px;top:0;width:32px;height:32px;isolation:isolate;'
                   f'background:linear-gradient(to right,#f00,#00f)">'
                   f'<div style="left:0;top:0;width:32px;height:32px;mix-blend-mode:{mode};'
                   f'background:linear-gradient(to bottom,#ff0,#0ff)"></div></div>')
    return "".join(out)

def radial(x, spread):
    return (f'<svg style="position:absolute;left:{x}px;top:92px" width="150" height="76">'
            f'<radialGradient id="g{spread}" gradientUnits="userSpaceOnUse" cx="75" cy="38" r="30" fx="60" '
            f'fy="30" spreadMethod="{spread}"><stop offset="0" stop-color="#ff0"/>'
            f'<stop offset="1" stop-color="#f00"/></radialGradient>'
            f'<rect width="150" height="76" fill="url(#g{spread})"/></svg>')

def page():
    rows = ('<div style="left:0;top:40px;width:480px;height:16px;'
            'background:linear-gradient(to right,#f00,transparent,#00f)"></div>'
            '<div style="left:0;top:60px;width:480px;height:12px;'
            'background:linear-gradient(to right,#ff8000 40px,#0080ff 60px)"></div>'
            '<div style="left:0;top:76px;width:480px;height:12px;'
            'background:repeating-linear-gradient(to right,#ff8000 0px,#0080ff 20px)"></div>')
    radials = radial(0, "pad") + radial(160, "repeat") + radial(320, "reflect")
    return ("<!doctype html><html><head><style>"
            f"html,body{{margin:0;background:#fff;width:{WIDTH}px;height:{HEIGHT}px;overflow:hidden}}"
            "div{position:absolute}</style></head>"
            f"<body>{tiles()}{rows}{radials}</body></html>")

flags = ["--headless", "--disable-gpu", "--no-sandbox", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--no-first-run", "--hide-scrollbars",
         "--force-device-scale-factor=1", "--window-size=600,600"]
with tempfile.TemporaryDirectory() as work:
    html = pathlib.Path(work) / "sheet.html"
    html.write_text(page())
    shot = pathlib.Path(work) / "shot.png"
    subprocess.run(["chromium", *flags, f"--user-data-dir={work}/profile", f"--screenshot={shot}", html.as_uri()],
                   check=True, capture_output=True, timeout=120)
    # The sheet out of the window's corner, as 8-bit RGB (ImageMagick).
    subprocess.run(["convert", str(shot), "-crop", f"{WIDTH}x{HEIGHT}+0+0", "+repage", "-alpha", "off",
                    "-define", "png:color-type=2", str(here / "reference.png")], check=True)
    print("reference.png", file=sys.stderr)
