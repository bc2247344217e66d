// The diagnostic text forms of keys, keystrokes, menus, menu labels and
// image sources, as the desktop requests that carry them print.
#pragma once

#include <span>

#include "qel_core/i18n/menu_strings.h"
#include "qel_core/input/keystroke.h"
#include "qel_core/messages/density_variants.h"
#include "qel_core/messages/menus.h"
#include "qel_core/records/text_form.h"

namespace qel_core::messages {

// `Char('k')`, `Space`, `PageUp`, `F(12)`.
void write_text(records::text_form::Writer& w, const input::ShortcutKey& key);
// `Shortcut { key: ..., ctrl: .., alt: .., shift: .., meta: .. }`.
void write_text(records::text_form::Writer& w, const input::Keystroke& keystroke);
void write_text(records::text_form::Writer& w, const MenuItem& item);
void write_text(records::text_form::Writer& w, std::span<const MenuItem> items);
// `MenuLabels { roles: {Copy: "..."}, edit_menu: .., window_menu: .., delete: .. }`.
void write_text(records::text_form::Writer& w, const i18n::MenuStrings& labels);
void write_text(records::text_form::Writer& w, const ImageSource& image);
// A menu role by its code (`Copy`); `None` stands for an absent one.
std::string_view menu_role_name(std::uint8_t role);

}  // namespace qel_core::messages
