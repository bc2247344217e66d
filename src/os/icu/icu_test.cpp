#include "os/icu/icu.h"

#include <gtest/gtest.h>

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/ures.h>

#include <algorithm>
#include <string>
#include <vector>

#include "os/testing/available.h"

namespace os::icu {
namespace {

// The library's functions, reached through the table, answer as ICU's own
// (linked here directly): a wrong versioned name, a mixed-up slot or a
// constant that is not ICU's shows as a different answer.
TEST(IcuCommon, AnswersAsIcusOwnFunctions) {
  const char* error = nullptr;
  ASSERT_TRUE(available(&error)) << error;

  struct PropertyCase {
    Property property;
    UProperty icu;
  };
  const PropertyCase properties[] = {
      {Property::kAlphabetic, UCHAR_ALPHABETIC},     {Property::kGraphemeExtend, UCHAR_GRAPHEME_EXTEND},
      {Property::kWhiteSpace, UCHAR_WHITE_SPACE},    {Property::kXidContinue, UCHAR_XID_CONTINUE},
      {Property::kXidStart, UCHAR_XID_START},        {Property::kEmojiPresentation, UCHAR_EMOJI_PRESENTATION},
  };
  for (const char32_t c : {U'a', U'1', U' ', U'\u00A0', U'\u0301', U'\u05D0', U'\u3000', U'\U0001F600', U'\u2028'}) {
    for (const PropertyCase& p : properties) {
      EXPECT_EQ(has_binary_property(c, p.property), bool(u_hasBinaryProperty(UChar32(c), p.icu)))
          << uint32_t(c) << " " << int(p.icu);
    }
    EXPECT_EQ(int_property_value(c, Property::kNumericType), u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE));
    EXPECT_EQ(is_white_space(c), bool(u_isUWhiteSpace(UChar32(c))));
    EXPECT_EQ(is_whitespace(c), bool(u_isWhitespace(UChar32(c))));
    EXPECT_EQ(char_type(c), u_charType(UChar32(c)));
    EXPECT_EQ(fold_case(c), char32_t(u_foldCase(UChar32(c), U_FOLD_CASE_DEFAULT)));
  }

  // Line breaks of a text with a non-ASCII word.
  const std::u16string text = u"Grüße, schöne Welt — ok";
  ErrorCode status = kZeroError;
  BreakIterator* ours = break_open(BreakKind::kLine, "de", &status);
  ASSERT_TRUE(succeeded(status));
  break_set_text(ours, text.data(), int32_t(text.size()), &status);
  UErrorCode icu_status = U_ZERO_ERROR;
  UBreakIterator* theirs = ubrk_open(UBRK_LINE, "de", text.data(), int32_t(text.size()), &icu_status);
  ASSERT_TRUE(U_SUCCESS(icu_status));
  for (int32_t a = break_following(ours, 0), b = ubrk_following(theirs, 0);;
       a = break_next(ours), b = ubrk_next(theirs)) {
    EXPECT_EQ(a, b);
    if (a == kBreakDone || b == UBRK_DONE) break;
  }
  EXPECT_EQ(break_preceding(ours, 10), ubrk_preceding(theirs, 10));
  EXPECT_EQ(break_is_boundary(ours, 7), bool(ubrk_isBoundary(theirs, 7)));
  break_close(ours);
  ubrk_close(theirs);

  // Full case mappings, which change lengths.
  char upper[32] = {};
  status = kZeroError;
  const int32_t n = utf8_to_upper(upper, sizeof(upper), "stra\xC3\x9F" "e", 7, &status);
  ASSERT_TRUE(succeeded(status));
  EXPECT_EQ(std::string(upper, size_t(n)), "STRASSE");
  char16_t lower[8] = {};
  status = kZeroError;
  const std::u16string dotted = u"\u0130";
  EXPECT_EQ(to_lower(lower, 8, dotted.data(), 1, "", &status), 2);
  EXPECT_EQ(std::u16string(lower, 2), u"i\u0307");
  // A lowering longer than its first buffer is made again to fit.
  const std::u16string ten_dotted(10, u'\u0130');
  std::u16string expected;
  for (int i = 0; i < 10; ++i) expected += u"i\u0307";
  EXPECT_EQ(lower_case(ten_dotted), expected);
  // Too small a buffer tells the length it needs.
  status = kZeroError;
  EXPECT_EQ(utf8_to_upper(upper, 2, "stra\xC3\x9F" "e", 7, &status), 7);
  EXPECT_EQ(status, kBufferOverflowError);

  // Bidi levels of mixed text, and their visual order.
  const std::u16string mixed = u"ab \u05D0\u05D1 cd";
  status = kZeroError;
  Bidi* bidi = bidi_open_sized(int32_t(mixed.size()), 0, &status);
  bidi_set_para(bidi, mixed.data(), int32_t(mixed.size()), 0, &status);
  const BidiLevel* levels = bidi_levels(bidi, &status);
  ASSERT_TRUE(succeeded(status));
  const std::vector<BidiLevel> got(levels, levels + mixed.size());
  EXPECT_EQ(got, (std::vector<BidiLevel>{0, 0, 0, 1, 1, 0, 0, 0}));
  bidi_close(bidi);
  std::vector<int32_t> order(3);
  const BidiLevel runs[] = {0, 1, 1};
  bidi_reorder_visual(runs, 3, order.data());
  EXPECT_EQ(order, (std::vector<int32_t>{0, 2, 1}));

  // IDNA, locale ids and the data's bundles.
  status = kZeroError;
  Idna* idna = idna_open_uts46(kIdnaNontransitionalToAscii, &status);
  char ascii[64] = {};
  uint32_t errors = 0;
  const std::string domain = "b\xC3\xBC" "cher.example";
  const int32_t length =
      idna_name_to_ascii_utf8(idna, domain.data(), int32_t(domain.size()), ascii, 64, &errors, &status);
  EXPECT_TRUE(succeeded(status));
  EXPECT_EQ(std::string(ascii, size_t(std::max(length, 0))), "xn--bcher-kva.example");
  EXPECT_EQ(errors, 0u);
  idna_close(idna);

  char id[kLocaleFullnameCapacity] = {};
  status = kZeroError;
  locale_for_language_tag("sr-Latn-RS", id, sizeof(id), nullptr, &status);
  EXPECT_STREQ(id, "sr_Latn_RS");
  char script[kLocaleScriptCapacity] = {};
  locale_script(id, script, sizeof(script), &status);
  EXPECT_STREQ(script, "Latn");
  EXPECT_TRUE(locale_is_right_to_left("ar"));
  EXPECT_EQ(locale_lcid("en_US"), uloc_getLCID("en_US"));

  status = kZeroError;
  ResourceBundle* zones = res_open_direct(nullptr, "zoneinfo64", &status);
  ResourceBundle* names = res_by_key(zones, "Names", nullptr, &status);
  ASSERT_TRUE(succeeded(status));
  EXPECT_GT(res_size(names), 100);
  int32_t first_length = 0;
  const char16_t* first = res_string_by_index(names, 0, &first_length, &status);
  EXPECT_TRUE(succeeded(status));
  EXPECT_EQ(std::u16string(first, size_t(first_length)), u"ACT");
  res_close(names);
  res_close(zones);
}

// Without the library every function gives the answer ICU gives when it
// fails: a failing status and nothing made, false or zero for a property,
// the character itself for a fold; a status that already failed stays.
class IcuCommonMissing : public ::testing::Test {
 protected:
  void SetUp() override { os::testing::set_available(kFeatureIcuCommon, false); }
  void TearDown() override { os::testing::set_available(kFeatureIcuCommon, true); }
};

TEST_F(IcuCommonMissing, EveryCallFailsAsIcuDoes) {
  const char* error = nullptr;
  EXPECT_FALSE(available(&error));
  ASSERT_NE(error, nullptr);

  ErrorCode status = kZeroError;
  EXPECT_EQ(break_open(BreakKind::kLine, "", &status), nullptr);
  EXPECT_TRUE(failed(status));
  EXPECT_EQ(break_following(nullptr, 0), kBreakDone);
  EXPECT_EQ(break_next(nullptr), kBreakDone);
  EXPECT_FALSE(break_is_boundary(nullptr, 0));
  break_close(nullptr);

  status = kZeroError;
  EXPECT_EQ(text_open_utf8("abc", 3, &status), nullptr);
  EXPECT_TRUE(failed(status));

  EXPECT_FALSE(has_binary_property(U'a', Property::kAlphabetic));
  EXPECT_EQ(int_property_value(U'1', Property::kNumericType), kNumericTypeNone);
  EXPECT_FALSE(is_white_space(U' '));
  EXPECT_EQ(fold_case(U'A'), U'A');

  // The status that a caller's earlier step set is kept.
  status = kBufferOverflowError;
  EXPECT_EQ(res_open_direct(nullptr, "zoneinfo64", &status), nullptr);
  EXPECT_EQ(status, kBufferOverflowError);

  status = kZeroError;
  char out[8] = {};
  EXPECT_EQ(utf8_to_upper(out, 8, "abc", 3, &status), 0);
  EXPECT_TRUE(failed(status));
  EXPECT_EQ(lower_case(u"ABC"), std::nullopt);
  status = kZeroError;
  EXPECT_EQ(idna_open_uts46(0, &status), nullptr);
  EXPECT_TRUE(failed(status));
  status = kZeroError;
  EXPECT_EQ(bidi_open_sized(4, 0, &status), nullptr);
  EXPECT_TRUE(failed(status));

  // The visual order falls back to the logical one.
  std::vector<int32_t> order(3, -1);
  const BidiLevel runs[] = {0, 1, 1};
  bidi_reorder_visual(runs, 3, order.data());
  EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 2}));

  char key[4] = {};
  chars_of_units(u"a/b", key, 3);
  EXPECT_EQ(std::string(key, 3), "a/b");
}

}  // namespace
}  // namespace os::icu
