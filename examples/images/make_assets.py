#!/usr/bin/env python3
"""Writes the images example's pictures into assets/: flat PNGs and a
three-frame animated GIF, each 16 x 16 (the views scale them)."""
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "assets")
SIDE = 16


def png(name, rgb):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    row = b"\x00" + bytes(rgb) * SIDE
    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIDE, SIDE, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row * SIDE)) + chunk(b"IEND", b""))
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def gif(name, colours, delay_cs):
    # A global table of four colours; each frame one index throughout. The
    # image data uses 3-bit codes with a clear code before every code, so
    # the code size never grows.
    table = b"".join(bytes(c) for c in colours) + b"\x00\x00\x00" * (4 - len(colours))
    out = b"GIF89a" + struct.pack("<HHBBB", SIDE, SIDE, 0x81, 0, 0) + table
    out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop forever
    clear, end = 4, 5
    for index in range(len(colours)):
        out += b"\x21\xf9\x04\x04" + struct.pack("<H", delay_cs) + b"\x00\x00"
        out += b"\x2c" + struct.pack("<HHHHB", 0, 0, SIDE, SIDE, 0)
        codes = []
        for _ in range(SIDE * SIDE):
            codes += [clear, index]
        codes.append(end)
        bits, count, packed = 0, 0, bytearray()
        for code in codes:
            bits |= code << count
            count += 3
            while count >= 8:
                packed.append(bits & 0xFF)
                bits >>= 8
                count -= 8
        if count:
            packed.append(bits & 0xFF)
        out += b"\x02"
        for i in range(0, len(packed), 255):
            block = packed[i:i + 255]
            out += bytes([len(block)]) + bytes(block)
        out += b"\x00"
    out += b"\x3b"
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(out)


if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    png("placeholder.png", (0x94, 0xa3, 0xb8))
    png("photo.png", (0x16, 0xa3, 0x4a))
    png("amber.png", (0xf5, 0x9e, 0x0b))
    png("blue.png", (0x25, 0x63, 0xeb))
    gif("turning.gif", [(0xdc, 0x26, 0x26), (0x16, 0xa3, 0x4a), (0x25, 0x63, 0xeb)], 40)
