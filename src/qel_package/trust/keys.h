// Ed25519 public keys of the update path, their key ids, and the message
// that every signature of the update path covers.
//
// A key's text form is the standard Base64 of its 32 bytes (44 characters,
// "=" padding as the standard writes it), with Unicode white space allowed
// around it. A key is named by its key id: the first 8 bytes of the SHA-256
// digest of the 32 key bytes as 16 lower-case hex digits. A signature never
// covers the signed bytes themselves but the domain text of what is signed,
// one zero byte and the SHA-256 digest of the bytes, so that a signature
// made for one kind of content never passes for another.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qel_package/package_error.h"
#include "qel_util/crypto.h"

namespace qel_package::trust {

// The signing domains.
inline constexpr std::string_view kRevocationsDomain = "qel-revocations-v1";
inline constexpr std::string_view kCertificateDomain = "qel-certificate-v1";
inline constexpr std::string_view kPackageDomain = "qel-package-v1";

// An Ed25519 public key: 32 bytes that decode to a curve point, decoded
// once. Two keys are the same key when their bytes are equal.
struct PublicKey {
  qel_util::crypto::Ed25519PublicKey key;

  const qel_util::crypto::Ed25519PublicKey::Bytes& bytes() const { return key.bytes(); }
  friend bool operator==(const PublicKey& a, const PublicKey& b) { return a.bytes() == b.bytes(); }
};

// Reads a key's text form. Errors are of the kind "key: {}":
// "a public key is not base64: {the decoder's message}", "a public key must
// be 32 bytes", "not an Ed25519 public key: signature error".
std::expected<PublicKey, PackageError> parse_public_key(std::string_view text);

// Each byte as two lower-case hex digits, high nibble first.
using qel_util::crypto::hex_lower;

std::string key_id(const PublicKey& key);

// The domain's bytes, one zero byte, the SHA-256 digest of `signed_bytes`.
std::vector<uint8_t> signing_message(std::string_view domain, std::span<const uint8_t> signed_bytes);
// The same from the digest of the signed bytes, made elsewhere (piece by
// piece, for a file too large to hold).
std::vector<uint8_t> signing_message_of_digest(std::string_view domain, const qel_util::crypto::Sha256Digest& digest);

// Whether `signature` is exactly 64 bytes and a valid Ed25519 signature by
// `key` over the signing message of `domain` and `signed_bytes`.
bool verify_signed(const PublicKey& key, std::string_view domain, std::span<const uint8_t> signed_bytes,
                   std::span<const uint8_t> signature);
bool verify_signed_digest(const PublicKey& key, std::string_view domain, const qel_util::crypto::Sha256Digest& digest,
                          std::span<const uint8_t> signature);

}  // namespace qel_package::trust
