#include "os/window/props.h"

#include <mutex>
#include <vector>

#include "os/window/state.h"

namespace os::window {

using namespace detail;

bool set_prop(Hwnd hwnd, std::u16string_view name, uintptr_t value) {
  std::lock_guard lock(desktop().mutex);
  Window* w = find_locked(hwnd);
  if (w == nullptr) return false;
  for (auto& [key, v] : w->props) {
    if (key == name) {
      v = value;
      return true;
    }
  }
  w->props.emplace_back(std::u16string(name), value);
  return true;
}

uintptr_t get_prop(Hwnd hwnd, std::u16string_view name) {
  std::lock_guard lock(desktop().mutex);
  const Window* w = find_locked(hwnd);
  if (w == nullptr) return 0;
  for (const auto& [key, v] : w->props) {
    if (key == name) return v;
  }
  return 0;
}

uintptr_t remove_prop(Hwnd hwnd, std::u16string_view name) {
  std::lock_guard lock(desktop().mutex);
  Window* w = find_locked(hwnd);
  if (w == nullptr) return 0;
  for (auto it = w->props.begin(); it != w->props.end(); ++it) {
    if (it->first == name) {
      const uintptr_t v = it->second;
      w->props.erase(it);
      return v;
    }
  }
  return 0;
}

bool enum_windows(const std::function<bool(Hwnd)>& visit) {
  // Listed first, visited after: the visitor may make or destroy windows.
  std::vector<Hwnd> listed;
  {
    std::lock_guard lock(desktop().mutex);
    // Front to back.
    for (const ZEntry& e : desktop().z_order) listed.push_back(e.hwnd);
  }
  for (Hwnd h : listed) {
    if (!visit(h)) return false;
  }
  return true;
}

}  // namespace os::window
