#!/usr/bin/python3
# Records, once, what Debian's headless Chromium draws for the scenes in
# scenes.json: each scene becomes a page of absolutely placed boxes (the
# same frames, colours, borders, radii, outlines, opacity, clips, hidden
# backfaces and transform steps the render test gives its views) and its
# screenshot is written as <name>.png beside this script. Headless windows
# are at least 500 pixels wide and keep room for a toolbar, so the page is
# shot in a larger window and the scene's corner cut out. CI never runs
# this; the render test draws the same scenes and compares its pixels with
# these files.
import json, pathlib, struct, subprocess, sys, tempfile, zlib

here = pathlib.Path(__file__).parent
spec = json.loads((here / "scenes.json").read_text())
width, height = spec["size"]

CSS_STEP = {
    "translateX": "translateX({}px)", "translateY": "translateY({}px)", "scale": "scale({})",
    "rotate": "rotate({}deg)", "rotateX": "rotateX({}deg)", "rotateY": "rotateY({}deg)",
    "skewX": "skewX({}deg)", "perspective": "perspective({}px)",
}

def colour(rgba):
    r, g, b, a = (int(rgba[i:i + 2], 16) for i in (1, 3, 5, 7))
    return f"rgba({r}, {g}, {b}, {a / 255:.4f})"

def side_widths(box):
    border = box.get("border")
    return border["widths"] if border else [0, 0, 0, 0]

def box_html(box, parent_border):
    x, y, w, h = box["frame"]
    # A child's frame is in its parent's border box; CSS places it in the
    # padding box, inside the border.
    style = [f"left:{x - parent_border[3]}px", f"top:{y - parent_border[0]}px", f"width:{w}px", f"height:{h}px"]
    if "background" in box:
        style.append(f"background:{colour(box['background'])}")
    if "border" in box:
        b = box["border"]
        colours = b["colors"] * 4 if len(b["colors"]) == 1 else b["colors"]
        style.append("border-style:" + b.get("style", "solid"))
        style.append("border-width:" + " ".join(f"{v}px" for v in b["widths"]))
        style.append("border-color:" + " ".join(colour(c) for c in colours))
    if "radii" in box:
        style.append("border-radius:" + " ".join(f"{v}px" for v in box["radii"]))
    if "outline" in box:
        o = box["outline"]
        style.append(f"outline:{o['width']}px solid {colour(o['color'])}")
        style.append(f"outline-offset:{o['offset']}px")
    if "shadows" in box:
        style.append("box-shadow:" + ", ".join(
            f"{'inset ' if sh.get('inset') else ''}{sh['x']}px {sh['y']}px {sh['blur']}px {sh['spread']}px "
            f"{colour(sh['color'])}" for sh in box["shadows"]))
    if "gradients" in box:
        style.append("background-image:" + ", ".join(box["gradients"]))
    if "filters" in box:
        def fn(f):
            if f[0] == "drop-shadow":
                return f"drop-shadow({f[1]}px {f[2]}px {f[3]}px {colour(f[4])})"
            return f"{f[0]}({f[1]}{'px' if f[0] == 'blur' else ''})"
        style.append("filter:" + " ".join(fn(f) for f in box["filters"]))
    if "blend" in box:
        style.append(f"mix-blend-mode:{box['blend']}")
    if "opacity" in box:
        style.append(f"opacity:{box['opacity']}")
    if box.get("clip"):
        style.append("overflow:hidden")
    if box.get("backface_hidden"):
        style.append("backface-visibility:hidden")
    if "transform" in box:
        style.append("transform:" + " ".join(CSS_STEP[k].format(v) for k, v in box["transform"]))
    inner = "".join(box_html(c, side_widths(box)) for c in box.get("children", []))
    return f'<div style="{";".join(style)}">{inner}</div>'

def crop_png(data, w, h):
    """The top-left w x h pixels of an 8-bit RGB or RGBA PNG, as RGB PNG."""
    pos, idat = 8, b""
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            full_w, full_h, depth, ctype = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and ctype in (2, 6), "8-bit RGB or RGBA expected"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    bpp = 3 if ctype == 2 else 4
    raw, stride, prev, out = zlib.decompress(idat), full_w * bpp, bytearray(full_w * bpp), b""
    for y in range(h):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        f, row = line[0], bytearray(line[1:])
        for i in range(stride):
            a = row[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1: row[i] = (row[i] + a) & 255
            elif f == 2: row[i] = (row[i] + b) & 255
            elif f == 3: row[i] = (row[i] + (a + b) // 2) & 255
            elif f == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = row
        rgb = bytes(v for x in range(w) for v in row[x * bpp:x * bpp + 3])
        out += b"\0" + rgb
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(out, 9)) + chunk(b"IEND", b""))

def page(scene):
    boxes = "".join(box_html(b, [0, 0, 0, 0]) for b in scene["boxes"])
    return ("<!doctype html><html><head><style>"
            f"html,body{{margin:0;background:#fff;width:{width}px;height:{height}px;overflow:hidden}}"
            "div{position:absolute;box-sizing:border-box}"
            f"</style></head><body>{boxes}</body></html>")

flags = ["--headless", "--disable-gpu", "--no-sandbox", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--no-first-run", "--hide-scrollbars",
         "--force-device-scale-factor=1", "--window-size=600,600"]
with tempfile.TemporaryDirectory() as work:
    # Scenes waiting for their reference are recorded too; once recorded,
    # they move from "to_record" to "scenes".
    for scene in spec["scenes"] + spec.get("to_record", []):
        html = pathlib.Path(work) / f"{scene['name']}.html"
        html.write_text(page(scene))
        shot = pathlib.Path(work) / "shot.png"
        subprocess.run(["chromium", *flags, f"--user-data-dir={work}/profile", f"--screenshot={shot}",
                        html.as_uri()], check=True, capture_output=True, timeout=120)
        out = here / f"{scene['name']}.png"
        out.write_bytes(crop_png(shot.read_bytes(), width, height))
        print(out.name, file=sys.stderr)
