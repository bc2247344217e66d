#!/usr/bin/python3
"""Writes the update path's package fixtures into this folder: signed
packages of the app `dev.qel.scenario`, made with the package builder and
the fixed keys of ../../../qel_package/package/testdata/make_packages.py
(root a vouches for the release key, which signs), two revocation lists
signed by root a, and the header and signature of the start-up
benchmark's 1 GiB package.

Ed25519 signing is deterministic, so a run writes the same files again. Run
it once with Debian's python3-cryptography (/usr/bin/python3); the tests
only read what it wrote, and derive tampered, rolled-back and wrongly
signed copies themselves.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "qel_package", "package", "testdata"))
from make_packages import (CREATED, REVOCATIONS_DOMAIN, ROOT_A, b64, certificate, key_id, package,  # noqa: E402
                           raw_public, signing_message, RELEASE)
import json  # noqa: E402
import struct  # noqa: E402

APP_ID = "dev.qel.scenario"

RUNS = b"""import { mount } from "qel";
import { element } from "qel:rt";
console.log("package 1.1.0 runs");
mount(() => element("view"));
"""

RUNS_3 = b"""import { mount } from "qel";
import { element } from "qel:rt";
console.log("package 1.2.0 runs");
mount(() => element("view"));
"""

THROWS = b"""throw new Error("the package is broken");
"""

# Reads its asset every quarter second and says what it got.
READS = b"""import { mount } from "qel";
import { element } from "qel:rt";
let n = 0;
const read = async () => {
  try {
    const text = await (await fetch("asset:/greeting.txt")).text();
    console.log("greeting " + n + ": " + text.trim());
  } catch (e) {
    console.log("greeting " + n + " refused: " + e.message);
  }
  n += 1;
  if (n < 200) setTimeout(read, 250);
};
read();
mount(() => element("view"));
"""

# Runs its asset program and reads its asset file through the file
# operations every quarter second, and says what each gave.
USES = b"""import { mount } from "qel";
import { element } from "qel:rt";
import { run } from "process";
import { readdir, readFile } from "fs/promises";
let n = 0;
const use = async () => {
  try {
    const r = await run("asset:/@app/tool.sh", []);
    console.log("tool " + n + ": " + r.code + " " + r.stdout.trim());
  } catch (e) {
    console.log("tool " + n + " refused: " + e.message);
  }
  try {
    const base = "${dataDir}/updates/packages/dev.qel.scenario";
    const [sha] = await readdir(base);
    const text = await readFile(base + "/" + sha + "/assets/greeting.txt", "utf8");
    console.log("file " + n + ": " + text.trim());
  } catch (e) {
    console.log("file " + n + " refused: " + e.message);
  }
  n += 1;
  if (n < 200) setTimeout(use, 250);
};
use();
mount(() => element("view"));
"""

# Starts /bin/sh, which its header grants itself, and says what happened.
WIDENS = b"""import { mount } from "qel";
import { element } from "qel:rt";
import { run } from "process";
console.log("package 1.1.0 runs");
run("/bin/sh", ["-c", "echo the shell ran"]).then(
  r => console.log("shell: " + r.stdout.trim()),
  e => console.log("shell refused: " + e.message));
mount(() => element("view"));
"""

GREETING = b"hello from the package\n"
TOOL = b"#!/bin/sh\necho the signed tool ran\n"
DOT = bytes(range(16))


def app(id=APP_ID, build=2, version="1.1.0"):
    return {"id": id, "name": "Scenario", "version": version, "build": build}


def scenario(files, cert_apps=(APP_ID,), **changes):
    changes.setdefault("app", app())
    return package(files=files, certificate=certificate(apps=list(cert_apps)), bytecodeVersion="none", **changes)


def revocation_list(sequence, keys):
    """A list signed by root a."""
    data = json.dumps({"format": "qel-revocations-v1", "sequence": sequence, "issuedAt": CREATED, "keys": keys,
                       "packages": []}, separators=(",", ":")).encode()
    return json.dumps({"body": b64(data), "signer": key_id(raw_public(ROOT_A)),
                       "signature": b64(ROOT_A.sign(signing_message(REVOCATIONS_DOMAIN, data)))})


# The start-up benchmark's installed package: build 2 with a source and one
# asset of 1 GiB whose byte k is k % 251. Only its header and signature are
# kept; the benchmark makes the file again by the same rule.
BENCH_ASSET_SIZE = 1 << 30


def main():
    packages = {
        # Build 2: a script that runs, two assets (one in a folder), and a
        # clipboard grant.
        "runs": scenario([("main.js", "source", RUNS), ("greeting.txt", "asset", GREETING),
                          ("img/dot.bin", "asset", DOT)], capabilities={"clipboard": True}),
        # Build 3: a script that runs.
        "runs_3": scenario([("main.js", "source", RUNS_3)], app=app(build=3, version="1.2.0"), capabilities=None),
        # Build 3: a script that throws as it starts.
        "throws": scenario([("main.js", "source", THROWS)], app=app(build=3, version="1.2.0"), capabilities=None),
        # Build 2 that reads its asset again and again.
        "reads": scenario([("main.js", "source", READS), ("greeting.txt", "asset", GREETING)], capabilities=None),
        # Build 2 that runs its asset program and reads its asset file again
        # and again.
        "uses": scenario([("main.js", "source", USES), ("greeting.txt", "asset", GREETING),
                          ("@app/tool.sh", "asset", TOOL)], capabilities=None),
        # Build 2 whose header grants it /bin/sh.
        "widens": scenario([("main.js", "source", WIDENS)], capabilities={"process": {"execute": ["/bin/sh"]}}),
        # Build 2 with nothing but its source.
        "no_files": scenario([("main.js", "source", RUNS)], capabilities=None),
        # Another app the certificate also covers.
        "other_app": scenario([("main.js", "source", RUNS)], cert_apps=(APP_ID, "dev.qel.other"),
                              app=app(id="dev.qel.other")),
        # A header key and a capability this runtime does not know.
        "with_notes": scenario([("main.js", "source", RUNS)], capabilities={"clipboard": True, "teleport": True},
                               comment="for people"),
    }
    for name, data in packages.items():
        with open(os.path.join(HERE, f"{name}.qelpkg"), "wb") as f:
            f.write(data)
    # Revocation lists that the feed may carry: one that revokes nothing and
    # a later one that revokes the release key.
    release_id = key_id(raw_public(RELEASE))
    for name, text in {"list_sequence_2.json": revocation_list(2, []),
                       "list_sequence_4.json": revocation_list(4, [release_id])}.items():
        with open(os.path.join(HERE, name), "w") as f:
            f.write(text)
    asset = (bytes(range(251)) * (BENCH_ASSET_SIZE // 251 + 1))[:BENCH_ASSET_SIZE]
    bench = scenario([("main.js", "source", RUNS), ("big.bin", "asset", asset)], capabilities=None)
    header_length = struct.unpack("<I", bench[8:12])[0]
    with open(os.path.join(HERE, "bench_gib_header.json"), "wb") as f:
        f.write(bench[12:12 + header_length])
    with open(os.path.join(HERE, "bench_gib_signature.bin"), "wb") as f:
        f.write(bench[-64:])
    return 0


if __name__ == "__main__":
    sys.exit(main())
