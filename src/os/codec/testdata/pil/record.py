#!/usr/bin/python3
# Records, once, what Debian's python3-pil decodes from images it writes
# itself: a PNG with alpha, a JPEG, a lossless and a lossy WebP, and an
# animated GIF with a disposal sequence. The images and reference.json (the
# decoded RGBA pixels in hex, every GIF frame composed) are committed; the
# codec test decodes the same files and compares. CI never runs this.
import json, pathlib
from PIL import Image, ImageSequence

here = pathlib.Path(__file__).parent
W, H = 12, 8

def pattern(alpha):
    img = Image.new("RGBA", (W, H))
    for y in range(H):
        for x in range(W):
            img.putpixel((x, y), (x * 20 % 256, y * 30 % 256, (x * y * 7) % 256, 255 - (x + y) * 10 if alpha else 255))
    return img

pattern(True).save(here / "pattern.png")
pattern(False).convert("RGB").save(here / "photo.jpg", quality=90)
pattern(True).save(here / "lossless.webp", lossless=True)
pattern(False).save(here / "lossy.webp", quality=80)

# 4 x 1 GIF, palette red, green, blue, white; frames kept (disposal 1) or
# restored to what was before them (disposal 3).
palette = [255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255] + [0] * (256 * 3 - 12)
frames = []
for pixels in ([0, 1, 2, 3], [1, 1, 1, 1], [2, 0, 0, 0]):
    f = Image.new("P", (4, 1))
    f.putpalette(palette)
    f.putdata(pixels)
    frames.append(f)
frames[0].save(here / "anim.gif", save_all=True, append_images=frames[1:], duration=[50, 70, 90],
               disposal=[1, 3, 1], loop=0, optimize=False)

def rgba_hex(img):
    return img.convert("RGBA").tobytes().hex()

reference = {name: rgba_hex(Image.open(here / name)) for name in
             ["pattern.png", "photo.jpg", "lossless.webp", "lossy.webp"]}
reference["anim.gif"] = [rgba_hex(frame) for frame in ImageSequence.Iterator(Image.open(here / "anim.gif"))]
(here / "reference.json").write_text(json.dumps(reference, indent=1, sort_keys=True) + "\n")
