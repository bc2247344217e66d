/*
 * Checks the escaped form against literal expectations, from the empty text to non-ASCII letters
 * that pass unchanged.
 */
#include "qel_util/quoted.h"

#include <gtest/gtest.h>

namespace qel_util {
namespace {

TEST(Quoted, EscapesQuotesBackslashesAndControlCharacters) {
  struct Case {
    std::string_view text;
    std::string_view quoted;
  };
  // The explicit length 3 keeps the leading zero byte, where a plain literal would end.
  for (const Case& c : {Case{"", "\"\""}, Case{"a\"b\\c", "\"a\\\"b\\\\c\""},
                        Case{"\n\r\t", "\"\\n\\r\\t\""},
                        Case{std::string_view("\0\x01\x1f", 3), "\"\\u{0}\\u{1}\\u{1f}\""},
                        Case{"é …", "\"é …\""}}) {
    EXPECT_EQ(quoted(c.text), c.quoted) << c.text;
  }
}

}  // namespace
}  // namespace qel_util
