#!/usr/bin/python3
# Records, once, the zone that Python's zoneinfo (Debian's python3 over
# Debian's tzdata) takes for each TZ value of corpus.txt: a leading ":"
# dropped, an absolute path taken relative to the first folder of
# zoneinfo.TZPATH it lies in, and the key answered when ZoneInfo can load
# it, else "UTC". The tz test compares host_zone() with record.txt. CI
# never runs this.
import pathlib
import zoneinfo

here = pathlib.Path(__file__).parent


def zone_of(value):
    key = value[1:] if value.startswith(":") else value
    if key.startswith("/"):
        for root in zoneinfo.TZPATH:
            prefix = root.rstrip("/") + "/"
            if key.startswith(prefix):
                key = key[len(prefix):]
                break
        else:
            return "UTC"
    try:
        zoneinfo.ZoneInfo.no_cache(key)
    except (zoneinfo.ZoneInfoNotFoundError, ValueError, OSError):
        return "UTC"
    return key


lines = ["# Written by record.py from corpus.txt: the zone Python's zoneinfo reads."]
for line in (here / "corpus.txt").read_text().splitlines():
    if not line or line.startswith("#") or "\t" not in line:
        continue
    name, value = line.split("\t", 1)
    lines.append(f"{name}\t{zone_of(value)}")
(here / "record.txt").write_text("\n".join(lines) + "\n")
