#!/usr/bin/python3
# Decodes the encoder's files in this folder with python3-pil and writes what
# it read to pil_decode.txt, which the encoder's tests compare against. Run
# once after the files change (CI only reads the record).
import pathlib

from PIL import Image

HERE = pathlib.Path(__file__).resolve().parent
FILES = ["one_pixel.png", "four_pixels.png"]

lines = [f"# python3-pil {Image.__version__}: file, mode, width, height, then each pixel's channels, row by row"]
for name in FILES:
    with Image.open(HERE / name) as image:
        image.load()
        pixels = " ".join(",".join(str(c) for c in p) for p in image.getdata())
        lines.append(f"{name} {image.mode} {image.width} {image.height} {pixels}")
(HERE / "pil_decode.txt").write_text("\n".join(lines) + "\n")
