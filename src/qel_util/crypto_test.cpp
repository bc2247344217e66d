#include "qel_util/crypto.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace qel_util::crypto {
namespace {

std::string crypto_test_hex(std::span<const uint8_t> bytes) {
  std::string out;
  for (uint8_t b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

Ed25519PublicKey::Bytes crypto_test_bytes(std::string_view hex) {
  Ed25519PublicKey::Bytes out{};
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
  return out;
}

TEST(Sha256Test, KnownDigests) {
  const std::string_view abc = "abc";
  EXPECT_EQ(crypto_test_hex(sha256({})), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(crypto_test_hex(sha256(std::span(reinterpret_cast<const uint8_t*>(abc.data()), abc.size()))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Point decoding at its edges: y must be below p = 2^255 - 19, x^2 must have
// a root, and x = 0 admits no sign bit.
TEST(Ed25519PointTest, DecodesOnlyCurvePoints) {
  struct Case {
    const char* hex;  // 32 bytes, little-endian y with the sign of x in bit 255
    bool point;
    const char* why;
  } cases[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", true, "an RFC 8032 key"},
      {"0100000000000000000000000000000000000000000000000000000000000000", true, "y = 1, the neutral point"},
      {"0100000000000000000000000000000000000000000000000000000000000080", false, "y = 1 with x = 0 negative"},
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", true, "y = -1, x = 0"},
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", false, "y = -1 with x = 0 negative"},
      {"0000000000000000000000000000000000000000000000000000000000000000", true, "y = 0, x = sqrt(-1)"},
      {"0000000000000000000000000000000000000000000000000000000000000080", true, "y = 0, the other root"},
      {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false, "y = p"},
      {"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false, "y = p + 1, which is 1 not reduced"},
      {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false, "y = 2^255 - 1"},
  };
  for (const Case& c : cases) {
    const Ed25519PublicKey::Bytes bytes = crypto_test_bytes(c.hex);
    EXPECT_EQ(is_ed25519_point(bytes), c.point) << c.why;
    EXPECT_EQ(Ed25519PublicKey::decode(bytes).has_value(), c.point) << c.why;
  }
}

}  // namespace
}  // namespace qel_util::crypto
