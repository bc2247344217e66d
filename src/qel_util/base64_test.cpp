#include "qel_util/base64.h"

#include <gtest/gtest.h>

namespace qel_util::base64 {
namespace {

using V = std::vector<uint8_t>;

TEST(Base64Test, EncodesAndDecodesBack) {
  for (const V& data : {V{}, V{'f'}, V{'f', 'o'}, V{'f', 'o', 'o'}, V{0, 255, 128, 7}}) {
    const std::string text = encode(data);
    EXPECT_EQ(text.size() % 4, 0u);
    EXPECT_EQ(decode_strict(text), data) << text;
    EXPECT_EQ(decode_forgiving(text), data) << text;
  }
  EXPECT_EQ(encode(V{'f', 'o'}), "Zm8=");
}

TEST(Base64Test, StrictAndForgivingDifferOnPaddingAndSpace) {
  struct Case {
    const char* text;
    std::optional<V> strict, forgiving;
  } cases[] = {
      {"aGk=", V{'h', 'i'}, V{'h', 'i'}},
      {"aGk", std::nullopt, V{'h', 'i'}},
      {"aG k=\n", std::nullopt, V{'h', 'i'}},
      {"a", std::nullopt, std::nullopt},        // 4n + 1
      {"a*bc", std::nullopt, std::nullopt},     // outside the alphabet
      {"a-b_", std::nullopt, std::nullopt},     // the URL alphabet is another
      {"aG=k", std::nullopt, std::nullopt},     // padding inside
      {"=aGk", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    auto strict = decode_strict(c.text);
    EXPECT_EQ(strict ? std::optional<V>(*strict) : std::nullopt, c.strict) << c.text;
    EXPECT_EQ(decode_forgiving(c.text), c.forgiving) << c.text;
  }
}

// Each refusal names its reason; offsets count bytes from 0 and symbols are
// written as byte values.
TEST(Base64Test, StrictRefusalsSayWhy) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"aG*=", "Invalid symbol 42, offset 2."},
      {"aG=k", "Invalid symbol 61, offset 2."},   // padding before the last symbol
      {"=aGk", "Invalid symbol 61, offset 0."},
      {"aG k", "Invalid symbol 32, offset 2."},  // white space is not skipped
      {"aGk=\n", "Invalid symbol 61, offset 3."},  // "=" is padding only at the end
      {"aGk\xc3\xa9", "Invalid symbol 195, offset 3."},
      {"aGVsb", "Invalid input length: 5"},
      {"aGVsb===", "Invalid input length: 5"},
      {"aGl=", "Invalid last symbol 108, offset 2."},  // "hi" with spare bits set
      {"aB==", "Invalid last symbol 66, offset 1."},
      {"aGk", "Invalid padding"},
      {"aA=", "Invalid padding"},
      {"aGk==", "Invalid padding"},
      {"aGVs=", "Invalid padding"},
      {"====", "Invalid padding"},
  };
  for (const Case& c : cases) {
    auto decoded = decode_strict(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error(), c.message) << c.text;
  }
  EXPECT_EQ(decode_strict(""), V{});
  EXPECT_EQ(decode_strict("aA=="), V{'h'});
}

}  // namespace
}  // namespace qel_util::base64
