/*
 * Prints menu values into a text writer, one field after another in a fixed order. The write_text
 * overloads build on each other: a submenu prints its items through the list overload, which calls
 * the item overload again for each, and actions hand their shortcut and icon to the keystroke and
 * image overloads. Each record, tuple, list, map or some() that is opened needs its own end(), so
 * a new early return or branch must keep them paired.
 */
#include "qel_core/messages/menu_text.h"

#include <array>
#include <string_view>

namespace qel_core::messages {

namespace {

namespace tf = records::text_form;

// Indexed by role code, so the order must stay that of the role numbers: 0 is About, 8 is Copy, 14
// is Close.
constexpr std::array<std::string_view, i18n::kMenuRoleCount> kRoles = {
    "About", "Hide", "HideOthers", "ShowAll", "Quit", "Undo", "Redo", "Cut",
    "Copy",  "Paste", "SelectAll", "Minimize", "Zoom", "ToggleFullScreen", "Close",
};

// An empty string still prints as a present value; only an unset one becomes None.
void optional_text(tf::Writer& w, const std::optional<std::string>& text) {
  if (text) {
    w.some().string(*text).end();
  } else {
    w.none();
  }
}

void optional_image(tf::Writer& w, const std::optional<ImageSource>& image) {
  if (image) {
    w.some();
    write_text(w, *image);
    w.end();
  } else {
    w.none();
  }
}

}  // namespace

// The bound check also catches kNoRole (255), which is how an absent role comes out as "None".
std::string_view menu_role_name(std::uint8_t role) { return role < kRoles.size() ? kRoles[role] : "None"; }

void write_text(tf::Writer& w, const input::ShortcutKey& key) {
  using input::KeyKind;
  // Space is kept as the character ' '; it prints as the named key.
  if (key.kind == KeyKind::Char && key.ch == U' ') {
    w.name("Space");
    return;
  }
  // There is no default case: KeyKind::None breaks out to the line after the switch, and a value
  // outside the enum would land there too.
  switch (key.kind) {
    case KeyKind::Char: w.tuple("Char").character(key.ch).end(); return;
    case KeyKind::Function: w.tuple("F").unsigned_integer(key.number).end(); return;
    case KeyKind::Enter: w.name("Enter"); return;
    case KeyKind::Escape: w.name("Escape"); return;
    case KeyKind::Tab: w.name("Tab"); return;
    case KeyKind::Backspace: w.name("Backspace"); return;
    case KeyKind::Delete: w.name("Delete"); return;
    case KeyKind::Insert: w.name("Insert"); return;
    case KeyKind::ArrowUp: w.name("Up"); return;
    case KeyKind::ArrowDown: w.name("Down"); return;
    case KeyKind::ArrowLeft: w.name("Left"); return;
    case KeyKind::ArrowRight: w.name("Right"); return;
    case KeyKind::Home: w.name("Home"); return;
    case KeyKind::End: w.name("End"); return;
    case KeyKind::PageUp: w.name("PageUp"); return;
    case KeyKind::PageDown: w.name("PageDown"); return;
    case KeyKind::None: break;
  }
  w.name("None");
}

void write_text(tf::Writer& w, const input::Keystroke& k) {
  w.record("Shortcut").field("key");
  // field("key") has written only the name; this call supplies its value, so nothing may come
  // between them.
  write_text(w, k.key);
  w.field("ctrl").boolean(k.ctrl).field("alt").boolean(k.alt).field("shift").boolean(k.shift);
  w.field("meta").boolean(k.meta).end();
}

void write_text(tf::Writer& w, const ImageSource& image) {
  w.record("ImageSource").field("uri").string(image.url).field("size");
  if (image.size) {
    w.some().size(image.size->width, image.size->height).end();
  } else {
    w.none();
  }
  w.field("scales").tuple("ImageScales").unsigned_integer(image.variants).end();
  w.field("data");
  if (image.bytes) {
    // Prints only the byte count, as in "ImageData(1024 bytes)", never the contents.
    w.some().value(tf::ImageData{.bytes = image.bytes->size()}).end();
  } else {
    w.none();
  }
  w.end();
}

void write_text(tf::Writer& w, std::span<const MenuItem> items) {
  w.list();
  for (const MenuItem& item : items) write_text(w, item);
  w.end();
}

void write_text(tf::Writer& w, const MenuItem& item) {
  if (std::holds_alternative<MenuSeparator>(item.item)) {
    w.name("Separator");
    return;
  }
  if (const auto* sub = std::get_if<MenuSubmenu>(&item.item)) {
    // A missing label prints as "", the same as an empty one, unlike icon and symbol, where None
    // shows the difference.
    w.record("Submenu").field("label").string(sub->label.value_or(std::string()));
    w.field("enabled").boolean(sub->enabled).field("items");
    // Recurses through the list overload, so nested submenus print in full at any depth.
    write_text(w, std::span<const MenuItem>(sub->items));
    w.field("icon");
    optional_image(w, sub->icon);
    w.field("symbol");
    optional_text(w, sub->symbol);
    w.field("inline").boolean(sub->inline_items).end();
    return;
  }
  const auto& action = std::get<MenuAction>(item.item);
  // Opens two levels, the Action tuple and the MenuAction record inside it; the two end() calls at
  // the bottom close them.
  w.tuple("Action").record("MenuAction").field("id").unsigned_integer(action.select_callback);
  w.field("label").string(action.label.value_or(std::string())).field("shortcut");
  if (action.shortcut) {
    w.some();
    write_text(w, *action.shortcut);
    w.end();
  } else {
    w.none();
  }
  w.field("enabled").boolean(action.enabled).field("checked");
  // Three states share one number: 2 prints None, 0 prints Some(false) and 1 prints Some(true).
  if (action.checked == 2) {
    w.none();
  } else {
    w.some().boolean(action.checked != 0).end();
  }
  w.field("role");
  // Tests the range itself instead of calling menu_role_name, because a known role must be wrapped
  // in Some, as in Some(Copy).
  if (action.role < kRoles.size()) {
    w.some().name(kRoles[action.role]).end();
  } else {
    w.none();
  }
  constexpr std::array<std::string_view, 3> kWhen = {"Auto", "Always", "NotEditing"};
  const auto when = static_cast<std::size_t>(action.when);
  // A code past the table falls back to "Auto" rather than reading outside it.
  w.field("when").name(when < kWhen.size() ? kWhen[when] : kWhen[0]);
  w.field("icon");
  optional_image(w, action.icon);
  w.field("symbol");
  optional_text(w, action.symbol);
  w.field("destructive").boolean(action.destructive).end().end();
}

void write_text(tf::Writer& w, const i18n::MenuStrings& labels) {
  w.record("MenuLabels").field("roles").map();
  // Keys are role names, not numbers, so the entry for role 8 prints as Copy: "...".
  for (const auto& [role, label] : labels.roles) w.key(menu_role_name(role)).string(label);
  w.end().field("edit_menu");
  optional_text(w, labels.edit);
  w.field("window_menu");
  optional_text(w, labels.window);
  w.field("delete");
  optional_text(w, labels.del);
  w.end();
}

}  // namespace qel_core::messages
