// The notification area's and the taskbar's numbers under their Windows
// names.
#pragma once

#include <cstdint>
#include <string_view>

namespace os::tray {

// notify_icon's messages.
inline constexpr uint32_t NIM_ADD = 0;
inline constexpr uint32_t NIM_MODIFY = 1;
inline constexpr uint32_t NIM_DELETE = 2;
inline constexpr uint32_t NIM_SETVERSION = 4;

// Which fields of NotifyIconData count.
inline constexpr uint32_t NIF_MESSAGE = 0x01;
inline constexpr uint32_t NIF_ICON = 0x02;
inline constexpr uint32_t NIF_TIP = 0x04;
inline constexpr uint32_t NIF_SHOWTIP = 0x80;

inline constexpr uint32_t NOTIFYICON_VERSION_4 = 4;

// The events of the version-4 callback (with WM_CONTEXTMENU and the mouse
// messages).
inline constexpr uint32_t NIN_SELECT = 0x400;
inline constexpr uint32_t NIN_KEYSELECT = 0x401;

// The tooltip holds at most this many UTF-16 units.
inline constexpr size_t kMaxTipUnits = 127;

// Broadcast to every top-level window when the notification area starts
// again (its icons are gone then).
inline constexpr std::u16string_view kTaskbarCreated = u"TaskbarCreated";

// The taskbar button's progress states.
inline constexpr uint32_t TBPF_NOPROGRESS = 0x0;
inline constexpr uint32_t TBPF_INDETERMINATE = 0x1;
inline constexpr uint32_t TBPF_NORMAL = 0x2;
inline constexpr uint32_t TBPF_ERROR = 0x4;
inline constexpr uint32_t TBPF_PAUSED = 0x8;

}  // namespace os::tray
