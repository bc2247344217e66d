// The search with which a second launch finds the running instance's
// window: the first top-level window that carries the instance's window
// property.
#pragma once

#include <optional>
#include <string>

#include "os/window/types.h"

namespace qel_platform_windows::linking {

struct InstanceSearch {
  std::optional<std::u16string> property;  // none: the empty name
  bool found = false;
  os::window::Hwnd window;
};

// The enumeration's callback: records a window with the property and stops
// (false); otherwise goes on (true).
bool find_instance_window(os::window::Hwnd hwnd, InstanceSearch& search);
// Runs the search over this process's top-level windows.
std::optional<os::window::Hwnd> search_instance_window(std::u16string property);

}  // namespace qel_platform_windows::linking
