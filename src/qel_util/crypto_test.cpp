#include "qel_util/crypto.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>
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
// a root, and x = 0 admits no sign bit. A key must moreover not be of small
// order: the neutral point, the point of order 2, the two of order 4 and
// the four of order 8 decode, but are no keys.
TEST(Ed25519PointTest, DecodesOnlyCurvePointsAndKeysOnlyOfLargeOrder) {
  struct Case {
    const char* hex;  // 32 bytes, little-endian y with the sign of x in bit 255
    bool point;
    bool small_order;
    const char* why;
  } cases[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", true, false, "an RFC 8032 key"},
      {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", true, false, "another RFC 8032 key"},
      {"0100000000000000000000000000000000000000000000000000000000000000", true, true, "y = 1, the neutral point"},
      {"0100000000000000000000000000000000000000000000000000000000000080", false, false, "y = 1 with x = 0 negative"},
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", true, true, "y = -1, x = 0: order 2"},
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", false, false, "y = -1 with x = 0 negative"},
      {"0000000000000000000000000000000000000000000000000000000000000000", true, true, "y = 0, x = sqrt(-1): order 4"},
      {"0000000000000000000000000000000000000000000000000000000000000080", true, true, "y = 0, the other root"},
      {"c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a", true, true, "order 8"},
      {"c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa", true, true, "order 8, x negated"},
      {"26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05", true, true, "order 8, y negated"},
      {"26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85", true, true, "order 8, both negated"},
      {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false, false, "y = p"},
      {"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false, false,
       "y = p + 1, the neutral point not reduced"},
      {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false, false, "y = 2^255 - 1"},
  };
  for (const Case& c : cases) {
    const Ed25519PublicKey::Bytes bytes = crypto_test_bytes(c.hex);
    EXPECT_EQ(is_ed25519_point(bytes), c.point) << c.why;
    if (c.point) {
      EXPECT_EQ(is_small_order_ed25519(bytes), c.small_order) << c.why;
    }
    EXPECT_EQ(Ed25519PublicKey::decode(bytes).has_value(), c.point && !c.small_order) << c.why;
  }
}

// A digest made piece by piece is the digest of the whole, whatever the
// cut, and a fork of the stream goes on without changing the original.
TEST(Sha256Test, StreamedDigestsMatchTheWholeAndForksStayApart) {
  std::vector<uint8_t> data(200003);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * 7) % 253);
  const Sha256Digest whole = sha256(data);
  for (size_t piece : {size_t{1}, size_t{63}, size_t{64}, size_t{65536}, data.size()}) {
    Sha256Stream stream;
    for (size_t at = 0; at < data.size(); at += piece) {
      stream.update(std::span(data).subspan(at, std::min(piece, data.size() - at)));
    }
    EXPECT_EQ(stream.digest(), whole) << piece;
  }
  Sha256Stream prefix;
  prefix.update(std::span(data).first(1000));
  Sha256Stream fork = prefix;
  fork.update(std::span(data).subspan(1000));
  EXPECT_EQ(fork.digest(), whole);
  EXPECT_EQ(prefix.digest(), sha256(std::span(data).first(1000)));
  EXPECT_EQ(Sha256Stream().digest(), sha256({}));
}

}  // namespace
}  // namespace qel_util::crypto
