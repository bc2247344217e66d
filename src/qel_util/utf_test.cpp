/*
 * Tests the UTF-8 and UTF-16 functions against fixed tables first, then against each other on
 * random text. The tables spell out byte positions, so they depend on the exact length and content
 * of the shared sample strings. Expected values come from hand-decoded sequences, while the last
 * test takes the lossy conversion as its reference for the offset functions. Samples with long
 * ASCII runs are there to make the block steps and the single-character steps meet.
 */
#include "qel_util/utf.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qel_util::utf {
namespace {

using namespace std::string_literals;

// Nineteen is two blocks of eight and three bytes over, so what follows starts off a block
// boundary. The table below counts on this length.
const std::string kAsciiRun(19, 'x');  // long enough to take the eight-byte path

struct InvalidCase {
  std::string bytes;
  size_t valid_up_to;
  std::optional<uint8_t> error_len;
};

TEST(Utf8Validate, AcceptsWellFormedText) {
  // The s suffix keeps the zero byte in "\x00\x7F"; built from a plain literal, that string would
  // end before it. The list also holds U+FFFF and U+10FFFF, the last characters of three and four
  // bytes.
  for (const std::string& s : {""s, "plain ascii"s, "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9D\x84\x9E"s,
                               "\xEF\xBF\xBF\xF4\x8F\xBF\xBF"s, "\x00\x7F"s, kAsciiRun + "\xE6\x97\xA5" + kAsciiRun}) {
    EXPECT_TRUE(validate_utf8(s).has_value()) << s;
  }
}

TEST(Utf8Validate, ReportsMaximalSubparts) {
  // In the last two rows the positions follow from the run: 19 + 3 bytes of a valid character puts
  // the stray BF at 22, and two runs put F1 at 38.
  const std::vector<InvalidCase> cases = {
      {"\x80", 0, 1},                          // lone continuation byte
      {"a\xC0\x80", 1, 1},                     // overlong lead C0
      {"\xC1\xBF", 0, 1},                      // overlong lead C1
      {"\xC2\x41", 0, 1},                      // missing continuation
      {"\xE0\x80\x80", 0, 1},                  // overlong: E0 needs A0..BF next
      {"\xE0\xA0\x41", 0, 2},                  // third byte missing
      {"\xED\xA0\x80", 0, 1},                  // encoded surrogate
      {"\xF0\x8F\xBF\xBF", 0, 1},              // overlong: F0 needs 90..BF next
      {"\xF0\x90\x80\x41", 0, 3},              // fourth byte missing
      {"\xF4\x90\x80\x80", 0, 1},              // above U+10FFFF
      {"\xF5\x80\x80\x80", 0, 1},              // lead byte never valid
      {"\xFF", 0, 1},
      {"\xC2", 0, std::nullopt},               // input ends inside a sequence
      {"ab\xE0\xA0", 2, std::nullopt},
      {"\xF0\x90\x80", 0, std::nullopt},
      {kAsciiRun + "\xE2\x82\xAC" + "\xBF", 22, 1},  // after the fast path
      {kAsciiRun + kAsciiRun + "\xF1", 38, std::nullopt},
  };
  for (const InvalidCase& c : cases) {
    auto r = validate_utf8(c.bytes);
    // Must be an ASSERT, as reading error() from a result that holds success is undefined.
    // PrintToString makes the raw bytes readable in a failure.
    ASSERT_FALSE(r.has_value()) << testing::PrintToString(c.bytes);
    EXPECT_EQ(r.error().valid_up_to, c.valid_up_to) << testing::PrintToString(c.bytes);
    EXPECT_EQ(r.error().error_len, c.error_len) << testing::PrintToString(c.bytes);
    // The span overload sees the same bytes.
    std::span<const uint8_t> span(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(validate_utf8(span).error(), r.error());
  }
}

TEST(Utf8Validate, MessagesUseTheFixedTemplates) {
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ((Utf8Error{3, 2}.message()), "invalid utf-8 sequence of 2 bytes from index 3");
  EXPECT_EQ((Utf8Error{0, 1}.message()), "invalid utf-8 sequence of 1 bytes from index 0");
  EXPECT_EQ((Utf8Error{5, std::nullopt}.message()), "incomplete utf-8 byte sequence from index 5");
  // The index counts the two valid letters before the unfinished sequence.
  EXPECT_EQ(validate_utf8("ok\xE0\xA0").error().message(), "incomplete utf-8 byte sequence from index 2");
}

// The example of the Unicode Standard, table 3-8: one U+FFFD per maximal subpart.
const std::string kUnicodeExample = "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64";
// F1 80 80, E1 80 and C2 give one replacement each. The later 80 and 80 BF are stray continuation
// bytes and give one per byte, so 13 bytes become 10 units.
const std::u16string kUnicodeExample16 = u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd";

TEST(Utf8Lossy, ReplacesEachMaximalSubpart) {
  EXPECT_EQ(utf8_to_utf16_lossy(kUnicodeExample), kUnicodeExample16);
  // The literal is split because b, c and d are hex digits and would otherwise be read as part of
  // the escape before them.
  EXPECT_EQ(utf8_lossy(kUnicodeExample), "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
                                         "b\xEF\xBF\xBD"
                                         "c\xEF\xBF\xBD\xEF\xBF\xBD"
                                         "d");
  // Two bytes of an unfinished four-byte sequence are one subpart, hence one replacement.
  EXPECT_EQ(utf8_to_utf16_lossy("end\xF0\x9F"), u"end\uFFFD");
  EXPECT_EQ(utf8_lossy("caf\xC3\xA9"), "caf\xC3\xA9");
}

TEST(Utf16Conversion, RoundTripsMixedText) {
  const std::string utf8 = kAsciiRun + "h\xC3\xA9llo \xE2\x82\xAC\xF0\x9D\x84\x9E \xE6\x97\xA5\xE6\x9C\xAC" + kAsciiRun;
  // Widening char by char through the iterators is right only because the run is ASCII.
  const std::u16string utf16 = std::u16string(kAsciiRun.begin(), kAsciiRun.end()) + u"h\u00E9llo \u20AC\U0001D11E \u65E5\u672C" +
                               std::u16string(kAsciiRun.begin(), kAsciiRun.end());
  ASSERT_EQ(utf8_to_utf16(utf8).value(), utf16);
  EXPECT_EQ(utf16_to_utf8(utf16).value(), utf8);
  EXPECT_EQ(utf16_length(utf8), utf16.size());
  // Empty input is a success with an empty result, not an error.
  EXPECT_EQ(utf8_to_utf16("").value(), u"");
  EXPECT_EQ(utf16_to_utf8(u"").value(), "");
}

TEST(Utf16Conversion, StrictFailsOnInvalidInput) {
  // ED allows only 80..9F next, so the subpart is the single byte at index 3.
  auto bad8 = utf8_to_utf16("abc\xED\xA0\x80");
  ASSERT_FALSE(bad8.has_value());
  EXPECT_EQ(bad8.error(), (Utf8Error{3, 1}));

  const std::u16string lone_high = u"ab" + std::u16string(1, char16_t(0xD800)) + u"c";
  // The first four letters take the four-unit step and the other two go singly, so index 6 also
  // checks that both steps advance the position.
  const std::u16string lone_low = u"abcdef" + std::u16string(1, char16_t(0xDC00));
  // Low before high is no pair: the strict form stops at index 0 and the lossy one writes two
  // replacements.
  const std::u16string reversed = {char16_t(0xDC00), char16_t(0xD800)};
  EXPECT_EQ(utf16_to_utf8(lone_high).error(), Utf16Error{2});
  EXPECT_EQ(utf16_to_utf8(lone_low).error(), Utf16Error{6});
  EXPECT_EQ(utf16_to_utf8(reversed).error(), Utf16Error{0});
  EXPECT_EQ(Utf16Error{6}.message(), "unpaired surrogate at index 6");

  EXPECT_EQ(utf16_to_utf8_lossy(lone_high), "ab\xEF\xBF\xBD" "c");
  EXPECT_EQ(utf16_to_utf8_lossy(reversed), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8Append, WritesScalarsAndReplacesNonScalars) {
  std::string out;
  // One scalar for each encoded length from one to four bytes, then a surrogate and the first
  // value past the range.
  for (char32_t c : {U'A', char32_t(0xE9), char32_t(0x20AC), char32_t(0x1D11E), char32_t(0xD800), char32_t(0x110000)}) {
    append_utf8(out, c);
  }
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\xEF\xBF\xBD\xEF\xBF\xBD");
}

// "a€𝄞b": bytes a 0, € 1..3, 𝄞 4..7, b 8; UTF-16 units a 0, € 1, 𝄞 2..3, b 4.
const std::string kOffsetText = "a\xE2\x82\xAC\xF0\x9D\x84\x9E" "b";

TEST(Utf16Offsets, ByteToUtf16) {
  // Bytes 2 and 3 lie inside the euro sign and map to its start, unit 1; bytes 5 and 7 lie inside
  // the four-byte character and map to unit 2. 100 is past the end and gives the full five units.
  const std::vector<std::pair<size_t, size_t>> cases = {
      {0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {7, 2}, {8, 4}, {9, 5}, {100, 5}};
  for (auto [byte, unit] : cases) EXPECT_EQ(utf16_offset_from_byte(kOffsetText, byte), unit) << byte;
}

TEST(Utf16Offsets, Utf16ToByte) {
  // Unit 3 falls between the halves of the pair, so it gives byte 4, where that character starts.
  const std::vector<std::pair<size_t, size_t>> cases = {{0, 0}, {1, 1}, {2, 4}, {3, 4}, {4, 8}, {5, 9}, {99, 9}};
  for (auto [unit, byte] : cases) EXPECT_EQ(byte_offset_from_utf16(kOffsetText, unit), byte) << unit;
}

TEST(Utf16Offsets, LongAsciiRunsAroundMultibyte) {
  // The euro sign takes bytes 20 to 22, so the text has 43 bytes and 41 units, and past it the two
  // offsets differ by two.
  const std::string text = std::string(20, 'x') + "\xE2\x82\xAC" + std::string(20, 'y');
  // Twenty letters, one unit for the euro sign and seven more letters make 28.
  EXPECT_EQ(utf16_offset_from_byte(text, 30), 28u);
  EXPECT_EQ(byte_offset_from_utf16(text, 28), 30u);
  // Byte 21 is inside the euro sign and counts as its start.
  EXPECT_EQ(utf16_offset_from_byte(text, 21), 20u);
  EXPECT_EQ(byte_offset_from_utf16(text, 20), 20u);
  EXPECT_EQ(byte_offset_from_utf16(text, 21), 23u);
  EXPECT_EQ(utf16_offset_from_byte(text, text.size()), 41u);
}

TEST(Utf16Offsets, InvalidBytesCountAsReplacement) {
  EXPECT_EQ(utf16_offset_from_byte(kUnicodeExample, kUnicodeExample.size()), kUnicodeExample16.size());
  // F1 80 80 is one subpart: bytes 1..3 are one unit.
  EXPECT_EQ(utf16_offset_from_byte(kUnicodeExample, 4), 2u);
  EXPECT_EQ(byte_offset_from_utf16(kUnicodeExample, 2), 4u);
}

// Random text drawn from characters of every length, with some invalid bytes:
// the offset conversions agree with the lossy conversion at every boundary.
TEST(Utf16Offsets, AgreeWithConversionOnRandomText) {
  // Neighbouring fragments can join: E0 A0 followed by 80 is the valid U+0800, one unit. Counting
  // fragments would therefore give wrong totals, so the conversion is the reference.
  const std::vector<std::string> fragments = {"a", "bcdefghij", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x80", "\xE0\xA0"};
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 rng(12345);
  for (int round = 0; round < 200; ++round) {
    std::string text;
    std::vector<size_t> boundaries = {0};
    // Gives 0 to 11 fragments, so empty text can occur too.
    int n = static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) {
      text += fragments[rng() % fragments.size()];
      boundaries.push_back(text.size());
    }
    const std::u16string converted = utf8_to_utf16_lossy(text);
    ASSERT_EQ(utf16_length(text), converted.size());
    ASSERT_EQ(utf16_offset_from_byte(text, text.size()), converted.size());
    // Runs one past the end to cover clamping as well.
    for (size_t u = 0; u <= converted.size() + 1; ++u) {
      size_t b = byte_offset_from_utf16(text, u);
      size_t back = utf16_offset_from_byte(text, b);
      // back is below u only when u splits a surrogate pair or lies past the end; here that is by
      // one unit.
      ASSERT_LE(back, u);
      // A returned byte offset is a character boundary, so going there and back must not move it.
      ASSERT_EQ(byte_offset_from_utf16(text, back), b);
      // The prefix up to b converts to exactly `back` units.
      ASSERT_EQ(utf8_to_utf16_lossy(std::string_view(text).substr(0, b)), converted.substr(0, back));
    }
  }
}

}  // namespace
}  // namespace qel_util::utf
