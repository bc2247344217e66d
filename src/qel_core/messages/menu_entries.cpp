/*
 * Copies menu trees into the forms their users need and looks up an action by a key press.
 * build_entries and build_into call each other, going one level deeper into the tree each time,
 * while build_into appends to one output list and looks at its last item to decide on separators.
 * plain_actions filters that result further. The shortcut search copies nothing until it has a
 * match and leaves the walk to the template in the header.
 */
#include "qel_core/messages/menu_entries.h"

namespace qel_core::messages::menu {

namespace {

// An empty list answers false, which is why a leading separator gets through build_into.
bool ends_with_separator(const std::vector<MenuItem>& out) {
  return !out.empty() && std::holds_alternative<MenuSeparator>(out.back().item);
}

void close_section(std::vector<MenuItem>& out) {
  if (!out.empty() && !ends_with_separator(out)) out.push_back(MenuItem{MenuSeparator{}});
}

// Marks only the entry itself; the items inside a submenu keep their own flags. The shortcut
// search skips a disabled submenu whole, so it does not reach them either.
void disable(MenuItem& entry) {
  if (auto* action = std::get_if<MenuAction>(&entry.item)) action->enabled = false;
  if (auto* submenu = std::get_if<MenuSubmenu>(&entry.item)) submenu->enabled = false;
}

void build_into(std::span<const MenuItem> entries, std::vector<MenuItem>& out) {
  for (const MenuItem& entry : entries) {
    if (std::holds_alternative<MenuSeparator>(entry.item)) {
      if (!ends_with_separator(out)) out.push_back(entry);
    } else if (std::holds_alternative<MenuAction>(entry.item)) {
      out.push_back(entry);
    } else {
      const auto& submenu = std::get<MenuSubmenu>(entry.item);
      if (!submenu.inline_items) {
        MenuSubmenu built{.label = submenu.label,
                          .icon = submenu.icon,
                          .symbol = submenu.symbol,
                          .enabled = submenu.enabled,
                          .inline_items = false,
                          .items = build_entries(submenu.items)};
        out.push_back(MenuItem{std::move(built)});
        continue;
      }
      close_section(out);
      // The section's own label, icon and symbol are not carried over, only its items.
      for (MenuItem& item : build_entries(submenu.items)) {
        if (!submenu.enabled) disable(item);
        out.push_back(std::move(item));
      }
      close_section(out);
    }
  }
}

}  // namespace

std::vector<MenuItem> build_entries(std::span<const MenuItem> entries) {
  std::vector<MenuItem> out;
  out.reserve(entries.size());
  build_into(entries, out);
  while (ends_with_separator(out)) out.pop_back();
  return out;
}

std::vector<MenuItem> plain_actions(std::span<const MenuItem> entries) {
  std::vector<MenuItem> out;
  for (MenuItem& entry : build_entries(entries)) {
    if (std::holds_alternative<MenuSeparator>(entry.item)) {
      // Requires an action just before it. When Copy is dropped from "a - Copy - b", the second
      // separator finds a separator last and is skipped, giving "a - b".
      if (!out.empty() && std::holds_alternative<MenuAction>(out.back().item)) out.push_back(MenuItem{MenuSeparator{}});
    } else if (auto* action = std::get_if<MenuAction>(&entry.item)) {
      if (action->role != kNoRole || !action->label || action->label->empty()) continue;
      out.push_back(MenuItem{MenuAction{.label = std::move(action->label),
                                        .enabled = action->enabled,
                                        .select_callback = action->select_callback}});
    }
  }
  // Dropped entries can leave a separator at the end, as in "a - Copy". One pop is enough because
  // the loop never adds two in a row.
  if (ends_with_separator(out)) out.pop_back();
  return out;
}

namespace {

// Characters compare by exact code point, so 'k' and 'K' differ.
bool keys_equal(const input::ShortcutKey& a, const input::ShortcutKey& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case input::KeyKind::Char: return a.ch == b.ch;
    case input::KeyKind::Function: return a.number == b.number;
    default: return true;
  }
}

}  // namespace

bool shortcut_applies(bool enabled, uint8_t role, const std::optional<Keystroke>& shortcut, const Keystroke& pressed) {
  if (!enabled || !shortcut) return false;
  const Keystroke& own = *shortcut;
  if (own.ctrl != pressed.ctrl || own.alt != pressed.alt || own.shift != pressed.shift || own.meta != pressed.meta) {
    return false;
  }
  if (!keys_equal(own.key, pressed.key)) return false;
  // Role 8 (copy) is refused, while 4 (quit) and 14 (close) pass.
  return role == kNoRole || role < kFirstEditingRole || role > kLastEditingRole;
}

std::optional<MenuAction> find_shortcut(std::span<const MenuItem> entries, const Keystroke& pressed) {
  // The search returns a pointer into the entries; copying the action lets the result outlive
  // them.
  if (const MenuAction* found = find_shortcut_in<MenuAction, MenuSubmenu>(entries, pressed)) return *found;
  return std::nullopt;
}

}  // namespace qel_core::messages::menu
