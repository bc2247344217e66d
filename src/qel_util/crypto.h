// SHA-256 digests, Ed25519 signature checks and random bytes, from the
// system's crypto library (OpenSSL 3's libcrypto), which is opened on the
// first call: a process that never digests content, checks a signature
// or draws random bytes maps none of its pages. The library is a
// dependency of the runner; when it cannot be opened the program stops
// with the reason.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace qel_util::crypto {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest sha256(std::span<const uint8_t> bytes);

// Each byte as two lower-case hex digits, high nibble first: the form in
// which digests are written down and compared.
std::string hex_lower(std::span<const uint8_t> bytes);

// SHA-1, only where a protocol fixes it (the WebSocket opening handshake's
// accept value); never for content or signatures.
using Sha1Digest = std::array<uint8_t, 20>;
Sha1Digest sha1(std::span<const uint8_t> bytes);

// Fills `out` from the library's cryptographically secure random source;
// the program stops when the source fails.
void random_bytes(std::span<uint8_t> out);

// A SHA-256 digest made piece by piece, for content too large to hold: the
// pieces in order give the digest of their concatenation. Moves; copying
// forks the state, so that one prefix can end in two digests.
class Sha256Stream {
 public:
  Sha256Stream();
  Sha256Stream(const Sha256Stream& other);
  Sha256Stream& operator=(const Sha256Stream& other);
  Sha256Stream(Sha256Stream&&) noexcept = default;
  Sha256Stream& operator=(Sha256Stream&&) noexcept = default;

  void update(std::span<const uint8_t> bytes);
  // The digest of everything given so far; the stream can go on after it.
  Sha256Digest digest() const;

 private:
  std::shared_ptr<void> context_;  // the library's EVP_MD_CTX, owned alone
};

// An Ed25519 public key (RFC 8032): its 32 bytes, decoded once into the
// crypto library's key. Copies share the decoded key; the key is only read,
// so checks may run on several threads at once.
class Ed25519PublicKey {
 public:
  using Bytes = std::array<uint8_t, 32>;

  // The key of 32 bytes that decode to a point of the curve (RFC 8032
  // section 5.1.3: a y coordinate below p whose x exists, and no sign bit on
  // x = 0) and that is not of small order (the neutral point and the seven
  // other points that eight doublings take to it: any signature "verifies"
  // with some of them); none for any other bytes. The crypto library's raw
  // import does not check this itself.
  static std::optional<Ed25519PublicKey> decode(const Bytes& bytes);

  const Bytes& bytes() const { return bytes_; }

  // Whether `signature` is a valid Ed25519 signature of `message` by this
  // key. The check is the strict one of the crypto library: a signature of
  // any length but 64 bytes, whose S is not below the group order, or whose
  // R is not the canonical encoding of a point of large order, does not
  // verify.
  bool verify(std::span<const uint8_t> message, std::span<const uint8_t> signature) const;

 private:
  Ed25519PublicKey(const Bytes& bytes, std::shared_ptr<void> key) : bytes_(bytes), key_(std::move(key)) {}

  Bytes bytes_;
  std::shared_ptr<void> key_;  // the library's EVP_PKEY
};

// RFC 8032 section 5.1.3: whether the 32 bytes are the encoding of a point
// of edwards25519.
bool is_ed25519_point(const Ed25519PublicKey::Bytes& bytes);

// For bytes that `is_ed25519_point` accepts: whether the point's order
// divides 8, that is three doublings give the neutral point.
bool is_small_order_ed25519(const Ed25519PublicKey::Bytes& bytes);

}  // namespace qel_util::crypto
