#include "qel_core/services/menu.h"

#include "qel_core/access/denied_message.h"
#include "qel_core/commands/media_grant.h"
#include "qel_core/state/core_state.h"
#include "qel_core/state/warn_once.h"

namespace qel_core::core::menu {

void check_icon(const CheckContext& context, element::prop::SharedText& icon) {
  if (!icon) return;
  const components::MediaGrant grant =
      components::grant_media_source(context.core.dispatcher.grants(), context.roots, *icon);
  if (const auto* granted = std::get_if<components::Granted>(&grant)) {
    if (granted->rewritten) icon = granted->rewritten;
    return;
  }
  if (std::holds_alternative<components::Refused>(grant)) {
    warn_once(context.core, access::file_source_denied_message(kMenuIconWords, *icon));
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

}  // namespace qel_core::core::menu
