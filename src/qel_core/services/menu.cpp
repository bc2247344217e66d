#include "qel_core/services/menu.h"

#include "qel_core/access/denied_message.h"
#include "qel_core/commands/media_grant.h"
#include "qel_core/messages/menu_entries.h"
#include "qel_core/state/core_state.h"
#include "qel_core/state/warn_once.h"

namespace qel_core::services {

void check_icon(const CheckContext& context, messages::SharedText& icon) {
  if (!icon) return;
  const commands::MediaGrant grant =
      commands::grant_media_source(context.core.dispatcher.grants(), context.roots, *icon);
  if (const auto* granted = std::get_if<commands::Granted>(&grant)) {
    if (granted->rewritten) icon = granted->rewritten;
    return;
  }
  if (std::holds_alternative<commands::Refused>(grant)) {
    state::warn_once(context.core, access::file_source_denied_message(kMenuIconWords, *icon));
    icon.reset();
  }
}

namespace {

void check_items(MenuItems& items, const CheckContext& context) {
  for (MenuItem& item : items) {
    if (auto* entry = std::get_if<Entry>(&item.item)) {
      check_icon(context, entry->icon);
    } else if (auto* sub = std::get_if<Submenu>(&item.item)) {
      check_icon(context, sub->icon);
      check_items(sub->items, context);
    }
  }
}

}  // namespace

SharedMenuItems snapshot_with_granted_icons(const MenuItems& menu, const CheckContext& context) {
  MenuItems copy = menu;
  check_items(copy, context);
  return std::make_shared<const MenuItems>(std::move(copy));
}

std::optional<Entry> find_shortcut(std::span<const MenuItem> entries, const input::Keystroke& pressed) {
  if (const Entry* found = messages::menu::find_shortcut_in<Entry, Submenu>(entries, pressed)) return *found;
  return std::nullopt;
}

}  // namespace qel_core::services
