// The notification-area icon.
//
// Icons are kept by (window, id) for the process, in the order they were
// added. NIM_ADD of an icon that exists fails, NIM_MODIFY, NIM_DELETE and
// NIM_SETVERSION of one that does not fail (callers fall back to adding);
// NIM_MODIFY changes only the fields its flags name. The area copies the
// icon's pixels, so the caller may destroy its icon afterwards. A window's
// icons go with the window.
//
// Presses arrive as the icon's callback message posted to its window. With
// version 4 (NIM_SETVERSION, NOTIFYICON_VERSION_4): lParam's low word is the
// event (NIN_SELECT, NIN_KEYSELECT, WM_CONTEXTMENU or a mouse message), its
// high word the icon id, and wParam the anchor point (x in the low word, y
// in the high word, signed); before it: wParam the id and lParam the mouse
// message. When the notification area starts again (testing::restart_shell)
// every icon is gone and "TaskbarCreated" (os/tray/tray_values.h) is posted
// to every top-level window, so their owners add their icons again.
//
// Headless (the only backend so far, under SDL too): the area lays its
// icons out from the right end of the primary monitor's taskbar strip, in
// the order added, a square slot each (the small icon's side plus 8
// pixels, at the monitor's DPI); tests press them with testing::click. No
// desktop shows them: the first icon added in the process logs
// kNotShownLine at Info (target "os::tray").
#pragma once

#include <cstdint>
#include <string>

#include "os/status.h"
#include "os/testing/fault.h"
#include "os/window/types.h"

namespace os::tray {

inline constexpr char kNotShownLine[] =
    "the tray icon is kept but not shown: no notification area on this desktop shows the runner's tray icons";

// notify_icon answers false; subject: the message in decimal ("0" for NIM_ADD).
inline constexpr os::testing::FaultPoint kFaultNotifyIcon{"os::tray::notify_icon"};

struct NotifyIconData {
  window::Hwnd hwnd;
  uint32_t id = 0;
  uint32_t flags = 0;  // NIF_*
  uint32_t callback_message = 0;
  window::Hicon icon;
  std::u16string tip;  // cut after kMaxTipUnits units
  uint32_t version = 0;  // for NIM_SETVERSION: 0 to NOTIFYICON_VERSION_4
};

// Any thread. False for a failed call (above), a window that is gone, an
// unknown message or a version over 4.
bool notify_icon(uint32_t message, const NotifyIconData& data);

// The icon's rectangle on the screen; E_FAIL for an icon that is not there.
HrResult<window::Rect> notify_icon_rect(window::Hwnd hwnd, uint32_t id);

}  // namespace os::tray
