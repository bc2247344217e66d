/*
 * Takes a scroll-bar theme out of its shared box, and updates the slots of three scroll-bar props
 * through one common template, handing it a default for each.
 */
#include "qel_core/messages/scrollbar_theme.h"

#include <utility>

namespace qel_core::messages {

std::optional<ScrollbarTheme> take_scrollbar_theme(reactive::ValueRef value) {
  ScrollbarTheme* held = reactive::value_as<ScrollbarTheme>(value);
  if (!held) return std::nullopt;
  std::optional<ScrollbarTheme> theme;
  // A sole owner can give up its contents; with other owners a move would strip the theme they
  // still hold, so it is copied.
  if (value.use_count() == 1) {
    theme = std::move(*held);
  } else {
    theme = *held;
  }
  value.reset();
  return theme;
}

UpdateResult update_scrollbar_theme_from_props(PropSlot& slot, reactive::ValueRef value) {
  return update_from_props<ScrollbarTheme>(slot, std::move(value), "theme", [] { return ScrollbarTheme{}; });
}

UpdateResult update_scroll_target_from_props(PropSlot& slot, reactive::ValueRef value) {
  return update_from_props<ScrollTarget>(slot, std::move(value), "target", [] { return ScrollTarget{}; });
}

UpdateResult update_horizontal_from_props(PropSlot& slot, reactive::ValueRef value) {
  return update_from_props<bool>(slot, std::move(value), "horizontal", [] { return false; });
}

}  // namespace qel_core::messages
