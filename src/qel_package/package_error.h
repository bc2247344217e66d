// PackageError: why a package, a key, a revocation list or the trust store
// was refused. It is the one error of the package and trust code: callers
// branch on its kind and pass on or log its text, one line, which nothing
// but `to_string` makes.
#pragma once

#include <cstdint>
#include <string>

namespace qel_package {

struct PackageError {
  // In this order; each kind's text is given beside it, {detail} and the
  // other payload members inserted unchanged (an app id is escaped when the
  // detail is made).
  enum class Kind : uint8_t {
    // "not a valid qel package: {detail}": the container, a record or a
    // Base64 text is malformed, or the package asks for what this runtime
    // cannot give.
    Invalid,
    // "key: {detail}": a public key text that is no Ed25519 key.
    Key,
    // "signed by key `{detail}`, which is not trusted": no root has the
    // signer's key id.
    UntrustedSigner,
    // "the signature does not verify".
    BadSignature,
    // "the release key's certificate does not cover this package:
    // {detail}": the app id or the signing time is outside the certificate.
    NotCovered,
    // "revoked: {detail}": "release key {key id}" or "package {package id}".
    Revoked,
    // "app `{detail}` build {build} is older than build {accepted}, which was
    // accepted before".
    OlderBuild,
    // "the package needs runtime {detail} or newer; this runtime is
    // {runtime}".
    RuntimeTooOld,
    // "file `{detail}` does not match its hash".
    FileHash,
    // "revocation list {build} is not newer than list {accepted}": the
    // offered list's sequence and the one it was compared with.
    StaleRevocations,
    // "trust state: {detail}": the trust store could not be read or saved.
    TrustState,
  };

  Kind kind = Kind::Invalid;
  std::string detail;
  // RuntimeTooOld: this runtime's version.
  std::string runtime;
  // OlderBuild: the package's build and the accepted one; StaleRevocations:
  // the offered sequence and the stored one.
  uint64_t build = 0;
  uint64_t accepted = 0;

  static PackageError invalid(std::string text) { return {Kind::Invalid, std::move(text)}; }
  static PackageError older_build(std::string app_id, uint64_t build, uint64_t accepted) {
    return {Kind::OlderBuild, std::move(app_id), {}, build, accepted};
  }
  static PackageError runtime_too_old(std::string needed, std::string runtime) {
    return {Kind::RuntimeTooOld, std::move(needed), std::move(runtime)};
  }
  static PackageError stale_revocations(uint64_t offered, uint64_t stored) {
    return {Kind::StaleRevocations, {}, {}, offered, stored};
  }

  std::string to_string() const;
  friend bool operator==(const PackageError&, const PackageError&) = default;
};

}  // namespace qel_package
