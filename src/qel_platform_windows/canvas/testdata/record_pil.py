#!/usr/bin/python3
# Decodes the offscreen renders' files in this folder with python3-pil and
# writes what it read to pil_decode.txt, which the offscreen tests compare
# against. Run once after the files change (CI only reads the record).
import pathlib

from PIL import Image

HERE = pathlib.Path(__file__).resolve().parent
RENDERS = ["offscreen_8x4.png"]


def describe(name):
    with Image.open(HERE / name) as image:
        image.load()
        channels = (",".join(map(str, pixel)) for pixel in image.getdata())
        return f"{name} {image.mode} {image.width} {image.height} {' '.join(channels)}"


header = f"# python3-pil {Image.__version__}: file, mode, width, height, then each pixel's channels, row by row"
(HERE / "pil_decode.txt").write_text("\n".join([header] + [describe(n) for n in RENDERS]) + "\n")
