// The taskbar button of a window: its overlay badge, its progress and its
// tab registration.
//
// A window's button appears as os/window/taskbar_buttons.h says (its first
// show; "TaskbarButtonCreated" then); before that every call for the window
// answers E_FAIL, as callers expect while the button does not exist yet
// (they apply the badge again when the message comes). There is no general
// Linux counterpart: every call is recorded (testing::taskbar_calls) and
// nothing is shown.
#pragma once

#include <cstdint>
#include <string_view>

#include "os/ref.h"
#include "os/status.h"
#include "os/testing/fault.h"
#include "os/window/types.h"

namespace os::tray::taskbar {

// The armed code is the HRESULT answered; subject: the call's name
// ("create", "init", "set_overlay_icon", "set_progress_value",
// "set_progress_state", "add_tab", "delete_tab").
inline constexpr os::testing::FaultPoint kFaultTaskbar{"os::tray::taskbar"};

class TaskbarList : public RefCounted {
 public:
  HrResult<void> init();
  // A null icon clears the badge. The pixels are copied.
  HrResult<void> set_overlay_icon(window::Hwnd hwnd, window::Hicon icon, std::u16string_view description);
  HrResult<void> set_progress_value(window::Hwnd hwnd, uint64_t done, uint64_t total);
  HrResult<void> set_progress_state(window::Hwnd hwnd, uint32_t flags);  // TBPF_*
  HrResult<void> add_tab(window::Hwnd hwnd);
  HrResult<void> delete_tab(window::Hwnd hwnd);

 private:
  friend HrResult<Ref<TaskbarList>> create();
  TaskbarList() = default;
};

HrResult<Ref<TaskbarList>> create();

}  // namespace os::tray::taskbar
