#!/usr/bin/env python3
# Records what the C library's localtime_r (through Python's time module)
# makes of three POSIX TZ rules at a table of instants: the offset east of
# UTC in seconds and the abbreviation. Run once; its output is glibc.inc.
import os
import time

# The C library reads the zone file of a name that has one (EST5EDT does,
# a link to the New York zone); the instants lie where that file and the
# rule agree. A rule without dates and without a file of its name takes
# its dates from the "posixrules" file, which ends daylight time an hour
# early, so the default dates are recorded written out (XST5XDT,...).
RULES = ["EST5EDT", "XST5XDT,M3.2.0,M11.1.0", "<+03>-3", "AEST-10AEDT,M10.1.0,M4.1.0/3"]
# Around the 2024 to 2026 changes of both hemispheres, and far instants.
INSTANTS = [
    0, 1704067200, 1710054000, 1710053999, 1710054000 + 3600, 1730613600, 1730613599, 1730617200,
    1741503600, 1741499999, 1762066800, 1762063199, 1712419200, 1712415599, 1712415600, 1727971199,
    1727971200, 1743955200, 1743951599, 1759593600, 1759593599, 1767225600, 1783000000, 2098051200,
    -86400 * 365,
]

lines = []
for rule in RULES:
    os.environ["TZ"] = rule
    time.tzset()
    for t in INSTANTS:
        tm = time.localtime(t)
        lines.append('{"%s", %d, %d, "%s"},' % (rule, t, tm.tm_gmtoff, tm.tm_zone))
print("// What glibc's localtime_r gives under TZ=<rule> at <instant>: the offset")
print("// east of UTC and the abbreviation. Written by record.py; do not edit.")
print("\n".join(lines))
