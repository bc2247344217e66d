#include "qel_platform_windows/menu/app_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "qel_core/i18n/translations.h"

namespace qel_platform_windows::menu {
namespace {

// ICU's comparable form of a label.
std::string icu_comparable(std::string_view label) {
  std::string bare;
  for (const char c : label) {
    if (c != '&') bare += c;
  }
  return comparable_by_icu(bare);
}

bool ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Every ASCII character before, inside and after a word, alone and
// repeated: the comparable form is ICU's.
TEST(AppMenu, AsciiLabelsCompareAsIcuTrimsAndLowerCasesThem) {
  for (int code = 0; code < 0x80; ++code) {
    const std::string c(1, static_cast<char>(code));
    for (const std::string& label : {c, c + c, c + "Edit" + c, "E" + c + "dIT", c + "&Ed" + c + "it " + c,
                                     "  " + c + "Z" + c + "\t"}) {
      EXPECT_EQ(comparable_label(label), icu_comparable(label)) << "character " << code;
    }
  }
  EXPECT_EQ(comparable_label(" &Edit\t"), "edit");
  EXPECT_EQ(comparable_label("  \u00c9DITION "), icu_comparable("  \u00c9DITION "));
  EXPECT_EQ(comparable_label("\u00a0Edit\u00a0"), icu_comparable("\u00a0Edit\u00a0"));
}

// An ASCII label is looked up among the catalog's ASCII labels only: that
// holds while no label of the catalog outside ASCII has an ASCII
// comparable form. Every catalog label, ASCII or not, names the Edit menu.
TEST(AppMenu, EditLabelsOutsideAsciiStayOutsideIt) {
  const qel_core::i18n::Translations& catalog = qel_core::i18n::builtin_menu_catalog();
  size_t outside = 0;
  for (const auto& [locale, entries] : catalog.locales) {
    for (const std::string_view key : {"Edit", "Windows Edit"}) {
      const std::optional<std::string_view> label = qel_core::i18n::lookup_with_fallback(catalog, locale, key);
      if (!label) continue;
      if (!ascii(*label)) {
        ++outside;
        EXPECT_FALSE(ascii(icu_comparable(*label))) << locale;
      }
      EXPECT_TRUE(is_edit_menu_label(*label)) << locale;
      EXPECT_TRUE(is_edit_menu_label(" " + std::string(*label) + " ")) << locale;
    }
  }
  EXPECT_GT(outside, size_t{0});
  EXPECT_TRUE(is_edit_menu_label("&EDIT"));
  EXPECT_FALSE(is_edit_menu_label("File"));
  EXPECT_FALSE(is_edit_menu_label("Edit more"));
}

}  // namespace
}  // namespace qel_platform_windows::menu
