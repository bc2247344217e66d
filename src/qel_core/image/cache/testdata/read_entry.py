#!/usr/bin/env python3
# An outside reader of image cache files, written from the file layout alone
# (zlib.crc32, hashlib.sha256): prints the file name it expects for the URL,
# whether the lengths and the CRC hold, the header lines and the body. Run
# once over entry.bin; its output is kept in read_entry.txt.
import hashlib
import struct
import sys
import zlib

data = open(sys.argv[1], "rb").read()
assert data[:8] == b"QELIMG2\n", "magic"
(h,) = struct.unpack_from("<I", data, 8)
header = data[12:12 + h]
(b, crc) = struct.unpack_from("<QI", data, 12 + h)
body = data[24 + h:]
print("length ok:", len(data) == h + b + 24 and len(body) == b)
print("crc ok:", zlib.crc32(header + body) == crc)
lines = header.decode("utf-8").split("\n")
assert lines[-1] == ""
for line in lines[:-1]:
    key, value = line.split("\t", 1)
    print(f"{key} = {value}")
url = dict(l.split("\t", 1) for l in lines[:-1])["url"]
print("name:", hashlib.sha256(url.encode("utf-8")).digest()[:16].hex())
print("body:", body.decode("latin-1"))
