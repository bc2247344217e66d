/*
 * Carries out the engine's notification requests: handle_request picks the operation, and the
 * permission and show operations both go through toast_notifier, which registers the identity
 * before it creates a notifier. Closing needs the identity but no notifier. State kept for the
 * thread joins three things that arrive at different times: whether the registration is written,
 * which surface listens for presses, and the presses that came before it did. The badge count
 * lives in the surface instead, so a taskbar button made later can still receive it.
 */
#include "qel_platform_windows/notifications/toasts.h"

#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "os/env/env.h"
#include "os/notify/notify.h"
#include "os/notify/notify_values.h"
#include "os/tray/taskbar.h"
#include "os/utf.h"
#include "os/window/icon.h"
#include "os/window/input.h"
#include "os/window/links.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_core/records/element_event.h"
#include "qel_engine/notifications.h"
#include "qel_platform_windows/app/run_state.h"
#include "qel_platform_windows/app/start_hooks.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/notifications/badge_icon.h"
#include "qel_platform_windows/shell/registry_values.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_util/log.h"

namespace qel_platform_windows::notifications {

namespace {

namespace rec = qel_core::records;
namespace w = os::window;

// HRESULT_FROM_WIN32(ERROR_NOT_FOUND): the setting cannot be read, which
// counts as enabled.
constexpr int32_t kElementNotFound = static_cast<int32_t>(0x80070490u);

// One instance per thread, so requests and presses must run on the same thread to meet: a press
// delivered on another thread would wait in a queue that Listen here never empties.
struct ThreadToasts {
  // The identity's registry values were written in this run.
  bool registered = false;
  // Weak, so listening does not keep a surface alive. Once the surface is gone lock() gives null
  // and presses queue again until another Listen.
  std::weak_ptr<surface::Surface> press_target;
  std::deque<std::string> pending_presses;
};

ThreadToasts& toasts() {
  thread_local ThreadToasts state;
  return state;
}

// An error without its own description is told by the system's message for its HRESULT, so the log
// line does not end empty.
std::string error_text(const os::Error& error) {
  return error.description.empty() ? os::system_message(error.hr) : os::utf8_lossy(error.description);
}

os::Error error_of(const shell::RegistryError& error) {
  return {os::hresult_from_win32(error.code), os::utf16_lossy(error.message)};
}

// The identity's four registry values, stopping at the first that fails.
std::expected<void, os::Error> write_registration(const app::NotificationIdentity& identity) {
  const std::string executable = os::env::executable_path();
  // Checked before the first write, so a missing path leaves the registry untouched.
  if (executable.empty()) return std::unexpected(os::Error{os::E_FAIL, u"the executable's path cannot be read"});
  const std::u16string key = os::utf16_lossy(qel_engine::notifications::app_user_model_id_key(identity.app_id));
  const std::u16string server =
      os::utf16_lossy(qel_engine::notifications::activator_clsid_key(identity.app_id) + "\\LocalServer32");
  // An identity without an icon still writes IconUri, as an empty string, which also replaces an
  // icon left by an earlier run.
  const std::pair<std::u16string_view, std::u16string> values[] = {
      {u"DisplayName", os::utf16_lossy(identity.display_name)},
      {u"CustomActivator", os::utf16_lossy(qel_engine::notifications::activator_clsid(identity.app_id))},
      {u"IconUri", os::utf16_lossy(identity.icon.value_or(std::string()))},
  };
  for (const auto& [name, data] : values) {
    if (auto written = shell::write_string(key, name, data); !written) return std::unexpected(error_of(written.error()));
  }
  // The quotes keep a path with spaces together as one argument of the command line.
  const std::u16string command = u"\"" + os::utf16_lossy(executable) + u"\" " + std::u16string(kToastActivatedArgument);
  // No value name: the command goes into the key's default value.
  if (auto written = shell::write_string(server, std::nullopt, command); !written) {
    return std::unexpected(error_of(written.error()));
  }
  return {};
}

// The application's notifier (none: the run has no notification identity).
std::expected<std::optional<os::Ref<os::notify::Notifier>>, os::Error> toast_notifier() {
  // The result has three outcomes that callers must tell apart: an error (logged by them), an
  // empty optional for a run without identity (not logged), and a notifier.
  const std::optional<app::NotificationIdentity>& identity = app::notification_identity();
  if (!identity) return std::nullopt;
  ThreadToasts& state = toasts();
  if (!state.registered) {
    if (auto written = write_registration(*identity); !written) return std::unexpected(written.error());
    // Set after the last write succeeded. A failure part of the way leaves it false, so the next
    // request writes all the values again.
    state.registered = true;
  }
  auto notifier = os::notify::create_notifier(os::utf16_lossy(identity->app_id));
  if (!notifier) return std::unexpected(notifier.error());
  return std::optional<os::Ref<os::notify::Notifier>>(std::move(*notifier));
}

// The request's id travels as a double, which is exact for whole numbers up to 2^53. The engine
// matches the answer to its request by this id.
void answer(surface::Surface& surface, uint64_t request, std::string_view key, rec::FieldValue value) {
  rec::FieldList fields;
  fields.fields.push_back({"id", static_cast<double>(request)});
  fields.fields.push_back({std::string(key), std::move(value)});
  surface::send_engine_event(surface, rec::kRootNode, rec::EventKind::Notification, std::move(fields));
}

// Without an identity the answer is "unavailable" and nothing is logged; a failure to get the
// notifier or its setting gives the same answer with a warning. Asking can be what writes the
// registration, since it goes through toast_notifier.
std::string permission(surface::Surface&) {
  auto notifier = toast_notifier();
  if (!notifier) {
    QEL_WARN(kLogTarget, kCannotReadSetting, error_text(notifier.error()));
    return "unavailable";
  }
  if (!*notifier) return "unavailable";
  auto setting = (**notifier)->setting();
  if (setting) return *setting == os::notify::NotificationSetting_Enabled ? "granted" : "denied";
  if (setting.error().hr.value == kElementNotFound) return "granted";
  QEL_WARN(kLogTarget, kCannotReadSetting, error_text(setting.error()));
  return "unavailable";
}

// Returns true only when the toast was handed over without an error. The setting is read first, so
// a disabled one ends in false without a warning, while real failures are logged.
bool show(const rec::Notification& content) {
  auto notifier = toast_notifier();
  if (!notifier) {
    QEL_WARN(kLogTarget, kNotShown, error_text(notifier.error()));
    return false;
  }
  if (!*notifier) return false;
  // The three dereferences pass the expected, the optional and the Ref; the checks above make the
  // first two valid.
  os::notify::Notifier& toaster = ***notifier;
  auto setting = toaster.setting();
  // kElementNotFound falls through to the show, in step with permission, which answers "granted"
  // for it.
  if (!setting && setting.error().hr.value != kElementNotFound) {
    QEL_WARN(kLogTarget, kNotShown, error_text(setting.error()));
    return false;
  }
  if (setting && *setting != os::notify::NotificationSetting_Enabled) return false;
  if (auto shown = toaster.show(toast_xml(content), toast_tag(content.id), kGroup); !shown) {
    QEL_WARN(kLogTarget, kNotShown, error_text(shown.error()));
    return false;
  }
  return true;
}

// Sends no answer: a failure is only logged. The tag must come from toast_tag, as in show, or a
// long id would not match its toast.
void close(std::string_view id) {
  const std::optional<app::NotificationIdentity>& identity = app::notification_identity();
  if (!identity) return;
  if (auto removed = os::notify::remove_grouped_tag(toast_tag(id), kGroup, os::utf16_lossy(identity->app_id));
      !removed) {
    QEL_WARN(kLogTarget, kCannotClose, error_text(removed.error()));
  }
}

void close_all() {
  const std::optional<app::NotificationIdentity>& identity = app::notification_identity();
  if (!identity) return;
  if (auto removed = os::notify::remove_group(kGroup, os::utf16_lossy(identity->app_id)); !removed) {
    QEL_WARN(kLogTarget, kCannotCloseAll, error_text(removed.error()));
  }
}

// The main window's root window, then the surface's further windows.
std::vector<w::Hwnd> badge_windows(surface::Surface& surface) {
  std::vector<w::Hwnd> windows;
  if (const w::Hwnd main = surface.window_cell->get()) {
    const w::Hwnd root = w::get_ancestor(main, w::GA_ROOT);
    // A window for which no root is found stands for itself.
    windows.push_back(root ? root : main);
  }
  for (const auto& record : *surface.app_windows.borrow()) {
    if (record && record->hwnd) windows.push_back(record->hwnd);
  }
  return windows;
}

void set_badge(surface::Surface& surface, uint32_t count) {
  // Stored before the buttons are touched and whatever their outcome, because reapply_badge reads
  // it when a button appears later. A stored 0 keeps a cleared badge from coming back.
  surface.badge_count = count;
  for (const w::Hwnd hwnd : badge_windows(surface)) set_taskbar_badge(hwnd, count);
}

void report_activations(surface::Surface& surface) {
  ThreadToasts& state = toasts();
  state.press_target = surface::surface_for_window(surface.key);
  // The queue is taken out before the loop because deliver_press appends to pending_presses when
  // it finds no target; appending to the deque being walked would invalidate its iterators. The
  // target is set first so that the presses go through.
  std::deque<std::string> waiting = std::exchange(state.pending_presses, {});
  for (std::string& id : waiting) deliver_press(std::move(id));
}

bool qualifies(w::Hwnd hwnd) { return hwnd && w::is_window_visible(hwnd) && w::is_window_enabled(hwnd); }

// The window a press brings forward: of the qualifying ones (the further
// windows in order, then the main window's root), the foreground one, else
// one that is not minimised, else the first.
w::Hwnd press_window(surface::Surface& surface) {
  std::vector<w::Hwnd> candidates;
  for (const auto& record : *surface.app_windows.borrow()) {
    if (record && qualifies(record->hwnd)) candidates.push_back(record->hwnd);
  }
  if (const w::Hwnd main = surface.window_cell->get()) {
    const w::Hwnd root = w::get_ancestor(main, w::GA_ROOT);
    if (qualifies(root ? root : main)) candidates.push_back(root ? root : main);
  }
  const w::Hwnd foreground = w::get_foreground_window();
  w::Hwnd chosen{};
  // With A minimised, B normal and C in the foreground, in that order, A is taken first, B
  // replaces it as not minimised, and C replaces B. Without C the result is B; if all are
  // minimised it is A.
  for (const w::Hwnd hwnd : candidates) {
    if (!chosen) {
      chosen = hwnd;
      continue;
    }
    const bool front = hwnd == foreground, chosen_front = chosen == foreground;
    // Exactly one of the two is the foreground window here, and it wins even if it is minimised.
    if (front != chosen_front) {
      if (front) chosen = hwnd;
      continue;
    }
    if (w::is_iconic(chosen) && !w::is_iconic(hwnd)) chosen = hwnd;
  }
  return chosen;
}

}  // namespace

std::u16string escape_xml_text(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (const char16_t c : text) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'\t':
      case u'\n':
      case u'\r': out.push_back(c); break;
      default:
        // XML 1.0 does not allow these characters even when escaped, so one of them in a title
        // would make the whole document unreadable.
        if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) break;
        out.push_back(c);
    }
  }
  return out;
}

std::string launch_argument(std::string_view id) {
  std::string out;
  out.reserve(id.size() * 2);
  // The unsigned type keeps bytes from 0x80 up at two digits: 0xC3 gives "c3", where a negative
  // char would print a sign.
  for (const unsigned char c : id) out += fmt::format("{:02x}", c);
  return out;
}

std::u16string toast_xml(const rec::Notification& content) {
  std::u16string xml = u"<toast launch=\"";
  // Goes into the attribute unescaped, which holds because launch_argument yields nothing but
  // hexadecimal digits.
  xml += os::utf16_lossy(launch_argument(content.id));
  xml += u"\"><visual><binding template=\"ToastGeneric\">";
  xml += u"<text>" + escape_xml_text(os::utf16_lossy(content.title)) + u"</text>";
  if (!content.body.empty()) xml += u"<text>" + escape_xml_text(os::utf16_lossy(content.body)) + u"</text>";
  xml += u"</binding></visual>";
  if (content.silent) xml += u"<audio silent=\"true\"/>";
  xml += u"</toast>";
  return xml;
}

// The limit counts UTF-16 units, while the hash runs over the id's original UTF-8 bytes. Showing
// and closing both derive the tag here, so a change must keep them equal.
std::u16string toast_tag(std::string_view id) {
  std::u16string units = os::utf16_lossy(id);
  if (units.size() <= kMaxTagUnits) return units;
  const unsigned __int128 hash = qel_engine::notifications::fnv1a_128(id);
  // Each half is padded to 16 digits; without the padding, leading zeros of the low half would
  // vanish and different hashes could share a text.
  return os::utf16_lossy(fmt::format("{:016x}{:016x}", static_cast<uint64_t>(hash >> 64), static_cast<uint64_t>(hash)));
}

// Permission and Show are answered at once under their id; the other operations send no answer,
// though Listen may release waiting presses.
void handle_request(surface::Surface& surface, const rec::NotificationRequest& request) {
  using Request = rec::NotificationRequest;
  const Request::Operation& operation = request.operation;
  if (const auto* ask = std::get_if<Request::Permission>(&operation)) {
    answer(surface, ask->id, "permission", permission(surface));
  } else if (const auto* shown = std::get_if<Request::Show>(&operation)) {
    answer(surface, shown->id, "shown", show(shown->notification));
  } else if (const auto* one = std::get_if<Request::Close>(&operation)) {
    close(one->id);
  } else if (std::holds_alternative<Request::CloseAll>(operation)) {
    close_all();
  } else if (std::holds_alternative<Request::Listen>(operation)) {
    report_activations(surface);
  } else if (const auto* badge = std::get_if<Request::SetBadge>(&operation)) {
    set_badge(surface, badge->count);
  }
}

void serve_requests(surface::Surface& surface) {
  // Taken out of the table in one statement, so the mutable borrow has ended before any request
  // runs and the same request is not served twice.
  std::vector<std::shared_ptr<const rec::NotificationRequest>> requests =
      std::exchange(surface.window_tables.borrow_mut()->notification_requests, {});
  for (const auto& request : requests) handle_request(surface, *request);
}

void deliver_press(std::string id) {
  ThreadToasts& state = toasts();
  const surface::SurfaceRef target = state.press_target.lock();
  if (!target) {
    state.pending_presses.push_back(std::move(id));
    return;
  }
  // The press is reported even when no window qualifies. A minimised window is restored before it
  // is put in the foreground; with no_activation it is shown without taking the focus.
  if (const w::Hwnd hwnd = press_window(*target)) {
    if (w::is_iconic(hwnd)) (void)w::show_window(hwnd, app::run_state().no_activation ? w::SW_SHOWNOACTIVATE : w::SW_RESTORE);
    if (!app::run_state().no_activation) (void)w::set_foreground_window(hwnd);
  }
  rec::FieldList fields;
  fields.fields.push_back({"pressed", std::move(id)});
  surface::send_engine_event(*target, rec::kRootNode, rec::EventKind::Notification, std::move(fields));
}

void set_taskbar_badge(w::Hwnd hwnd, uint32_t count) {
  const auto fail = [](const os::Error& error) { QEL_DEBUG(kLogTarget, kNoBadgeYet, error_text(error)); };
  auto list = os::tray::taskbar::create();
  // Each failure ends in the same debug record, and the count stays in the surface for a later
  // attempt.
  if (!list) return fail(list.error());
  if (auto init = (*list)->init(); !init) return fail(init.error());
  if (count == 0) {
    if (auto cleared = (*list)->set_overlay_icon(hwnd, w::Hicon{}, u""); !cleared) fail(cleared.error());
    return;
  }
  const std::string text = badge_text(count);
  auto icon = make_badge_icon(badge_side(hwnd), text);
  if (!icon) return fail(icon.error());
  // The result is held back until the icon is destroyed, so the icon is released whether or not
  // the call succeeded.
  auto set = (*list)->set_overlay_icon(hwnd, *icon, os::utf16_lossy(text));
  (void)w::icon::destroy_icon(*icon);
  if (!set) fail(set.error());
}

void reapply_badge(surface::Surface& surface, w::Hwnd hwnd) {
  // A new button carries no overlay, so a count of 0 needs no call.
  if (surface.badge_count != 0) set_taskbar_badge(hwnd, surface.badge_count);
}

// Resets the calling thread's state only.
void reset_for_testing() { toasts() = ThreadToasts{}; }

}  // namespace qel_platform_windows::notifications
