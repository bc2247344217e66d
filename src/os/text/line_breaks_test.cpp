#include "os/text/line_breaks.h"

#include <gtest/gtest.h>
#include <unicode/ubrk.h>
#include <unicode/ures.h>

#include <random>
#include <string>
#include <vector>

namespace os::text {
namespace {

// ICU's own breaker for the locale, boundary by boundary.
std::vector<uint32_t> icu_boundaries(std::u16string_view text, const char* locale) {
  std::vector<uint32_t> out;
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator* it = ubrk_open(UBRK_LINE, locale, reinterpret_cast<const UChar*>(text.data()),
                                 static_cast<int32_t>(text.size()), &status);
  EXPECT_TRUE(U_SUCCESS(status)) << locale;
  if (U_FAILURE(status)) return out;
  for (int32_t b = ubrk_following(it, 0); b != UBRK_DONE; b = ubrk_next(it)) out.push_back(static_cast<uint32_t>(b));
  ubrk_close(it);
  return out;
}

std::string shown(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    if (c == u'\n') {
      out += "\\n";
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\u" + std::to_string(static_cast<unsigned>(c));
    }
  }
  return out;
}

// Every locale with line break data of its own, and the root, each also
// with the strictness keywords.
std::vector<std::string> break_locales() {
  std::vector<std::string> ids = {"", "root", "en_US", "de_DE", "fr", "fi", "sv", "ja", "zh", "zh_Hant", "ko", "th"};
  UErrorCode status = U_ZERO_ERROR;
  UEnumeration* available = ures_openAvailableLocales(U_ICUDATA_NAME "-brkitr", &status);
  EXPECT_TRUE(U_SUCCESS(status));
  if (U_SUCCESS(status)) {
    while (const char* id = uenum_next(available, nullptr, &status)) ids.emplace_back(id);
    uenum_close(available);
  }
  std::vector<std::string> out;
  for (const std::string& id : ids) {
    out.push_back(id);
    for (const char* keyword : {"@lb=loose", "@lb=normal", "@lb=strict", "@lw=phrase"}) out.push_back(id + keyword);
  }
  return out;
}

TEST(SimpleLineBoundaries, BreaksAsTheRulesSay) {
  struct Case {
    std::u16string text;
    std::vector<uint32_t> boundaries;
  };
  const Case cases[] = {
      {u"", {}},
      {u"a", {1}},
      {u"Hello, world", {7, 12}},
      {u"Line 16", {5, 7}},
      {u"Click me", {6, 8}},
      {u"Clicked!", {8}},
      {u"Wait!Go?ok", {5, 8, 10}},         // a break after ! and ? before a letter
      {u"3.14, 2:30; x.y", {6, 12, 15}},   // none inside a number or at a stop
      {u"two  spaces ", {5, 12}},          // the spaces stay with the word before
      {u"a\nb\n\nc\n", {2, 4, 5, 7}},      // after each newline, the end after the last
      {u" lead", {1, 5}},
      {u"end !", {5}},                     // no break before "!" after a space
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> out = {99};
    ASSERT_TRUE(simple_line_boundaries(c.text, out)) << shown(c.text);
    EXPECT_EQ(out, c.boundaries) << shown(c.text);
    EXPECT_EQ(icu_boundaries(c.text, ""), c.boundaries) << shown(c.text);
  }
}

TEST(SimpleLineBoundaries, LeavesOtherTextToIcuUntouched) {
  const std::u16string others[] = {
      u"well-known",    // a hyphen breaks by what stands before it
      u"a .5",          // a space before a stop breaks by what follows it
      u"x ,y",
      u"tab\there",     // other controls and punctuation
      u"a\r\nb",
      u"(a)",
      u"\"q\"",
      u"caf\u00e9",     // anything outside ASCII
      u"\u65e5\u672c",
      u"\u2026\u2026",   // two of a character that stands alone
      u"\xD800\xD800",   // two lead surrogates are two characters
  };
  for (const std::u16string& text : others) {
    std::vector<uint32_t> out = {99};
    EXPECT_FALSE(simple_line_boundaries(text, out)) << shown(text);
    EXPECT_EQ(out, std::vector<uint32_t>{99}) << shown(text);
    // The full answer is ICU's.
    line_boundaries(text, "", out);
    EXPECT_EQ(out, icu_boundaries(text, "")) << shown(text);
  }
}

// A text of one character, every one of the basic plane's units and a
// sample of the others, ends its only line.
TEST(SimpleLineBoundaries, OneCharacterBreaksOnlyAtItsEnd) {
  std::vector<uint32_t> out;
  for (uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
    const std::u16string text(1, static_cast<char16_t>(unit));
    ASSERT_TRUE(simple_line_boundaries(text, out));
    ASSERT_EQ(out, icu_boundaries(text, "")) << unit;
  }
  for (char32_t c = 0x10000; c <= 0x10FFFF; c += 0x3F1) {
    const std::u16string text = {static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)),
                                 static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF))};
    ASSERT_TRUE(simple_line_boundaries(text, out));
    ASSERT_EQ(out, icu_boundaries(text, "")) << static_cast<uint32_t>(c);
  }
}

// Every string of up to five characters, each letter, digit and other
// character of the alphabet's classes standing for its class, against
// ICU's root rules: where the fast path answers, it answers as ICU does.
TEST(SimpleLineBoundaries, AnswersAsIcuForEveryShortString) {
  const std::u16string alphabet = u"aZ09 \n,.:;!?-";
  std::u16string text;
  std::vector<uint32_t> out;
  size_t answered = 0;
  for (size_t length = 1; length <= 5; ++length) {
    std::vector<size_t> digits(length, 0);
    for (;;) {
      text.clear();
      for (size_t d : digits) text.push_back(alphabet[d]);
      if (simple_line_boundaries(text, out)) {
        ++answered;
        ASSERT_EQ(out, icu_boundaries(text, "")) << shown(text);
      }
      size_t at = length;
      while (at > 0 && ++digits[at - 1] == alphabet.size()) digits[--at] = 0;
      if (at == 0) break;
    }
  }
  // The fast path answers most of them (all but those with a hyphen or a
  // space before a separator), so the comparison covers the alphabet.
  EXPECT_GT(answered, size_t{100000});
}

// Random longer strings of the alphabet for every locale with break data
// and its strictness keywords: the fast path and the full answer agree
// with that locale's breaker.
TEST(SimpleLineBoundaries, AnswersAsIcuForRandomTextInEveryLocale) {
  std::u16string alphabet = u"      \n\n,.:;!?0123456789";
  for (char16_t c = u'a'; c <= u'z'; ++c) alphabet.push_back(c);
  for (char16_t c = u'A'; c <= u'Z'; ++c) alphabet.push_back(c);
  std::mt19937 random(95);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<size_t> length_of(1, 80);
  std::vector<uint32_t> out;
  for (const std::string& locale : break_locales()) {
    size_t answered = 0;
    for (int round = 0; round < 400; ++round) {
      std::u16string text(length_of(random), u' ');
      for (char16_t& c : text) c = alphabet[pick(random)];
      const std::vector<uint32_t> expected = icu_boundaries(text, locale.c_str());
      if (simple_line_boundaries(text, out)) {
        ++answered;
        ASSERT_EQ(out, expected) << "'" << locale << "': " << shown(text);
      }
      line_boundaries(text, locale, out);
      ASSERT_EQ(out, expected) << "'" << locale << "': " << shown(text);
    }
    EXPECT_GT(answered, size_t{100}) << locale;
  }
}

}  // namespace
}  // namespace os::text
