#!/usr/bin/python3
# Decodes the BMP files that the clipboard's image read made of the CF_DIB
# fixtures in this folder with python3-pil and writes what it read to
# pil_decode.txt, which the clipboard tests compare against. Run once after
# the files change (CI only reads the record).
import pathlib

from PIL import Image

HERE = pathlib.Path(__file__).resolve().parent
FILES = ["dib_24_bottom_up.bmp", "dib_32_bitfields.bmp", "dib_8_palette_top_down.bmp"]


def describe(name):
    with Image.open(HERE / name) as image:
        image.load()
        rgb = image.convert("RGB")
        channels = (",".join(map(str, pixel)) for pixel in rgb.getdata())
        return f"{name} {rgb.width} {rgb.height} {' '.join(channels)}"


header = f"# python3-pil {Image.__version__}: file, width, height, then each pixel as RGB, row by row from the top"
(HERE / "pil_decode.txt").write_text("\n".join([header] + [describe(n) for n in FILES]) + "\n")
