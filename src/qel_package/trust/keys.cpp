/*
 * Turns key text into checked keys, names keys by digest and verifies signatures over a
 * domain-separated message. Both verify functions end in the same message layout, one hashing the
 * bytes here and the other taking a finished digest, so a signature gets the same verdict by
 * either path.
 */
#include "qel_package/trust/keys.h"

#include <algorithm>

#include <fmt/format.h>

#include "qel_util/base64.h"
#include "qel_util/white_space.h"

namespace qel_package::trust {

namespace {

// A pattern, not finished text: it is formatted through fmt::runtime, which skips the compile-time
// check, so its placeholders must fit the one argument given.
constexpr std::string_view kNotBase64 = "a public key is not base64: {}";
constexpr std::string_view kNot32Bytes = "a public key must be 32 bytes";
constexpr std::string_view kNotAPoint = "not an Ed25519 public key: signature error";
constexpr size_t kKeyIdBytes = 8;

PackageError key_error(std::string detail) { return PackageError{PackageError::Kind::Key, std::move(detail)}; }

}  // namespace

std::expected<PublicKey, PackageError> parse_public_key(std::string_view text) {
  // Only the ends are trimmed; white space inside the text reaches the strict decoder and is
  // refused.
  auto decoded = qel_util::base64::decode_strict(qel_util::white_space::trim(text));
  if (!decoded) return std::unexpected(key_error(fmt::format(fmt::runtime(kNotBase64), decoded.error())));
  qel_util::crypto::Ed25519PublicKey::Bytes bytes{};
  // Must come before the copy, which would write past the fixed array for longer input. Empty text
  // decodes to no bytes and is refused here.
  if (decoded->size() != bytes.size()) return std::unexpected(key_error(std::string(kNot32Bytes)));
  std::copy(decoded->begin(), decoded->end(), bytes.begin());
  auto key = qel_util::crypto::Ed25519PublicKey::decode(bytes);
  if (!key) return std::unexpected(key_error(std::string(kNotAPoint)));
  return PublicKey{std::move(*key)};
}

std::string key_id(const PublicKey& key) {
  const qel_util::crypto::Sha256Digest digest = qel_util::crypto::sha256(key.bytes());
  return hex_lower(std::span(digest).first(kKeyIdBytes));
}

std::vector<uint8_t> signing_message(std::string_view domain, std::span<const uint8_t> signed_bytes) {
  return signing_message_of_digest(domain, qel_util::crypto::sha256(signed_bytes));
}

std::vector<uint8_t> signing_message_of_digest(std::string_view domain, const qel_util::crypto::Sha256Digest& digest) {
  std::vector<uint8_t> message(domain.begin(), domain.end());
  // Marks where the domain ends, so a domain that is a prefix of another cannot run on into the
  // digest.
  message.push_back(0);
  message.insert(message.end(), digest.begin(), digest.end());
  return message;
}

bool verify_signed(const PublicKey& key, std::string_view domain, std::span<const uint8_t> signed_bytes,
                   std::span<const uint8_t> signature) {
  if (signature.size() != 64) return false;
  return key.key.verify(signing_message(domain, signed_bytes), signature);
}

bool verify_signed_digest(const PublicKey& key, std::string_view domain, const qel_util::crypto::Sha256Digest& digest,
                          std::span<const uint8_t> signature) {
  if (signature.size() != 64) return false;
  return key.key.verify(signing_message_of_digest(domain, digest), signature);
}

}  // namespace qel_package::trust
