#!/usr/bin/python3
"""Writes the web-font fixtures of the text tests from the colour test font:

  src/os/text/testdata/qel-color-test.woff    WOFF 1.0 (zlib tables)
  src/os/text/testdata/qel-color-test.woff2   WOFF2 (Brotli; glyf and loca
      stored untransformed, since a transformed glyf has more than one
      valid reconstruction and could not be compared byte for byte)
  src/os/text/testdata/qel-test-collection.ttc  a collection of two faces:
      the colour font and a copy named "Qel Second Face"
  src/os/text/testdata/web-font-tables.txt    per table, the SHA-256 of the
      table bytes that Debian's python3-fonttools decodes from each file

The tests decode both files with the text engine's own decoder and compare
table by table with the recorded digests. Run once when the fixtures must
change; CI reads only the committed files. Needs python3-fonttools and
python3-brotli.
"""
import hashlib
import io
import os

from fontTools.ttLib import TTCollection, TTFont
from fontTools.ttLib.woff2 import WOFF2FlavorData

HERE = os.path.join(os.path.dirname(__file__), "..", "src", "os", "text", "testdata")


def tables(data):
    font = TTFont(io.BytesIO(data))
    reader = font.reader
    return {tag: hashlib.sha256(reader[tag]).hexdigest() for tag in sorted(reader.keys())}


def main():
    source = os.path.join(HERE, "qel-color-test.ttf")
    lines = []
    for flavor in ("woff", "woff2"):
        font = TTFont(source)
        font.flavor = flavor
        if flavor == "woff2":
            font.flavorData = WOFF2FlavorData(transformedTables=())
        out = os.path.join(HERE, "qel-color-test." + flavor)
        font.save(out)
        with open(out, "rb") as f:
            decoded = tables(f.read())
        for tag, digest in decoded.items():
            lines.append(f"{flavor} {tag} {digest}")
    with open(os.path.join(HERE, "web-font-tables.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    second = TTFont(source)
    for record in second["name"].names:
        if record.nameID in (1, 4, 16):
            record.string = "Qel Second Face"
    collection = TTCollection()
    collection.fonts = [TTFont(source), second]
    collection.save(os.path.join(HERE, "qel-test-collection.ttc"))


if __name__ == "__main__":
    main()
