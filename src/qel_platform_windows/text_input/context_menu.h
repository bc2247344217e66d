// The edit menu of a text field, opened by a right press on the field, the
// context-menu key or Shift+F10: Undo, a separator, Cut, Copy, Paste,
// Delete, a separator and Select All. Each item is enabled only when it
// can act: Undo with an undo step in an editable field; Cut and Copy with a
// selection and never in a secure field (Cut also needs an editable one);
// Paste in an editable field while the clipboard holds text; Delete with a
// selection in an editable field; Select All while some text is not
// selected. A chosen item edits through the field's service and the change
// reaches the script as typing would (ChangeText, SelectionChange). The
// menu is opened on the field that has the focus; opening it on another
// field moves the focus there first.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "qel_core/records/node_id.h"
#include "qel_platform_windows/menu/menus.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::text_input {

// Sends one edit message to the view's field (when it still has one) and
// reports what it changed, as typing would.
void run_edit_command(const view::ViewRef& view, std::uint32_t message, std::uint64_t wparam, std::int64_t lparam);

// The menu's items for the view's field in its current state (empty for a
// view without a field). Actions hold the view and check its field again
// when they run.
std::vector<menu::PopupRequestItem> context_menu_items(surface::Surface& surface, view::View& view);

// Shows the field's edit menu at `position` (window DIPs; none: where the
// window shell puts a menu opened from the keyboard), after moving the
// focus to the field.
void show_context_menu(surface::Surface& surface, view::View& view, std::optional<std::array<float, 2>> position);

// The window-DIP point below the field's caret (its foot), none while the
// caret is not shown.
std::optional<std::array<float, 2>> caret_foot(const view::View& view);

// The context-menu key of `window` (the key dispatch decides which keys
// those are): the window's focused field opens its edit menu below its
// caret; without one the window's focused view opens its context menu
// (keyboard::show_context_menu). Answers whether a menu was shown.
bool on_menu_key(surface::Surface& surface, qel_core::records::NodeId window);

}  // namespace qel_platform_windows::text_input
