/*
 * Checks the hasher against fixed vectors, then that only the byte stream counts: splitting it
 * over several writes or feeding it as an integer gives the same hash.
 */
#include "qel_util/siphash.h"

#include <gtest/gtest.h>

#include <array>

namespace qel_util {
namespace {

std::array<unsigned char, 64> counting_bytes() {
  std::array<unsigned char, 64> b{};
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(i);
  return b;
}

// Packs eight consecutive byte values, lowest first: key_half(8) gives 0x0f0e0d0c0b0a0908.
uint64_t key_half(unsigned char first) {
  uint64_t k = 0;
  for (int i = 0; i < 8; ++i) k |= uint64_t(first + i) << (8 * i);
  return k;
}

// The published vectors: key 00..0f, messages 00..(n-1).
TEST(SipHash, MatchesThePublishedVectorsOfTwoFour) {
  auto bytes = counting_bytes();
  struct Case {
    size_t length;
    uint64_t expected;
  };
  // Lengths 7 and 15 leave seven tail bytes beside the length byte; 0 and 8 leave none.
  for (Case c : {Case{0, 0x726fdb47dd0e0e31ull}, Case{7, 0xab0200f58b01d137ull}, Case{8, 0x93f5f5799a932462ull},
                 Case{15, 0xa129ca6149be45e5ull}}) {
    SipHasher24 h(key_half(0), key_half(8));
    h.write(bytes.data(), c.length);
    EXPECT_EQ(h.finish(), c.expected) << c.length;
  }
}

TEST(SipHash, PiecewiseFeedingEqualsOneWrite) {
  auto bytes = counting_bytes();
  SipHasher13 whole;
  whole.write(bytes.data(), 37);
  SipHasher13 pieces;
  pieces.write(bytes.data(), 3);
  // Three bytes already wait in the tail, so five of these nine complete that word and four stay
  // pending.
  pieces.write(bytes.data() + 3, 9);
  pieces.write(bytes.data() + 12, 25);
  EXPECT_EQ(whole.finish(), pieces.finish());
}

TEST(SipHash, IntegersAreLittleEndian) {
  SipHasher13 a, b;
  a.write_u32(0x04030201u);
  const unsigned char le[] = {1, 2, 3, 4};
  b.write(le, 4);
  EXPECT_EQ(a.finish(), b.finish());
  SipHasher13 one, two;
  one.write_u8(1);
  two.write_u8(2);
  EXPECT_NE(one.finish(), two.finish());
}

}  // namespace
}  // namespace qel_util
