/*
 * Compares the printed text of keys, keystrokes, menu items and labels with exact strings. Each
 * value goes through text_form_of, so a changed field name, field order or spacing in the output
 * makes a test fail.
 */
#include "qel_core/messages/menu_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qel_core::messages {
namespace {

namespace tf = records::text_form;

// Uses a fresh writer for each value, so no text carries over; the type of the value picks the
// write_text overload.
template <class T>
std::string text_form_of(const T& value) {
  tf::Writer w;
  write_text(w, value);
  return w.take();
}

TEST(MenuText, KeysAndShortcuts) {
  using input::KeyKind;
  using input::ShortcutKey;
  // The quote character shows that the writer escapes it, and the space shows the one character
  // that prints as a named key.
  const std::pair<ShortcutKey, const char*> keys[] = {
      {ShortcutKey::function(12), "F(12)"},
      {ShortcutKey::character(U'\''), R"(Char('\''))"},
      {ShortcutKey::character(U'k'), "Char('k')"},
      {ShortcutKey::character(U' '), "Space"},
      {ShortcutKey::named(KeyKind::PageUp), "PageUp"},
      {ShortcutKey::named(KeyKind::ArrowLeft), "Left"},
  };
  for (const auto& [key, expected] : keys) EXPECT_EQ(text_form_of(key), expected);
  const input::Keystroke k{.key = ShortcutKey::character(U'k'), .ctrl = true, .shift = true};
  EXPECT_EQ(text_form_of(k), "Shortcut { key: Char('k'), ctrl: true, alt: false, shift: true, meta: false }");
}

TEST(MenuText, AnActionPrintsItsTenFields) {
  MenuAction copy;
  copy.select_callback = 7;
  copy.label = "Copy";
  copy.role = static_cast<std::uint8_t>(i18n::MenuRole::Copy);
  // Set by hand because a new action starts with Always.
  copy.when = ShortcutWhen::Auto;
  EXPECT_EQ(text_form_of(MenuItem{copy}),
            R"(Action(MenuAction { id: 7, label: "Copy", shortcut: None, enabled: true, checked: None, role: Some(Copy), )"
            R"(when: Auto, icon: None, symbol: None, destructive: false }))");

  MenuSubmenu more;
  more.label = "More";
  more.items.push_back(MenuItem{MenuSeparator{}});
  ImageSource icon;
  icon.url = "icon.png";
  icon.variants = 3;
  // The content does not matter, as only the size 1024 reaches the text.
  icon.bytes = std::make_shared<const std::vector<uint8_t>>(1024);
  more.icon = icon;
  EXPECT_EQ(text_form_of(MenuItem{more}),
            R"(Submenu { label: "More", enabled: true, items: [Separator], icon: Some(ImageSource { uri: "icon.png", )"
            R"(size: None, scales: ImageScales(3), data: Some(ImageData(1024 bytes)) }), symbol: None, inline: false })");
}

TEST(MenuText, MenuLabels) {
  i18n::MenuStrings labels;
  labels.edit = "Bearbeiten";
  labels.roles[static_cast<std::uint8_t>(i18n::MenuRole::Copy)] = "Kopieren";
  EXPECT_EQ(text_form_of(labels),
            R"(MenuLabels { roles: {Copy: "Kopieren"}, edit_menu: Some("Bearbeiten"), window_menu: None, delete: None })");
  // 99 is past the 15 role names, so the lookup falls back.
  EXPECT_EQ(menu_role_name(99), "None");
}

}  // namespace
}  // namespace qel_core::messages
