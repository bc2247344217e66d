// The word a double press and the line a triple press select in one text.
#include "qel_platform_windows/text/word_or_line.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace qel_platform_windows::text {
namespace {

using Range = std::pair<std::uint32_t, std::uint32_t>;

// `what` is printed when a case fails, since the cases share one loop. `range` is half-open and,
// like `offset`, counts UTF-16 units although `text` is UTF-8: a typographic apostrophe is three
// bytes but one unit.
struct Case {
  const char* what;
  std::string_view text;
  std::uint32_t offset;  // UTF-16
  Range range;
};

// Covers both sides of the apostrophe rule, the lone characters, and offsets that fall inside a
// character. The emoji sequence is two code points of two units each, hence {2, 6}; the accented
// word has four characters but five units, hence {0, 5}.
TEST(WordOrLineRange, WordsRunOverOneClassAndOtherCharactersStandAlone) {
  const Case cases[] = {
      {"an apostrophe inside a word", "I don't know", 3, {2, 7}},
      {"the apostrophe itself", "I don't know", 5, {2, 7}},
      {"a typographic apostrophe", "I don\u2019t know", 6, {2, 7}},
      {"a possessive before a full stop", "the dog's.", 5, {4, 9}},
      {"the full stop after it", "the dog's.", 9, {9, 10}},
      {"an apostrophe before a blank is punctuation", "dogs' bowl", 4, {4, 5}},
      {"a word ends at an apostrophe after it", "dogs' bowl", 1, {0, 4}},
      {"a leading quote stands alone", "'tis", 0, {0, 1}},
      {"a comma alone", "one, two", 3, {3, 4}},
      {"two commas are two characters", "a,,b", 2, {2, 3}},
      {"a run of blanks", "one   two", 4, {3, 6}},
      {"the offset after a word's end is the blank after it", "one two", 3, {3, 4}},
      {"ideographs run together", "\u6f22\u5b57 abc", 1, {0, 2}},
      {"an offset inside a surrogate pair is the pair", "a\U0001F600b", 2, {1, 3}},
      {"a mark stays with its letter", "cafe\u0301 au", 0, {0, 5}},
      {"an emoji sequence stays whole", "x \U0001F44D\U0001F3FD!", 2, {2, 6}},
      {"past the end: the last character", "word", 99, {0, 4}},
      {"an empty text", "", 0, {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(word_or_line_range(c.text, c.offset, kWordMode), c.range) << c.what;
  }
}

// The CR LF cases guard against an empty line appearing between the two: taken alone, the line
// feed at 3 would give {3, 3} instead of {0, 2}. Offset 4 is already the next line. U+2028 is
// listed to pin down that it does not end a line here, unlike U+2029.
TEST(WordOrLineRange, LinesRunBetweenLineBreaks) {
  const Case cases[] = {
      {"the middle line", "one\ntwo\nthree", 5, {4, 7}},
      {"the first line", "one\ntwo\nthree", 0, {0, 3}},
      {"the last line", "one\ntwo\nthree", 11, {8, 13}},
      {"a line break is the end of the line before it", "one\ntwo\nthree", 7, {4, 7}},
      {"past the end: the last line", "one\ntwo\nthree", 40, {8, 13}},
      {"a CR LF's carriage return", "ab\r\ncd", 2, {0, 2}},
      {"a CR LF's line feed", "ab\r\ncd", 3, {0, 2}},
      {"the line after a CR LF", "ab\r\ncd", 4, {4, 6}},
      {"a paragraph separator breaks", "ab\u2029cd", 3, {3, 5}},
      {"a line separator does not", "ab\u2028cd", 0, {0, 5}},
      {"an empty line between two breaks", "a\n\nb", 2, {2, 2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(word_or_line_range(c.text, c.offset, kLineMode), c.range) << c.what;
  }
}

}  // namespace
}  // namespace qel_platform_windows::text
