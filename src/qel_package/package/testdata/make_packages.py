#!/usr/bin/python3
"""Writes the package tests' fixtures into this folder: root and release
keys, signed revocation lists, package files (`*.qelpkg`), the parts of the
benchmark's 100 MiB package, and the verdicts of `openssl pkeyutl -verify
-rawin` over the signing messages of each package and its certificate; and
the header fuzzer's seeds into ../../fuzz/header_corpus.

The keys come from fixed seeds and Ed25519 signing is deterministic, so a
run writes the same files again. Run it with Debian's python3-cryptography
(/usr/bin/python3) and the openssl program; the tests only read what it
wrote, and derive tampered copies themselves.
"""

import base64
import hashlib
import json
import os
import struct
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# The keys, signing messages and openssl's check are the trust fixtures'.
sys.path.insert(0, os.path.join(HERE, "..", "..", "trust", "testdata"))
from make_fixtures import (b64, first_y_without_point, key_id, openssl_verifies, private_key,  # noqa: E402
                           raw_public, signing_message)

PACKAGE_DOMAIN = b"qel-package-v1"
CERTIFICATE_DOMAIN = b"qel-certificate-v1"
REVOCATIONS_DOMAIN = b"qel-revocations-v1"
BYTECODE_TAG = "quickjs-ng-0.17.0/bc28/le"

NOT_BEFORE = 1767000000
NOT_AFTER = 1768000000
CREATED = 1767225600

SOURCE = b"export const answer = 42;\n"
SOURCE_MAP = b'{"version":3,"sources":["main.ts"],"mappings":"AAAA"}'
BYTECODE = bytes([28, 1, 2, 3, 4, 5, 6, 7])
LOGO = b"\x89PNG\r\n\x1a\n" + bytes(range(40))
STRINGS = "{\"hello\": \"world\"}\n".encode()

# The benchmark's package: a source and one asset whose byte k is k % 251.
BENCH_ASSET_SIZE = 100 * 1024 * 1024


def write(name, data):
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(os.path.join(HERE, name), mode, **({} if mode == "wb" else {"newline": ""})) as f:
        f.write(data)


ROOT_A = private_key("qel package fixtures: root a")
ROOT_B = private_key("qel package fixtures: root b")
RELEASE = private_key("qel package fixtures: release key")
OTHER_RELEASE = private_key("qel package fixtures: another release key")


def certificate(root=ROOT_A, signer=None, **changes):
    """A Signed certificate for the release key; `changes` replace or add
    members of its body (`body_text` replaces the whole JSON text)."""
    body = {"format": 1, "key": b64(raw_public(RELEASE)), "notBefore": NOT_BEFORE, "notAfter": NOT_AFTER,
            "apps": ["a.b", "x.*"]}
    text = changes.pop("body_text", None)
    body.update(changes)
    data = text if text is not None else json.dumps(body, separators=(",", ":")).encode()
    return {"body": b64(data), "signer": signer or key_id(raw_public(root)),
            "signature": b64(root.sign(signing_message(CERTIFICATE_DOMAIN, data)))}


def file_table(files):
    """Entries and the data area for (path, kind, bytes[, extra members])
    tuples, laid out in order."""
    entries, data = [], b""
    for path, kind, content, *extra in files:
        entry = {"path": path, "kind": kind, "offset": len(data), "size": len(content),
                 "sha256": hashlib.sha256(content).hexdigest()}
        if extra:
            entry.update(extra[0])
        entries.append(entry)
        data += content
    return entries, data


STANDARD_FILES = [("main.js", "source", SOURCE), ("main.js.map", "sourceMap", SOURCE_MAP),
                  ("main.qbc", "bytecode", BYTECODE), ("img/logo.png", "asset", LOGO),
                  ("strings/en.json", "asset", STRINGS)]


def header(files_entries, **changes):
    record = {"app": {"id": "a.b", "name": "Notes", "version": "2.1.0", "build": 7},
              "capabilities": {"clipboard": True}, "bytecodeVersion": BYTECODE_TAG, "minRuntime": "0.9.0",
              "createdAt": CREATED, "certificate": certificate(), "files": files_entries}
    record.update(changes)
    return record


def container(record, data, key=RELEASE):
    text = json.dumps(record, separators=(",", ":")).encode()
    signed = b"QELP" + struct.pack("<HHI", 1, 0, len(text)) + text + data
    return signed + key.sign(signing_message(PACKAGE_DOMAIN, signed))


def package(files=STANDARD_FILES, entries=None, key=RELEASE, **changes):
    table, data = file_table(files)
    if entries is not None:
        entries(table)
    return container(header(table, **changes), data, key)


def app(id="a.b", build=7):
    return {"id": id, "name": "Notes", "version": "2.1.0", "build": build}


def with_size(index, delta):
    def change(table):
        table[index]["size"] += delta
    return change


def main():
    raw_a, raw_b, raw_release = raw_public(ROOT_A), raw_public(ROOT_B), raw_public(RELEASE)
    write("root_a.key", b64(raw_a))
    write("root_b.key", b64(raw_b))
    write("release.key", b64(raw_release))
    write("key_ids.txt", "".join(f"{name} {key_id(raw)}\n" for name, raw in
                                 [("root_a", raw_a), ("root_b", raw_b), ("release", raw_release),
                                  ("other_release", raw_public(OTHER_RELEASE))]))

    def overflowing(table):
        # Sizes whose sum wraps around to the data area's length.
        length = sum(entry["size"] for entry in table)
        table[0]["size"] = 2**64 - 1
        table[1]["size"] = length + 1
        for entry in table[2:]:
            entry["size"] = 0

    def out_of_range(table):
        # The sizes add up, but the last entry starts past the data area.
        table[-1]["offset"] = sum(entry["size"] for entry in table)

    unknown_kinds = STANDARD_FILES + [("notes.txt", "Source", b"not the source"),
                                      ("extra.bin", "asset", b"kept aside", {"compression": "none"})]
    packages = {
        "good": package(),
        # The certificate comes from the second root.
        "root_b_certificate": package(certificate=certificate(root=ROOT_B)),
        # Signed with a release key that the certificate does not name.
        "other_release_key": package(key=OTHER_RELEASE),
        "size_plus_one": package(entries=with_size(3, 1)),
        "size_minus_one": package(entries=with_size(3, -1)),
        "size_overflow": package(entries=overflowing),
        "out_of_range": package(entries=out_of_range),
        # App id patterns.
        "pattern_a_b_c": package(app=app("a.b.c"), certificate=certificate(apps=["a.b.*"])),
        "pattern_a_b_dot": package(app=app("a.b."), certificate=certificate(apps=["a.b.*"])),
        "pattern_a_b": package(app=app("a.b"), certificate=certificate(apps=["a.b.*"])),
        "pattern_exact": package(app=app("a.b.c"), certificate=certificate(apps=["a.b", "*.c"])),
        "pattern_star": package(app=app("z"), certificate=certificate(apps=["q", "*"])),
        "no_patterns": package(certificate=certificate(apps=[])),
        # Runtime versions.
        "min_runtime_rc": package(minRuntime="1.0.0-rc.1"),
        "min_runtime_minor": package(minRuntime="0.10"),
        "min_runtime_empty": package(minRuntime=""),
        "min_runtime_older": package(minRuntime="0.8.99"),
        # Signing times against the certificate's window.
        "created_at_start": package(createdAt=NOT_BEFORE),
        "created_at_end": package(createdAt=NOT_AFTER),
        "created_before": package(createdAt=NOT_BEFORE - 1),
        "created_after": package(createdAt=NOT_AFTER + 1),
        # Certificates that verify but say the wrong thing.
        "certificate_format_2": package(certificate=certificate(format=2)),
        "certificate_extra_key": package(certificate=certificate(comment="why")),
        "certificate_key_not_base64": package(certificate=certificate(key="not base64!")),
        "certificate_key_short": package(certificate=certificate(key=b64(raw_release[:31]))),
        "certificate_key_not_a_point": package(certificate=certificate(key=b64(first_y_without_point().to_bytes(32, "little")))),
        "certificate_array": package(certificate=certificate(
            body_text=json.dumps([1, " " + b64(raw_release) + "\n", NOT_BEFORE, NOT_AFTER, ["a.b"]]).encode())),
        # Header keys this runtime does not know.
        "unknown_fields": package(files=unknown_kinds, format=2, version="x", Files=[], critical=["capabilities", "absent"]),
        "critical_unknown": package(format=2, critical=["capabilities", "format"]),
        "no_capabilities": package(capabilities=None),
        # The app id, refused and escaped.
        "bad_app_id": package(app=app("c:\t\"'\\\0\u200b\u00e9"), certificate=certificate(apps=["*"])),
        # Entries.
        "wrong_hash": package(entries=lambda table: table[3].update(sha256="0" * 64)),
        "upper_case_hash": package(entries=lambda table: table[3].update(sha256=table[3]["sha256"].upper())),
        "unknown_kind_wrong_hash": package(files=STANDARD_FILES + [("notes.txt", "Source", b"x")],
                                           entries=lambda table: table[-1].update(sha256="0" * 64)),
        "two_sources": package(files=STANDARD_FILES + [("later.js", "source", b"export const later = 1;\n")]),
        "source_with_extra_key": package(files=[("main.js", "source", SOURCE, {"minified": True}),
                                                ("img/logo.png", "asset", LOGO)]),
        "source_not_utf8": package(files=[("main.js", "source", b"export const a = '\xff';\n")]),
        "source_map_not_utf8": package(files=[("main.js", "source", SOURCE), ("main.js.map", "sourceMap", b"\xc3")]),
        "bytecode_other_tag": package(bytecodeVersion="quickjs-ng-0.16.0/bc27/le"),
        "asset_parent_path": package(files=[("main.js", "source", SOURCE), ("../secret", "asset", b"s")]),
        "asset_same_path": package(files=[("main.js", "source", SOURCE), ("a.txt", "asset", b"one"),
                                          ("a.txt", "asset", b"two")]),
        "files_out_of_order": package(entries=lambda table: table.reverse()),
        "app_array": package(app=["a.b", "Notes", "2.1.0", 7]),
        "largest_build": package(app=app(build=2**64 - 1)),
        "empty_table": package(files=[]),
    }

    for name, data in packages.items():
        write(f"{name}.qelpkg", data)

    good_id = hashlib.sha256(packages["good"]).hexdigest()

    def revocations(root, keys, pkgs):
        data = json.dumps({"format": "qel-revocations-v1", "sequence": 3, "issuedAt": CREATED, "keys": keys,
                           "packages": pkgs}, separators=(",", ":")).encode()
        return {"body": b64(data), "signer": key_id(raw_public(root)),
                "signature": b64(root.sign(signing_message(REVOCATIONS_DOMAIN, data)))}

    lists = {
        "revoked_release_key": revocations(ROOT_A, [key_id(raw_release)], []),
        "revoked_good_package": revocations(ROOT_B, [], [good_id]),
        # Names both, but is signed by the other release key: no root signed it.
        "revoked_by_stranger": revocations(OTHER_RELEASE, [key_id(raw_release)], [good_id]),
    }
    for name, envelope in lists.items():
        write(f"list_{name}.json", json.dumps(envelope, indent=2) + "\n")

    # The benchmark's package: its header and signature; the bench makes the
    # data again from the rule above.
    bench_asset = (bytes(range(251)) * (BENCH_ASSET_SIZE // 251 + 1))[:BENCH_ASSET_SIZE]
    bench_table, bench_data = file_table([("main.js", "source", SOURCE), ("data.bin", "asset", bench_asset)])
    bench = container(header(bench_table), bench_data)
    header_length = struct.unpack("<I", bench[8:12])[0]
    write("bench_header.json", bench[12:12 + header_length])
    write("bench_signature.bin", bench[-64:])

    # Seeds of the header fuzzer: headers and certificate bodies of a few
    # packages.
    seeds = os.path.join(HERE, "..", "..", "fuzz", "header_corpus")
    os.makedirs(seeds, exist_ok=True)
    for name in ["good", "unknown_fields", "app_array", "certificate_array"]:
        data = packages[name]
        text = data[12:12 + struct.unpack("<I", data[8:12])[0]]
        with open(os.path.join(seeds, name), "wb") as f:
            f.write(text)
        if name in ("good", "certificate_array"):
            body = base64.b64decode(json.loads(text)["certificate"]["body"])
            with open(os.path.join(seeds, "certificate_body" + ("_array" if name != "good" else "")), "wb") as f:
                f.write(body)

    verdicts = []
    with tempfile.TemporaryDirectory() as work:
        for name, data in packages.items():
            verdicts.append(f"{name} {openssl_verdicts(data, work)}\n")
    write("openssl_verdicts.txt", "".join(verdicts))
    return 0


def openssl_verdicts(data, work):
    """openssl's verdicts on a package's certificate (by the root its
    `signer` names) and on the package signature (by the release key, when
    the certificate's key is one): "certificate {verdict} package
    {verdict}"."""
    header_length = struct.unpack("<I", data[8:12])[0]
    record = json.loads(data[12:12 + header_length])
    cert = record["certificate"]
    root = {key_id(raw_public(k)): raw_public(k) for k in (ROOT_A, ROOT_B)}[cert["signer"]]
    body = base64.b64decode(cert["body"])
    cert_ok = openssl_verifies(root, signing_message(CERTIFICATE_DOMAIN, body), base64.b64decode(cert["signature"]),
                               work)
    package_ok = openssl_verifies(raw_public(RELEASE), signing_message(PACKAGE_DOMAIN, data[:-64]), data[-64:], work)
    verdict = lambda ok: "verifies" if ok else "fails"
    return f"certificate {verdict(cert_ok)} package {verdict(package_ok)}"


if __name__ == "__main__":
    sys.exit(main())
