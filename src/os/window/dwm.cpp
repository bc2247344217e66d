#include "os/window/dwm.h"

#include <map>
#include <mutex>

#include "os/window/win_events.h"
#include "os/window/window.h"

namespace os::window::dwm {

namespace {

struct Store {
  std::mutex mutex;
  std::map<uint64_t, uint32_t> cloaks;
  std::vector<AttributeRecord> recorded;
};

Store& store() {
  static Store s;
  return s;
}

}  // namespace

HrResult<void> set_attribute(Hwnd hwnd, uint32_t attribute, std::span<const uint8_t> value) {
  if (!is_window(hwnd)) return hr_error(E_INVALIDARG);
  Store& s = store();
  std::lock_guard lock(s.mutex);
  s.recorded.push_back({hwnd, attribute, {value.begin(), value.end()}});
  if (attribute == DWMWA_CLOAK) {
    bool on = false;
    for (uint8_t b : value) on = on || b != 0;
    uint32_t& bits = s.cloaks[hwnd.value];
    bits = on ? (bits | DWM_CLOAKED_APP) : (bits & ~DWM_CLOAKED_APP);
  }
  return {};
}

HrResult<uint32_t> get_cloaked(Hwnd hwnd) {
  if (!is_window(hwnd)) return hr_error(E_INVALIDARG);
  Store& s = store();
  std::lock_guard lock(s.mutex);
  auto it = s.cloaks.find(hwnd.value);
  return it == s.cloaks.end() ? 0u : it->second;
}

bool is_cloaked(Hwnd hwnd) {
  auto bits = get_cloaked(hwnd);
  return bits && *bits != 0;
}

std::vector<AttributeRecord> recorded_attributes_for_testing() {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  return s.recorded;
}

namespace testing {

void set_shell_cloaked(Hwnd hwnd, bool cloaked) {
  bool changed = false;
  {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    uint32_t& bits = s.cloaks[hwnd.value];
    const uint32_t before = bits;
    bits = cloaked ? (bits | DWM_CLOAKED_SHELL) : (bits & ~DWM_CLOAKED_SHELL);
    changed = bits != before;
  }
  if (changed) raise_win_event(cloaked ? EVENT_OBJECT_CLOAKED : EVENT_OBJECT_UNCLOAKED, hwnd, OBJID_WINDOW, CHILDID_SELF);
}

void reset() {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  s.cloaks.clear();
  s.recorded.clear();
}

}  // namespace testing

}  // namespace os::window::dwm
