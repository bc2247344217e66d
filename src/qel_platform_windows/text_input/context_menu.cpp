#include "qel_platform_windows/text_input/context_menu.h"

#include "qel_platform_windows/mount/mount_state.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "os/clipboard/clipboard.h"
#include "os/clipboard/clipboard_values.h"
#include "os/textedit/textedit_values.h"
#include "os/window/window_values.h"
#include "qel_core/i18n/menu_strings.h"
#include "qel_platform_windows/keyboard/focus.h"
#include "qel_platform_windows/mount/mount_state.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/text_input/focus.h"
#include "qel_platform_windows/text_input/paste.h"
#include "qel_platform_windows/text_input/text_field.h"
#include "qel_platform_windows/transform/matrix.h"
#include "qel_platform_windows/view/placement.h"

namespace qel_platform_windows::text_input {

namespace te = os::textedit;
using Role = qel_core::i18n::MenuRole;

namespace {

constexpr std::string_view kDeleteLabel = "Delete";

std::uint8_t role_byte(Role role) { return static_cast<std::uint8_t>(role); }

menu::PopupRequestItem command(Role role, bool enabled, const view::ViewRef& view, std::uint32_t message,
                               std::int64_t lparam = 0) {
  return menu::PopupRequestItem{
      .role = role_byte(role),
      .action = [view, message, lparam](surface::Surface&, std::uint32_t) { run_edit_command(view, message, 0, lparam); },
      .enabled = enabled};
}

menu::PopupRequestItem separator() { return menu::PopupRequestItem{.separator = true}; }

}  // namespace

void run_edit_command(const view::ViewRef& view, std::uint32_t message, std::uint64_t wparam, std::int64_t lparam) {
  TextField* field = view->text_field.get();
  if (field == nullptr || !field->pair) return;
  (void)richedit::pre_edit_selection(*field->pair.services, *field->pair.host, message, wparam, lparam);
  surface::SurfaceRef surface = surface::surface_for_window(field->surface_key);
  flush_host_changes(surface.get(), *view, *field);
}

std::vector<menu::PopupRequestItem> context_menu_items(surface::Surface& surface, view::View& view) {
  (void)surface;
  TextField* field = view.text_field.get();
  if (field == nullptr) return {};
  const bool editable = field_editable(*field);
  const bool secure = field_secure(*field);
  std::uint32_t start = 0, end = 0, length = 0;
  bool can_undo = false;
  if (field->pair) {
    const te::CharRange selection = richedit::get_selection(*field->pair.services);
    start = static_cast<std::uint32_t>(std::max(0, std::min(selection.cp_min, selection.cp_max)));
    end = static_cast<std::uint32_t>(std::max(0, std::max(selection.cp_min, selection.cp_max)));
    length = static_cast<std::uint32_t>(read_text_lf(*field).size());
    const auto undo = field->pair.services->send_message(te::EM_CANUNDO, 0, 0);
    can_undo = editable && undo && *undo != 0;
  }
  const bool has_selection = start != end;
  const bool clipboard_text = os::clipboard::is_format_available(os::clipboard::CF_UNICODETEXT);
  const view::ViewRef held(&view);
  std::vector<menu::PopupRequestItem> items;
  items.push_back(command(Role::Undo, can_undo, held, te::EM_UNDO));
  items.push_back(separator());
  items.push_back(command(Role::Cut, has_selection && editable && !secure, held, te::WM_CUT));
  items.push_back(command(Role::Copy, has_selection && !secure, held, te::WM_COPY));
  menu::PopupRequestItem paste = command(Role::Paste, editable && clipboard_text, held, te::WM_PASTE);
  // The field's own paste, which tells the element first.
  paste.action = [held](surface::Surface& s, std::uint32_t) {
    if (held->text_field) paste_into_field(s, *held);
  };
  items.push_back(std::move(paste));
  menu::PopupRequestItem del = command(Role::Undo, has_selection && editable, held, te::WM_CLEAR);
  del.role = qel_core::services::kNoMenuRole;
  del.label = std::string(kDeleteLabel);
  items.push_back(std::move(del));
  items.push_back(separator());
  items.push_back(command(Role::SelectAll, length > 0 && (start > 0 || end < length), held, te::EM_SETSEL, -1));
  return items;
}

void show_context_menu(surface::Surface& surface, view::View& view, std::optional<std::array<float, 2>> position) {
  if (!view.text_field) return;
  const view::ViewRef held(&view);
  if (surface.window_tables.borrow()->focused_field.get() != &view) move_focus(surface, &view);
  if (!view.text_field) return;
  menu::request_popup(surface, context_menu_items(surface, view), position, false, false, true);
}

std::optional<std::array<float, 2>> caret_foot(const view::View& view) {
  const TextField* field = view.text_field.get();
  if (field == nullptr || !field->pair || !field->pair.host->caret_shown) return std::nullopt;
  const richedit::TextHost& host = *field->pair.host;
  const float x = static_cast<float>(host.caret_x);
  const float y = static_cast<float>(host.caret_y) + static_cast<float>(host.caret_height);
  const std::optional<transform::Mat4> m = view::transform_of(view);
  if (!m) return std::nullopt;
  const std::optional<std::array<float, 2>> at = transform::map_point(*m, x, y);
  if (!at || !std::isfinite((*at)[0]) || !std::isfinite((*at)[1])) return std::nullopt;
  return at;
}

bool on_menu_key(surface::Surface& surface, qel_core::records::NodeId window) {
  view::ViewRef focused;
  {
    const auto tables = surface.window_tables.borrow();
    if (tables->focused_field && tables->focused_field->text_field &&
        mount::window_id_of(*tables, *tables->focused_field) == window) {
      focused = tables->focused_field;
    }
  }
  if (!focused) {
    // Without a focused field, the window's focused view opens its menu.
    const view::ViewRef v = keyboard::focused_view(surface, window);
    return v && keyboard::show_context_menu(surface, *v);
  }
  // From the keyboard the menu opens below the caret (at the cursor when the
  // caret is not shown).
  show_context_menu(surface, *focused, caret_foot(*focused));
  return true;
}

}  // namespace qel_platform_windows::text_input
