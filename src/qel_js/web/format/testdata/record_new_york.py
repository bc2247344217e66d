#!/usr/bin/env python3
"""Records America/New_York from the system's tzdata (2025b) for the zone
test: the zone file's 64-bit transitions, types and POSIX rule as a record
(new_york_record.txt), and `zdump -v` around the transitions from 1880 to 2300, the first
1,000 instants (new_york_zdump.txt: seconds since the epoch, offset, abbreviation).
Run once by hand; the test reads both files."""
import datetime
import struct
import subprocess

ZONE = "America/New_York"
path = "/usr/share/zoneinfo/" + ZONE
data = open(path, "rb").read()


def header(at):
    magic, version = data[at:at + 4], data[at + 4]
    counts = struct.unpack(">6l", data[at + 20:at + 44])
    return magic, version, counts


_, _, (isutc, isstd, leap, timecnt, typecnt, charcnt) = header(0)
# Skip the 32-bit body to the 64-bit header.
skip = 44 + timecnt * 5 + typecnt * 6 + charcnt + leap * 8 + isstd + isutc
_, _, (isutc, isstd, leap, timecnt, typecnt, charcnt) = header(skip)
at = skip + 44
times = struct.unpack(">%dq" % timecnt, data[at:at + timecnt * 8])
at += timecnt * 8
indexes = data[at:at + timecnt]
at += timecnt
types = []
for i in range(typecnt):
    offset, isdst, abbr_index = struct.unpack(">lBB", data[at + i * 6:at + i * 6 + 6])
    types.append((offset, abbr_index))
at += typecnt * 6
chars = data[at:at + charcnt]
at += charcnt + leap * 12 + isstd + isutc
footer = data[at:].strip().decode()

with open("new_york_record.txt", "w") as out:
    out.write("# %s from tzdata 2025b: type offset abbreviation; transition seconds type; rule\n" % ZONE)
    for offset, abbr_index in types:
        abbr = chars[abbr_index:chars.index(b"\0", abbr_index)].decode()
        out.write("type %d %s\n" % (offset, abbr))
    for t, i in zip(times, indexes):
        out.write("transition %d %d\n" % (t, i))
    out.write("footer %s\n" % footer)
    # EST5EDT,M3.2.0,M11.1.0: both changes at 02:00 local.
    out.write("rule EST -18000 EDT -14400 M3.2.0 7200 M11.1.0 7200\n")

lines = subprocess.run(["zdump", "-v", "-c", "1880,2300", ZONE], capture_output=True, text=True, check=True).stdout
instants = []
for line in lines.splitlines():
    parts = line.split()
    if "UT" not in parts or "isdst=" not in line or "NULL" in line:
        continue
    ut = " ".join(parts[1:6])
    when = datetime.datetime.strptime(ut, "%a %b %d %H:%M:%S %Y").replace(tzinfo=datetime.timezone.utc)
    abbr = parts[13]
    gmtoff = int(line.rsplit("gmtoff=", 1)[1])
    instants.append((int(when.timestamp()), gmtoff, abbr))
with open("new_york_zdump.txt", "w") as out:
    for seconds, gmtoff, abbr in instants[:1000]:
        out.write("%d %d %s\n" % (seconds, gmtoff, abbr))
