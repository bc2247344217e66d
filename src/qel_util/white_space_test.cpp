#include "qel_util/white_space.h"

#include <string>

#include <gtest/gtest.h>

namespace qel_util::white_space {
namespace {

// Every White_Space character of the Unicode Character Database, in UTF-8.
constexpr std::string_view kWhiteSpace[] = {
    "\t", "\n", "\v", "\f", "\r", " ",
    "\u0085", "\u00A0", "\u1680",
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
    "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

// Neighbours of those characters that are not White_Space: the control and
// format characters next to them, the zero-width ones, and byte sequences that
// share a prefix with a white-space character.
constexpr std::string_view kNotWhiteSpace[] = {
    "\x08", "\x0E", "\x1F", "x", "\u0084", "\u0086", "\u009F", "\u00A1", "\u1681", "\u180E",
    "\u200B", "\u200C", "\u2027", "\u202A", "\u202E", "\u2060", "\u205E", "\u3001", "\uFEFF",
};

TEST(WhiteSpace, LeadingLengthIsTheWholeCharacterForEachWhiteSpace) {
  for (std::string_view w : kWhiteSpace) {
    EXPECT_EQ(leading_length(w), w.size()) << static_cast<int>(static_cast<unsigned char>(w[0]));
    EXPECT_EQ(leading_length(std::string(w) + "a"), w.size());
  }
  for (std::string_view n : kNotWhiteSpace) {
    EXPECT_EQ(leading_length(n), 0u) << static_cast<int>(static_cast<unsigned char>(n[0]));
  }
  EXPECT_EQ(leading_length(""), 0u);
}

TEST(WhiteSpace, TruncatedSequencesAreNotWhiteSpace) {
  for (std::string_view w : kWhiteSpace) {
    for (size_t n = 1; n < w.size(); ++n) EXPECT_EQ(leading_length(w.substr(0, n)), 0u);
  }
}

TEST(WhiteSpace, TrimTable) {
  struct Case {
    std::string_view text;
    std::string_view start_trimmed;
    std::string_view trimmed;
  };
  const Case cases[] = {
      {"", "", ""},
      {"abc", "abc", "abc"},
      {" \t abc \r\n", "abc \r\n", "abc"},
      {"\u3000\u00A0a b\u2029\u0085", "a b\u2029\u0085", "a b"},
      {"\u2028", "", ""},
      {" \u200B ", "\u200B ", "\u200B"},  // a zero-width space stays
      {"a\u3000", "a\u3000", "a"},
      {"\u00A0", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_start(c.text), c.start_trimmed) << c.text;
    EXPECT_EQ(trim(c.text), c.trimmed) << c.text;
  }
}

TEST(WhiteSpace, TrimmingTheEndNeverSplitsACharacter) {
  // U+2080 ends in the byte 0x80, as does U+2000; U+0120 is the two bytes
  // C4 A0, whose last byte ends U+00A0. Neither is white space.
  EXPECT_EQ(trim("a\u2080"), "a\u2080");
  EXPECT_EQ(trim("a\u0120"), "a\u0120");
  EXPECT_EQ(trim("a\u00A0\u00A0"), "a");
}

}  // namespace
}  // namespace qel_util::white_space
