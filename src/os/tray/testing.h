// Test seams of the notification area and the taskbar.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/tray/tray.h"
#include "os/window/types.h"

namespace os::tray::testing {

// An icon's pixels as the area copied them (premultiplied BGRA, top-down).
struct IconPixels {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  friend bool operator==(const IconPixels&, const IconPixels&) = default;
};

// One notify_icon call: what it was given (the icon's pixels when its flags
// name the icon and it is one; the tip as kept) and its answer.
struct TrayCall {
  uint32_t message = 0;
  window::Hwnd hwnd;
  uint32_t id = 0;
  uint32_t flags = 0;
  uint32_t callback_message = 0;
  std::optional<IconPixels> icon;
  std::u16string tip;
  uint32_t version = 0;
  bool succeeded = false;
  friend bool operator==(const TrayCall&, const TrayCall&) = default;
};
std::vector<TrayCall> tray_calls();

// An icon in the area now.
struct ShownIcon {
  window::Hwnd hwnd;
  uint32_t id = 0;
  uint32_t callback_message = 0;  // 0 until NIF_MESSAGE gave one
  std::optional<IconPixels> icon;
  std::u16string tip;
  bool show_tip = false;
  uint32_t version = 0;
  friend bool operator==(const ShownIcon&, const ShownIcon&) = default;
};
std::vector<ShownIcon> icons();

// A press of the icon: posts its callback message (the encoding of its
// version) for `event` at the anchor point. False for an icon that is not
// there or has no callback message.
bool click(window::Hwnd hwnd, uint32_t id, uint32_t event, window::Point anchor);

// The notification area and the taskbar start again: every icon is gone,
// "TaskbarCreated" is posted to every top-level window, then every taskbar
// button is made again (os::window::recreate_taskbar_buttons).
void restart_shell();

// One taskbar call and its answer.
struct TaskbarCall {
  std::string call;  // the method's name, as the fault point's subject
  window::Hwnd hwnd;
  std::optional<IconPixels> icon;
  std::u16string description;
  uint64_t done = 0, total = 0;
  uint32_t flags = 0;
  HResult hr{0};
  friend bool operator==(const TaskbarCall&, const TaskbarCall&) = default;
};
std::vector<TaskbarCall> taskbar_calls();

// No icons, no records.
void reset_for_testing();

}  // namespace os::tray::testing
