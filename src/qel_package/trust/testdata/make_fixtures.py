#!/usr/bin/python3
"""Writes the trust tests' fixtures into this folder: root keys and key
texts, signed revocation lists, the RFC 8032 vectors, and the verdicts of
`openssl pkeyutl -verify -rawin` over the signing messages the runner builds.

The keys come from fixed seeds, so a run writes the same files again
(Ed25519 signing is deterministic). Run it with Debian's python3-cryptography
and the openssl program; the tests only read what it wrote.
"""

import base64
import hashlib
import json
import os
import subprocess
import sys
import tempfile

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey, Ed25519PublicKey

HERE = os.path.dirname(os.path.abspath(__file__))

P = 2**255 - 19
L = 2**252 + 27742317777372353535851937790883648493
D = (-121665 * pow(121666, P - 2, P)) % P

REVOCATIONS_DOMAIN = b"qel-revocations-v1"
CERTIFICATE_DOMAIN = b"qel-certificate-v1"

# RFC 8032 section 7.1, tests 1 to 3: secret key, public key, message,
# signature.
RFC8032 = [
    ("test1",
     "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a",
     "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
     "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"),
    ("test2",
     "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c",
     "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
     "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"),
    ("test3",
     "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025",
     "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
     "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"),
]


def private_key(label):
    return Ed25519PrivateKey.from_private_bytes(hashlib.sha256(label.encode()).digest())


def raw_public(key):
    return key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)


def key_id(raw):
    return hashlib.sha256(raw).hexdigest()[:16]


def signing_message(domain, signed):
    return domain + b"\0" + hashlib.sha256(signed).digest()


def b64(data):
    return base64.b64encode(data).decode()


def write(name, text):
    with open(os.path.join(HERE, name), "w", newline="") as f:
        f.write(text)


def check_rfc8032():
    lines = []
    for name, secret, public, message, signature in RFC8032:
        key = Ed25519PrivateKey.from_private_bytes(bytes.fromhex(secret))
        assert raw_public(key).hex() == public, name
        assert key.sign(bytes.fromhex(message)).hex() == signature, name
        lines.append(f"{name} {public} {message or '-'} {signature}\n")
    write("rfc8032.txt", "".join(lines))


def has_square_root(n):
    return n == 0 or pow(n, (P - 1) // 2, P) == 1


def first_y_without_point():
    """The least y whose x^2 = (y^2 - 1) / (d y^2 + 1) has no root."""
    y = 2
    while True:
        u = (y * y - 1) % P
        v = (D * y * y + 1) % P
        if not has_square_root(u * pow(v, P - 2, P) % P):
            return y
        y += 1


def non_canonical(signature):
    """The signature with S + L in place of S: the same point equation, an S
    that a strict check refuses."""
    s = int.from_bytes(signature[32:], "little") + L
    return signature[:32] + s.to_bytes(32, "little")


def openssl_verifies(raw_key, message, signature, work):
    """Whether `openssl pkeyutl -verify -rawin` takes the signature of the
    message by the key."""
    files = {"key.pem": Ed25519PublicKey.from_public_bytes(raw_key).public_bytes(
                 serialization.Encoding.PEM, serialization.PublicFormat.SubjectPublicKeyInfo),
             "message.bin": message, "signature.bin": signature}
    for name, data in files.items():
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)
    run = subprocess.run(["openssl", "pkeyutl", "-verify", "-pubin", "-inkey", os.path.join(work, "key.pem"),
                          "-rawin", "-in", os.path.join(work, "message.bin"),
                          "-sigfile", os.path.join(work, "signature.bin")], capture_output=True)
    return run.returncode == 0


def main():
    check_rfc8032()

    root_a = private_key("qel trust fixtures: root a")
    root_b = private_key("qel trust fixtures: root b")
    release = private_key("qel trust fixtures: release key")
    raw_a, raw_b, raw_release = raw_public(root_a), raw_public(root_b), raw_public(release)

    # Key texts: one with white space around it, one bare, one of 36 bytes,
    # and 32 bytes that are no curve point.
    write("root_a.key", " \n  " + b64(raw_a) + " \r\n\t")
    write("root_b.key", b64(raw_b))
    write("release.key", b64(raw_release))
    write("long.key", b64(hashlib.sha256(b"36 bytes").digest() + b"\1\2\3\4"))
    write("not_a_point.key", b64(first_y_without_point().to_bytes(32, "little")))
    write("key_ids.txt", "".join(f"{name} {key_id(raw)}\n" for name, raw in
                                 [("root_a", raw_a), ("root_b", raw_b), ("release", raw_release)]))

    revoked_package = hashlib.sha256(b"a revoked package").hexdigest()

    def body(keys, **extra):
        record = {"format": "qel-revocations-v1", "sequence": 7, "issuedAt": 1767225600,
                  "keys": keys, "packages": [revoked_package]}
        record.update(extra)
        return json.dumps(record, separators=(",", ":")).encode()

    good_body = body([key_id(raw_release), "00000000000000ff"])
    signer_a = key_id(raw_a)
    lists = [
        # name, signer key, raw key, signer text, body, signature
        ("good", root_a, raw_a, signer_a, good_body,
         root_a.sign(signing_message(REVOCATIONS_DOMAIN, good_body))),
        ("root_b", root_b, raw_b, key_id(raw_b), good_body,
         root_b.sign(signing_message(REVOCATIONS_DOMAIN, good_body))),
        ("no_domain", root_a, raw_a, signer_a, good_body, root_a.sign(good_body)),
        ("certificate_domain", root_a, raw_a, signer_a, good_body,
         root_a.sign(signing_message(CERTIFICATE_DOMAIN, good_body))),
        ("upper_signer", root_a, raw_a, signer_a.upper(), good_body,
         root_a.sign(signing_message(REVOCATIONS_DOMAIN, good_body))),
        ("extra_member", root_a, raw_a, signer_a, body([key_id(raw_release)], comment="why"),
         root_a.sign(signing_message(REVOCATIONS_DOMAIN, body([key_id(raw_release)], comment="why")))),
        ("repeated_id", root_a, raw_a, signer_a, body([key_id(raw_release), key_id(raw_release)]),
         root_a.sign(signing_message(REVOCATIONS_DOMAIN, body([key_id(raw_release), key_id(raw_release)])))),
        ("non_canonical_s", root_a, raw_a, signer_a, good_body,
         non_canonical(root_a.sign(signing_message(REVOCATIONS_DOMAIN, good_body)))),
    ]

    verdicts = []
    with tempfile.TemporaryDirectory() as work:
        for name, _key, raw, signer, signed, signature in lists:
            envelope = {"body": b64(signed), "signer": signer, "signature": b64(signature)}
            write(f"list_{name}.json", json.dumps(envelope, indent=2) + "\n")
            message = signing_message(REVOCATIONS_DOMAIN, signed)
            assert len(message) == 51
            verdict = "verifies" if openssl_verifies(raw, message, signature, work) else "fails"
            verdicts.append(f"list_{name}.json {verdict}\n")
    write("openssl_verdicts.txt", "".join(verdicts))
    return 0


if __name__ == "__main__":
    sys.exit(main())
