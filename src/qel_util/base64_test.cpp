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
    EXPECT_EQ(decode_strict(c.text), c.strict) << c.text;
    EXPECT_EQ(decode_forgiving(c.text), c.forgiving) << c.text;
  }
}

}  // namespace
}  // namespace qel_util::base64
