/*
 * Turns the engine's dialog commands into open dialogs. An open command's record becomes a
 * request, a window is chosen, the texts are laid out, and a SystemDialog is built from them and
 * handed to open(). The key that open() returns is stored back in the dialog, which later finds
 * its own entry in the open list by it. Closing goes the other way: the list is searched for the
 * surface and request id, and the entry found is faded out. Buttons keep their order throughout,
 * so a button's position is also the index it is answered with.
 */
#include "qel_platform_windows/dialogs/open_dialog.h"

#include <utility>

#include "os/text/text_values.h"
#include "os/window/links.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/records/element_event.h"
#include "qel_core/records/event_kind.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/dialogs/dialogs.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/surface/visibility.h"
#include "qel_platform_windows/system/command_payload.h"
#include "qel_platform_windows/text/dialog_layout.h"
#include "qel_util/log.h"

namespace qel_platform_windows::dialogs {

namespace {

namespace msg = qel_core::messages;
namespace rec = qel_core::records;
namespace ot = os::text;

using system::boxed_payload;

bool shown(os::window::Hwnd hwnd) { return hwnd && os::window::is_window_visible(hwnd); }

// Whether `window` lies inside `parent` (a child, or a child's child).
bool inside(os::window::Hwnd window, os::window::Hwnd parent) {
  // The walk starts at the parent, so a window does not count as inside itself. When `parent`
  // already has the focus, open_dialog therefore leaves it alone.
  for (os::window::Hwnd at = os::window::get_ancestor(window, os::window::GA_PARENT); at;
       at = os::window::get_ancestor(at, os::window::GA_PARENT)) {
    if (at == parent) return true;
  }
  return false;
}

// Answers the engine at once, as for a dialog dismissed without a choice.
void answer_dismissed(surface::Surface& surface, std::uint32_t id) {
  surface::send_engine_event(surface, rec::kRootNode, rec::EventKind::Dialog,
                             rec::FieldList{{{"id", static_cast<double>(id)}, {"index", -1.0}}});
}

}  // namespace

DialogRequest dialog_request_of(const qel_core::records::AlertDialogRequest& dialog) {
  DialogRequest request{dialog.id, dialog.title, dialog.message, {}, dialog.cancelable, dialog.sheet, dialog.input};
  for (const qel_core::records::DialogButton& button : dialog.buttons) {
    // A style that is neither Cancel nor Destructive falls to the default role.
    const std::uint8_t role = button.style == qel_core::records::DialogButtonStyle::Cancel        ? kRoleCancel
                              : button.style == qel_core::records::DialogButtonStyle::Destructive ? kRoleDestructive
                                                                                    : kRoleDefault;
    request.buttons.push_back({button.text, role});
  }
  return request;
}

std::uint32_t dialog_window_id(surface::Surface& surface) {
  // The main window wins even when a further window is shown as well. The list is searched in its
  // own order, and empty entries are skipped.
  if (shown(surface.window_cell->get())) return rec::kRootNode;
  const auto windows = surface.app_windows.borrow();
  for (const auto& window : *windows) {
    if (window && shown(window->hwnd)) return window->window_id;
  }
  // Nothing is shown, so the main window takes the dialog although it is hidden.
  return rec::kRootNode;
}

std::optional<DialogTextLayouts> lay_out_texts(const DialogRequest& request, float scale) {
  const auto leading = static_cast<std::uint32_t>(ot::TextAlignment::leading);
  const auto centre = static_cast<std::uint32_t>(ot::TextAlignment::center);
  const std::uint32_t alignment = request.sheet ? centre : leading;
  DialogTextLayouts texts;
  texts.scale = scale;
  if (request.title) {
    // Sizes are multiplied by the text scale: at 1.5 an alert's title is 30 and a sheet's 19.5. A
    // failed layout stays null here, and later measures as absent and draws nothing.
    texts.title = text::dialog_layout(*request.title, (request.sheet ? 13 : 20) * scale, request.sheet ? 400 : 600,
                                      alignment, true);
  }
  if (request.message) {
    texts.message = text::dialog_layout(*request.message, (request.sheet ? 13 : 14) * scale, 400, alignment, true);
  }
  for (const DialogButton& button : request.buttons) {
    const std::uint32_t weight = request.sheet && button.role == kRoleCancel ? 600 : 400;
    os::Ref<ot::TextLayout> label = text::dialog_layout(button.label, 14 * scale, weight, centre, false);
    // One missing label gives up the whole result: labels are matched to roles and boxes by index,
    // so a gap would shift the buttons after it.
    if (!label) return std::nullopt;
    texts.buttons.push_back(std::move(label));
  }
  return texts;
}

qel_util::Rc<SystemDialog> open_dialog(surface::Surface& surface, std::uint32_t window_id,
                                       const DialogRequest& request) {
  std::optional<DialogTextLayouts> texts = lay_out_texts(request, surface.environment.font_scale);
  // This comes before anything is built or the focus is moved, so a failure leaves nothing to
  // undo.
  if (!texts) {
    QEL_ERROR(kLogTarget, "{}", text::kCannotLayOutDialogText);
    answer_dismissed(surface, request.id);
    return {};
  }
  // Roles and labels go into parallel lists, where entry i of each belongs to button i.
  std::vector<std::uint8_t> roles;
  std::vector<std::string> labels;
  for (const DialogButton& button : request.buttons) {
    roles.push_back(button.role);
    labels.push_back(button.label);
  }
  std::optional<DialogField> field;
  if (request.input) {
    // Selecting everything needs some text, so an empty field starts with a plain caret even when
    // select_all is set.
    field = DialogField{request.input->text, request.input->placeholder,
                        request.input->select_all && !request.input->text.empty(), request.input->required};
  }
  auto dialog = qel_util::Rc<SystemDialog>::make(surface.key, std::move(roles), std::move(labels), std::move(*texts),
                                                 request.sheet, request.cancelable, std::move(field));
  // The keys go to the window, not to a child that had the focus.
  os::window::Hwnd hwnd = surface.window_cell->get();
  if (window_id != rec::kRootNode) {
    const auto record = app_window::window_record_by_id(surface, window_id);
    // An unknown window id leaves the handle null. The focus step is then skipped, but open() is
    // still called with that id.
    hwnd = record ? record->hwnd : os::window::Hwnd{};
  }
  if (const os::window::Hwnd focused = os::window::get_focus(); hwnd && focused && inside(focused, hwnd)) {
    (void)os::window::set_focus(hwnd);
  }
  // The key exists only once open() has returned, so it is set afterwards. Painting, input and
  // finishing all look the entry up by it.
  dialog->set_key(open(surface, window_id, request.id, qel_util::Rc<view::Host>(dialog)));
  return dialog;
}

void open_dialog_command(surface::Surface& surface, const rec::ViewCommand& command) {
  const auto* dialog = boxed_payload<qel_core::records::AlertDialogRequest>(command);
  // A command without this payload is dropped, and no answer is sent.
  if (dialog == nullptr) return;
  (void)open_dialog(surface, dialog_window_id(surface), dialog_request_of(*dialog));
}

void close_dialog_command(surface::Surface& surface, const rec::ViewCommand& command) {
  const auto* operand = boxed_payload<msg::ViewOperand>(command);
  if (operand == nullptr) return;
  const std::vector<Dialog>& list = open_dialogs();
  // The search runs from the end of the list and closes one match. Entries already closing are
  // passed over, so a repeated close does not restart their fade.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (it->surface_key == surface.key && it->dialog_id == operand->value && !it->closing) {
      close_with_fade(surface, it->key);
      return;
    }
  }
}

}  // namespace qel_platform_windows::dialogs
