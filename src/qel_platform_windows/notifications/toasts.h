// The application's toast notifications and its taskbar badge, carried out
// on the UI thread for the engine's `Notification` command on node 1
// (records/service_request.h): the permission, showing, closing one or
// all, reporting presses from then on, and the badge. Answers go back as `onNotification` on node 1: `id` with
// `permission` ("granted", "denied", "unavailable") or `shown`, and
// `pressed` (the notification's id) for a press.
//
// The notifier is the one of the application's identifier. Before the first
// notifier of a run the identity is written to the registry under
// HKEY_CURRENT_USER (REG_SZ):
//   Software\Classes\AppUserModelId\<id>   DisplayName, CustomActivator
//                                          (the activator's class id),
//                                          IconUri (the icon, or "")
//   Software\Classes\CLSID\<class id>\LocalServer32   (default)
//                                          "\"<exe>\" -ToastActivated"
// A write that fails fails the request; the next request tries again.
//
// Every toast is in the group "qel" under a tag: the id itself when it has
// at most 64 UTF-16 units, else the 32 lower-case hexadecimal digits of the
// 128-bit FNV-1a hash of its UTF-8 bytes. A toast's launch text is its id's
// UTF-8 bytes, two lower-case hexadecimal digits each, which the activator
// decodes (notifications/activation.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "os/window/types.h"
#include "qel_core/records/service_request.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::notifications {

inline constexpr std::string_view kLogTarget = "qel_platform_windows::notifications";
inline constexpr const char* kCannotReadSetting = "notifications: cannot read the setting: {}";
inline constexpr const char* kNotShown = "notifications: not shown: {}";
inline constexpr const char* kCannotClose = "notifications: cannot close: {}";
inline constexpr const char* kCannotCloseAll = "notifications: cannot close them: {}";
inline constexpr const char* kNoBadgeYet = "notifications: no badge yet: {}";
inline constexpr std::u16string_view kGroup = u"qel";
inline constexpr size_t kMaxTagUnits = 64;
inline constexpr std::u16string_view kToastActivatedArgument = u"-ToastActivated";

// Text as a toast shows it: "&", "<" and ">" escaped; tab, line feed and
// carriage return kept; every other character below U+0020 and U+FFFE,
// U+FFFF dropped (quotes need no escaping in element text).
std::u16string escape_xml_text(std::u16string_view text);

// The toast's document: its launch text, the title, the body when there is
// one, and `<audio silent="true"/>` for a silent one.
std::u16string toast_xml(const qel_core::records::Notification& content);

// The tag of the toast with this id (above).
std::u16string toast_tag(std::string_view id);

// The launch text of the toast with this id (above).
std::string launch_argument(std::string_view id);

// Carries out one Notification command for the surface that received it.
void handle_request(surface::Surface& surface, const qel_core::records::NotificationRequest& request);

// The batch's notification requests (mount's `WindowTables`), in order.
void serve_requests(surface::Surface& surface);

// A press of the toast with this id, on the UI thread: brings a window of
// the surface that asked for presses forward and reports it there; before
// any surface asked, the press waits (in arrival order).
void deliver_press(std::string id);

// Shows `count` on the window's taskbar button (0 clears it; above 99:
// "99+"). A failure is a debug record: the button may not exist yet.
void set_taskbar_badge(os::window::Hwnd hwnd, uint32_t count);

// The surface's badge again, on a taskbar button made anew.
void reapply_badge(surface::Surface& surface, os::window::Hwnd hwnd);

// Forgets the registry flag, the press target and the waiting presses.
void reset_for_testing();

}  // namespace qel_platform_windows::notifications
