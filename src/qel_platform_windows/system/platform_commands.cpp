#include "qel_platform_windows/system/platform_commands.h"

#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>

#include "os/window/links.h"
#include "os/window/queue.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_core/records/file_request.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/records/text_form.h"
#include "qel_core/services/request_text.h"
#include "qel_platform_windows/accessibility/snapshot.h"
#include "qel_platform_windows/chrome/menu_commands.h"
#include "qel_platform_windows/clipboard/commands.h"
#include "qel_platform_windows/dialogs/open_dialog.h"
#include "qel_platform_windows/file_requests/file_picker.h"
#include "qel_platform_windows/file_requests/file_requests.h"
#include "qel_platform_windows/global_shortcut/global_shortcut.h"
#include "qel_platform_windows/picker/image_picker.h"
#include "qel_platform_windows/surface/frame_stats.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/system/command_payload.h"
#include "qel_platform_windows/system/open_url.h"
#include "qel_platform_windows/tray/tray.h"
#include "qel_util/log.h"

namespace qel_platform_windows::system {

namespace {

namespace msg = qel_core::messages;
namespace rec = qel_core::records;
namespace w = os::window;
using msg::ViewCommandKind;

// The desktop request that sets a menu bar of its own (the window shell
// builds the bar from the application menu).

struct ReportedNames {
  std::mutex mutex;
  std::unordered_set<std::string> keys;
};

ReportedNames& reported_names() {
  static ReportedNames names;
  return names;
}


// The text of a command that carries one, plainly or in a text record.
const std::string* text_of(const rec::ViewCommand& command) {
  if (const auto* text = std::get_if<std::string>(&command.args)) return text;
  const auto* record = boxed_payload<msg::TextCommand>(command);
  return record != nullptr ? &record->text : nullptr;
}

// The application's window is closed as its close button would: a runner
// embedded in a host's window closes the host's top-level window, whose
// teardown takes the embedded one with it.
void exit_app(surface::Surface& surface) {
  const w::Hwnd hwnd = surface.window_cell->get();
  if (!hwnd) return;
  w::Hwnd root = w::get_ancestor(hwnd, w::GA_ROOT);
  if (!root) root = hwnd;
  (void)w::post_message(root, w::WM_CLOSE, 0, 0);
}

bool is_child_window(w::Hwnd hwnd) {
  return (static_cast<uint64_t>(w::get_window_long(hwnd, w::GWL_STYLE)) & w::WS_CHILD) != 0;
}

// The main window's desktop requests that the window shell leaves: those
// that need nothing of this platform end here; the others are reported.
void desktop_request(surface::Surface& surface, const rec::ViewCommand& command) {
  const w::Hwnd hwnd = surface.window_cell->get();
  if (!hwnd) return;
  const auto* request = boxed_payload<msg::WindowCommand>(command);
  if (request == nullptr) return;
  // An embedded window leaves the application's window requests to its
  // host; a shortcut that waits for its answer learns it is not taken.
  if (is_child_window(hwnd)) {
    if (request->form == msg::kRegisterGlobalShortcutForm) global_shortcut::refuse(surface, request->shortcut.id);
    return;
  }
  switch (request->form) {
    case msg::kOpenWindowForm:   // the window shell opens further windows
    case msg::kSetQuitModeForm:  // the core keeps the quit mode
    case msg::kSetMenuBarForm:   // the window shell's menus keep its mode
      return;
    // A role run as its menu item would, reporting no item.
    case msg::kPerformMenuRoleForm: chrome::perform_menu_item(surface, hwnd, 0, request->mode); return;
    case msg::kSetTrayForm: tray::set_tray(surface, *request); return;
    case msg::kRegisterGlobalShortcutForm:
      global_shortcut::register_shortcut(surface, request->shortcut.id, request->shortcut.keystroke);
      return;
    case msg::kUnregisterGlobalShortcutForm: global_shortcut::unregister(surface, request->shortcut.id); return;
    default: warn_unsupported(command); return;
  }
}

}  // namespace

void warn_unsupported(const rec::ViewCommand& command) {
  // Named by the start of its compact text form: the variant, and for a
  // wrapped record its name too ("Haptic(Selection", "Desktop(SetMenu").
  const std::string text = qel_core::services::request_text(command);
  const std::string_view name = rec::text_form::request_name(text);
  std::string key = std::string(kPlatformName) + ":" + std::string(name);
  {
    ReportedNames& names = reported_names();
    std::lock_guard lock(names.mutex);
    if (!names.keys.insert(std::move(key)).second) return;
  }
  QEL_WARN(kPlatformTarget, fmt::runtime(kUnsupported), kPlatformName, name);
}

void reset_unsupported_warnings_for_testing() {
  ReportedNames& names = reported_names();
  std::lock_guard lock(names.mutex);
  names.keys.clear();
}

void run_platform_command(surface::Surface& surface, rec::ViewCommand command) {
  const std::optional<ViewCommandKind> kind = msg::view_command_of(command.code);
  if (!kind) return;
  switch (*kind) {
    // Requests that mean nothing on a desktop.
    case ViewCommandKind::LayoutAnimation:
    case ViewCommandKind::SetAppUrl:
    case ViewCommandKind::PushAppUrl:
    case ViewCommandKind::StatusBar:
    case ViewCommandKind::Tokens:
    case ViewCommandKind::SetStatusBar:
    case ViewCommandKind::CancelPress: return;
    case ViewCommandKind::ExitApp: exit_app(surface); return;
    case ViewCommandKind::Announce:
      if (const std::string* text = text_of(command)) accessibility::announce(surface, nullptr, *text, false);
      return;
    case ViewCommandKind::PerfMonitor:
      if (const auto* on = boxed_payload<msg::ViewOperand>(command); on != nullptr && on->value != 0) {
        surface::enable_frame_stats(surface);
      } else {
        surface::disable_frame_stats(surface);
      }
      return;
    case ViewCommandKind::Desktop: desktop_request(surface, command); return;
    // Pickers, file requests and URL opening run on workers of their own,
    // which answer by themselves; a pick or a file request needs an engine
    // to answer, a URL is opened without one.
    case ViewCommandKind::PickImages:
    case ViewCommandKind::PickFiles:
      if (const auto* pick = boxed_payload<msg::PickCommand>(command);
          pick != nullptr && surface.engine_handle.borrow()->has_value()) {
        if (const auto* images = std::get_if<msg::PickRequest>(&pick->request);
            images && *kind == ViewCommandKind::PickImages) {
          picker::start_image_picker(surface, *images, pick->id);
        } else if (const auto* files = std::get_if<msg::FilePickRequest>(&pick->request);
                   files && *kind == ViewCommandKind::PickFiles) {
          file_requests::start_file_picker(surface, *files, pick->id);
        }
      }
      return;
    case ViewCommandKind::FileRequest:
      if (const auto* request = boxed_payload<qel_core::records::FileRequestCommand>(command);
          request != nullptr && surface.engine_handle.borrow()->has_value()) {
        file_requests::start_file_request(surface, *request);
      }
      return;
    case ViewCommandKind::OpenUrl:
      if (const auto* open = boxed_payload<msg::OpenUrlCommand>(command)) start_open_url(surface, open->url, open->request);
      return;
    case ViewCommandKind::SetClipboard:
    case ViewCommandKind::SetClipboardItem:
    case ViewCommandKind::SetClipboardImage:
    case ViewCommandKind::ReadClipboard:
    case ViewCommandKind::ReadClipboardImage:
    case ViewCommandKind::ReadClipboardFiles: clipboard::run_clipboard_command(surface, command); return;
    case ViewCommandKind::Dialog: dialogs::open_dialog_command(surface, command); return;
    case ViewCommandKind::CloseDialog: dialogs::close_dialog_command(surface, command); return;
    default: warn_unsupported(command); return;
  }
}

}  // namespace qel_platform_windows::system
