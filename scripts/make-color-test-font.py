#!/usr/bin/python3
"""Writes src/os/text/testdata/qel-color-test.ttf, the small colour font of
the text tests: family "Qel Color Test", 1000 units per em, with

  'A'  a colour glyph of two layers: a red square (palette entry 0), then a
       smaller square in the text colour (palette index 0xFFFF);
  'B'  a plain glyph (a square) without colour layers;
  ' '  an empty glyph, advance 250.

Run once when the font must change; the tests read the committed file.
Needs Debian's python3-fonttools.
"""
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib.tables import C_O_L_R_, C_P_A_L_
from fontTools.ttLib.tables.C_O_L_R_ import LayerRecord
from fontTools.ttLib.tables.C_P_A_L_ import Color


def square(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()
    return pen.glyph()


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "src", "os", "text", "testdata", "qel-color-test.ttf")
    order = [".notdef", "A", "B", "space", "A.layer0", "A.layer1"]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({ord("A"): "A", ord("B"): "B", ord(" "): "space"})
    empty = TTGlyphPen(None).glyph()
    glyphs = {
        ".notdef": square(50, 0, 450, 700),
        "A": square(0, 0, 800, 800),
        "B": square(100, 0, 700, 600),
        "space": empty,
        "A.layer0": square(0, 0, 800, 800),
        "A.layer1": square(200, 200, 600, 600),
    }
    fb.setupGlyf(glyphs)
    metrics = {name: (800, 0) for name in order}
    metrics[".notdef"] = (500, 50)
    metrics["B"] = (800, 100)
    metrics["space"] = (250, 0)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=900, descent=-300)
    fb.setupNameTable({"familyName": "Qel Color Test", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=900, sTypoDescender=-300, usWinAscent=900, usWinDescent=300,
                sxHeight=500, sCapHeight=800, usWeightClass=400)
    fb.setupPost(underlinePosition=-120, underlineThickness=60)
    colr = C_O_L_R_.table_C_O_L_R_()
    colr.version = 0
    colr.ColorLayers = {"A": [LayerRecord("A.layer0", 0), LayerRecord("A.layer1", 0xFFFF)]}
    fb.font["COLR"] = colr
    cpal = C_P_A_L_.table_C_P_A_L_()
    cpal.version = 0
    cpal.numPaletteEntries = 1
    cpal.palettes = [[Color(red=0xFF, green=0, blue=0, alpha=0xFF)]]
    fb.font["CPAL"] = cpal
    fb.save(out)


if __name__ == "__main__":
    main()
