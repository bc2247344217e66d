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
#include "qel_util/json.h"
#include "qel_util/log.h"

namespace qel_platform_windows::dialogs {

namespace {

namespace msg = qel_core::messages;
namespace rec = qel_core::records;
namespace ot = os::text;
using qel_util::json::JsonObject;
using qel_util::json::JsonValue;

using system::boxed_payload;

const JsonValue* member(const JsonObject& object, std::string_view key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &it->second;
}

std::optional<std::string> text_member(const JsonObject& object, std::string_view key) {
  const JsonValue* value = member(object, key);
  const std::string* text = value != nullptr ? value->as_string() : nullptr;
  return text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
}

bool flag_member(const JsonObject& object, std::string_view key) {
  const JsonValue* value = member(object, key);
  return value != nullptr && value->as_bool().value_or(false);
}

std::uint8_t role_of(const JsonObject& button) {
  if (const JsonValue* role = member(button, "role")) {
    if (const std::string* name = role->as_string()) {
      if (*name == "cancel") return kRoleCancel;
      if (*name == "destructive") return kRoleDestructive;
      return kRoleDefault;
    }
    if (const auto* number = role->as_number()) {
      const double n = number->as_f64();
      return n == 1 ? kRoleCancel : n == 2 ? kRoleDestructive : kRoleDefault;
    }
  }
  return flag_member(button, "cancel") ? kRoleCancel : kRoleDefault;
}

bool shown(os::window::Hwnd hwnd) { return hwnd && os::window::is_window_visible(hwnd); }

// Whether `window` lies inside `parent` (a child, or a child's child).
bool inside(os::window::Hwnd window, os::window::Hwnd parent) {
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

std::optional<DialogRequest> parse_dialog_request(std::uint32_t id, std::string_view description) {
  auto parsed = qel_util::json::parse(description);
  if (!parsed) return std::nullopt;
  const JsonObject* object = parsed->as_object();
  if (object == nullptr) return std::nullopt;
  DialogRequest request;
  request.id = id;
  request.title = text_member(*object, "title");
  request.message = text_member(*object, "message");
  request.cancelable = flag_member(*object, "cancelable");
  request.sheet = flag_member(*object, "sheet");
  if (const JsonValue* buttons = member(*object, "buttons"); buttons != nullptr && buttons->as_array()) {
    for (const JsonValue& entry : *buttons->as_array()) {
      const JsonObject* button = entry.as_object();
      if (button == nullptr) continue;
      request.buttons.push_back({text_member(*button, "label").value_or(""), role_of(*button)});
    }
  }
  return request;
}

std::uint32_t dialog_window_id(surface::Surface& surface) {
  if (shown(surface.window_cell->get())) return rec::kRootNode;
  const auto windows = surface.app_windows.borrow();
  for (const auto& window : *windows) {
    if (window && shown(window->hwnd)) return window->window_id;
  }
  return rec::kRootNode;
}

std::optional<DialogTextLayouts> lay_out_texts(const DialogRequest& request, float scale) {
  const auto leading = static_cast<std::uint32_t>(ot::TextAlignment::leading);
  const auto centre = static_cast<std::uint32_t>(ot::TextAlignment::center);
  const std::uint32_t alignment = request.sheet ? centre : leading;
  DialogTextLayouts texts;
  if (request.title) {
    texts.title = text::dialog_layout(*request.title, (request.sheet ? 13 : 20) * scale, request.sheet ? 400 : 600,
                                      alignment, true);
  }
  if (request.message) {
    texts.message = text::dialog_layout(*request.message, (request.sheet ? 13 : 14) * scale, 400, alignment, true);
  }
  for (const DialogButton& button : request.buttons) {
    const std::uint32_t weight = request.sheet && button.role == kRoleCancel ? 600 : 400;
    os::Ref<ot::TextLayout> label = text::dialog_layout(button.label, 14 * scale, weight, centre, false);
    if (!label) return std::nullopt;
    texts.buttons.push_back(std::move(label));
  }
  return texts;
}

qel_util::Rc<SystemDialog> open_dialog(surface::Surface& surface, std::uint32_t window_id,
                                       const DialogRequest& request) {
  std::optional<DialogTextLayouts> texts = lay_out_texts(request, surface.environment.font_scale);
  if (!texts) {
    QEL_ERROR(kLogTarget, "{}", text::kCannotLayOutDialogText);
    answer_dismissed(surface, request.id);
    return {};
  }
  std::vector<std::uint8_t> roles;
  std::vector<std::string> labels;
  for (const DialogButton& button : request.buttons) {
    roles.push_back(button.role);
    labels.push_back(button.label);
  }
  auto dialog = qel_util::Rc<SystemDialog>::make(surface.key, std::move(roles), std::move(labels), std::move(*texts),
                                                 request.sheet, request.cancelable);
  // The keys go to the window, not to a child that had the focus.
  os::window::Hwnd hwnd = surface.window_cell->get();
  if (window_id != rec::kRootNode) {
    const auto record = app_window::window_record_by_id(surface, window_id);
    hwnd = record ? record->hwnd : os::window::Hwnd{};
  }
  if (const os::window::Hwnd focused = os::window::get_focus(); hwnd && focused && inside(focused, hwnd)) {
    (void)os::window::set_focus(hwnd);
  }
  dialog->set_key(open(surface, window_id, request.id, qel_util::Rc<view::Host>(dialog)));
  return dialog;
}

void open_dialog_command(surface::Surface& surface, const rec::ViewCommand& command) {
  const auto* text = boxed_payload<msg::TextCommand>(command);
  if (text == nullptr) return;
  std::optional<DialogRequest> request = parse_dialog_request(text->id, text->text);
  if (!request) {
    QEL_DEBUG(kLogTarget, "dialog {}: its description is no JSON object; dropped", text->id);
    answer_dismissed(surface, text->id);
    return;
  }
  (void)open_dialog(surface, dialog_window_id(surface), *request);
}

void close_dialog_command(surface::Surface& surface, const rec::ViewCommand& command) {
  const auto* operand = boxed_payload<msg::ViewOperand>(command);
  if (operand == nullptr) return;
  const std::vector<Dialog>& list = open_dialogs();
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (it->surface_key == surface.key && it->dialog_id == operand->value && !it->closing) {
      close_with_fade(surface, it->key);
      return;
    }
  }
}

}  // namespace qel_platform_windows::dialogs
