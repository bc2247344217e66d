/*
 * Runs the byte-to-UTF-16 conversion over one table of code pages and inputs, covering mapped,
 * undefined and malformed bytes and a refused page.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/utf.h"

namespace os {
namespace {

TEST(CodePageTest, BytesBecomeTheUnitsOfTheirCodePage) {
  struct Case {
    const char* name;
    uint32_t code_page;
    std::vector<uint8_t> bytes;
    std::optional<std::u16string> wide;
  };
  // The NUL row gives its length, 3, because a string built from the bare literal would end at the
  // first NUL.
  const Case cases[] = {
      {"ASCII in the ANSI code page", CP_ACP, {'h', 't', 't', 'p'}, u"http"},
      {"Latin-1 letters", 1252, {0xE9, 0xFC, 0xA0, 0xFF}, u"\u00E9\u00FC\u00A0\u00FF"},
      {"the euro sign and quotes of 0x80..0x9F", CP_ACP, {0x80, 0x93, 0x94, 0x99}, u"\u20AC\u201C\u201D\u2122"},
      {"bytes 1252 leaves undefined", 1252, {0x81, 0x8D, 0x8F, 0x90, 0x9D}, u"\u0081\u008D\u008F\u0090\u009D"},
      {"a NUL is converted like any byte", CP_ACP, {'a', 0, 'b'}, std::u16string(u"a\0b", 3)},
      {"UTF-8", CP_UTF8, {0xC3, 0xA9, 0xE2, 0x82, 0xAC}, u"\u00E9\u20AC"},
      {"invalid UTF-8 gives U+FFFD", CP_UTF8, {'a', 0xC3, 'b'}, u"a\uFFFDb"},
      {"an unknown code page", 932, {'a'}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Comparing whole optionals keeps a refusal distinct from an empty result.
    EXPECT_EQ(multi_byte_to_wide(c.code_page, c.bytes), c.wide) << c.name;
  }
  // The CP_ACP rows rely on this value.
  EXPECT_EQ(active_code_page(), 1252u);
}

}  // namespace
}  // namespace os
