#include "qel_platform_windows/mount/commands.h"

#include <algorithm>
#include <array>

#include "qel_core/messages/op_record.h"
#include "qel_core/services/request_text.h"
#include "qel_platform_windows/menu/menus.h"
#include "qel_platform_windows/mount/apply.h"
#include "qel_platform_windows/selectable_view/selection_menu.h"
#include "qel_platform_windows/system/platform_commands.h"
#include "qel_platform_windows/text_input/text_field.h"
#include "qel_util/log.h"

namespace qel_platform_windows::mount {
namespace {

namespace vu = qel_core::records;
using qel_core::messages::ViewCommandKind;
using view::ViewKind;

// The quit-request protocol's commands.
bool is_quit_request_form(std::uint8_t form) {
  namespace m = qel_core::messages;
  return form == m::kSetQuitOnRequestForm || form == m::kSetQuitRequestOptionsForm || form == m::kCancelQuitRequestForm;
}

// The application menu, its labels, the menu bar's mode, and popup menus
// opened and closed.
bool is_menu_form(std::uint8_t form) {
  namespace m = qel_core::messages;
  return form == m::kSetMenuForm || form == m::kMenuStringsForm || form == m::kSetMenuBarForm ||
         form == m::kPopupMenuForm || form == m::kClosePopupMenuForm;
}

// The main window's desktop requests that the window shell carries out
// after the batch (attributes and content sizes among them).
bool window_shell_serves(const qel_core::messages::WindowCommand& request) {
  namespace m = qel_core::messages;
  return request.form == m::kSetAttributesForm || request.form == m::kWindowRequestForm ||
         request.form == m::kQuitForm || request.form == m::kRestartForm || is_menu_form(request.form) ||
         is_quit_request_form(request.form);
}

}  // namespace

bool served_with_surface(std::uint8_t code) {
  const auto kind = qel_core::messages::view_command_of(code);
  return kind == ViewCommandKind::ImageInfo || kind == ViewCommandKind::SetJsResponder ||
         kind == ViewCommandKind::ClearJsResponder;
}

bool leaves_to_system(NodeId node, const vu::ViewCommand& command) {
  const auto kind = qel_core::messages::view_command_of(command.code);
  if (!kind || !qel_core::messages::platform_serves(*kind)) return false;
  switch (*kind) {
    case ViewCommandKind::ScrollTo:
    case ViewCommandKind::ScrollToEnd:
    case ViewCommandKind::ScrollToIndex:
    case ViewCommandKind::ZoomTo:
    case ViewCommandKind::Focus:
    case ViewCommandKind::Blur:
    case ViewCommandKind::Back:
    case ViewCommandKind::ClearSelection:
    case ViewCommandKind::SelectAll:
    case ViewCommandKind::SetSelection:
    case ViewCommandKind::InsertText:
    case ViewCommandKind::CommitComposition:
    case ViewCommandKind::OpenEditMenu:
    case ViewCommandKind::CloseEditMenu:
    case ViewCommandKind::Notification:
    case ViewCommandKind::ImageInfo:
    // A native component's view takes its commands.
    case ViewCommandKind::Native: return false;
    case ViewCommandKind::Desktop: {
      // A further window's requests, and the main window's that the window
      // shell serves, stay here.
      if (node != qel_core::records::kRootNode) return false;
      const auto* boxed = std::get_if<vu::ViewCommand::Boxed>(&command.args);
      if (boxed == nullptr || !*boxed) return true;
      return !window_shell_serves(*std::static_pointer_cast<const qel_core::messages::WindowCommand>(*boxed));
    }
    default: return true;
  }
}

std::string_view command_name(std::uint8_t code) { return qel_core::services::request_variant_name(code); }

void move_field_focus(WindowTables& tables, view::View* field) {
  if (tables.focused_field.get() == field) return;
  view::ViewRef from = tables.focused_field;
  if (from && from->text_field) from->text_field->active = false;
  tables.focused_field = field ? view::ViewRef(field) : view::ViewRef();
  if (field && field->text_field) field->text_field->active = true;
  tables.field_focus_changes.push_back({std::move(from), tables.focused_field, true});
}

void apply_command(MountState& state, WindowTables& tables, NodeId node, const vu::ViewCommand& command) {
  view::View* v = view_for_node(state, node);
  const bool root = node == qel_core::records::kRootNode;
  const auto kind = qel_core::messages::view_command_of(command.code);
  if (!kind || !qel_core::messages::platform_serves(*kind)) return;
  switch (*kind) {
    case ViewCommandKind::ScrollTo:
    case ViewCommandKind::ScrollToEnd:
    case ViewCommandKind::ScrollToIndex:
    case ViewCommandKind::ZoomTo:
      // The scroll code serves them once the batch is applied, when the
      // batch's frames are in place (a text field's ScrollTo too).
      if (v != nullptr) tables.scroll_commands.push_back({view::ViewRef(v), command});
      return;
    case ViewCommandKind::Focus:
      if (v == nullptr) return;
      if (v->kind == ViewKind::Input) {
        move_field_focus(tables, v);
      } else if (!root) {
        tables.focus_requests.push_back({view::ViewRef(v), WindowTables::FocusRequest::Kind::Focus});
      }
      return;
    case ViewCommandKind::Blur:
      if (root) {
        move_field_focus(tables, nullptr);
      } else if (v != nullptr && v->kind == ViewKind::Input) {
        if (tables.focused_field.get() == v) move_field_focus(tables, nullptr);
      } else if (v != nullptr) {
        // The keyboard focus blurs it once the batch is applied
        // (keyboard::blur_view).
        tables.focus_requests.push_back({view::ViewRef(v), WindowTables::FocusRequest::Kind::Blur});
      }
      return;
    case ViewCommandKind::Back:
      // The engine's back request is resolved against the window's
      // navigation once the batch is applied.
      ++tables.navigation.back_requests;
      return;
    case ViewCommandKind::ClearSelection:
      if (v != nullptr) selectable_view::clear_for_view(*v);
      return;
    case ViewCommandKind::SelectAll:
      if (v != nullptr) selectable_view::select_all_for_view(tables.surface_key, *v);
      return;
    case ViewCommandKind::SetSelection:
      if (v != nullptr && std::ranges::find(state.stale_values, node) == state.stale_values.end()) {
        if (const auto* range = std::get_if<vu::ViewCommand::Range>(&command.args)) {
          text_input::set_selection(*v, range->start, range->end);
        }
      }
      return;
    case ViewCommandKind::InsertText:
      if (v != nullptr && v->text_field) {
        const auto* boxed = std::get_if<vu::ViewCommand::Boxed>(&command.args);
        if (boxed != nullptr && *boxed) {
          text_input::insert_text(*v, std::static_pointer_cast<const qel_core::messages::TextCommand>(*boxed)->text);
        }
      }
      return;
    case ViewCommandKind::CommitComposition:
      if (v != nullptr) text_input::commit_composition(*v);
      return;
    case ViewCommandKind::OpenEditMenu: {
      // Only a text field opens an edit menu, at its area's origin.
      const auto* boxed = std::get_if<vu::ViewCommand::Boxed>(&command.args);
      view::View* field = menu::text_field_for_edit_menu(v);
      if (field == nullptr || boxed == nullptr || !*boxed) return;
      const auto& request = *std::static_pointer_cast<const qel_core::messages::EditMenuCommand>(*boxed);
      tables.edit_menu_requests.push_back({view::ViewRef(field), request.bounds[0], request.bounds[1], request.actions});
      return;
    }
    case ViewCommandKind::CloseEditMenu:
      // In order with the batch's openings (menu::close_edit_menu).
      tables.edit_menu_requests.push_back({});
      return;
    // The native host serves a native component's commands after mount
    // (surface/drain.cpp).
    case ViewCommandKind::Native: return;
    case ViewCommandKind::Notification:
      if (const auto* boxed = std::get_if<vu::ViewCommand::Boxed>(&command.args); boxed != nullptr && *boxed) {
        tables.notification_requests.push_back(
            std::static_pointer_cast<const qel_core::records::NotificationRequest>(*boxed));
      }
      return;
    case ViewCommandKind::Desktop: {
      const auto* boxed = std::get_if<vu::ViewCommand::Boxed>(&command.args);
      if (!root) {
        // A further window's request goes to the window shell after the
        // batch, with the window element's view (none when it is gone).
        if (boxed != nullptr && *boxed) {
          tables.window_requests.push_back(
              {node, v != nullptr ? view::ViewRef(v) : view::ViewRef(),
               std::static_pointer_cast<const qel_core::messages::WindowCommand>(*boxed)});
        }
        return;
      }
      if (boxed != nullptr && *boxed) {
        // A desktop request carries its window command.
        const auto& request = *std::static_pointer_cast<const qel_core::messages::WindowCommand>(*boxed);
        if (request.form == qel_core::messages::kSetAttributesForm) {
          if (request.attributes) tables.main_window_attributes.push_back(request.attributes);
          return;
        }
        if (request.form == qel_core::messages::kWindowRequestForm &&
            request.inner == qel_core::messages::kSetContentSize) {
          tables.main_window_content_sizes.push_back({request.content_width, request.content_height});
          return;
        }
        // The main window's other window commands, quitting, restarting and
        // the menu requests go to the window shell after the batch too.
        if (window_shell_serves(request)) {
          tables.window_requests.push_back(
              {node, view::ViewRef(), std::static_pointer_cast<const qel_core::messages::WindowCommand>(*boxed)});
          return;
        }
      }
      system::warn_unsupported(command);
      return;
    }
    default:
      system::warn_unsupported(command);
      return;
  }
}

}  // namespace qel_platform_windows::mount
