// PackageError: why a package, a key or the trust store was refused. Callers
// pass its text on or log it; the kinds are what they branch on.
#pragma once

#include <cstdint>
#include <string>

namespace qel_package {

struct PackageError {
  enum class Kind : uint8_t {
    // "key: {detail}": a public key text that is no Ed25519 key.
    Key,
    // "signed by key `{detail}`, which is not trusted": no root has the
    // signer's key id.
    Untrusted,
    // "the signature does not verify".
    BadSignature,
    // "signed body: {detail}": a signed body that is not Base64 or not the
    // record it should be.
    SignedBody,
    // "signature: {detail}": a signature that is not Base64.
    Signature,
    // "trust state: {detail}": the trust store could not be read or saved.
    TrustState,
  };

  Kind kind = Kind::Key;
  std::string detail;

  std::string to_string() const;
  friend bool operator==(const PackageError&, const PackageError&) = default;
};

}  // namespace qel_package
