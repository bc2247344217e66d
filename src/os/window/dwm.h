// The desktop compositor's per-window attributes.
//
// A per-window store of the attributes callers set, and the cloak state
// they read: a window is cloaked by the application (DWM_CLOAKED_APP,
// through DWMWA_CLOAK) or by the shell (DWM_CLOAKED_SHELL, which a test sets
// to stand for another virtual desktop).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "os/status.h"
#include "os/window/types.h"

namespace os::window::dwm {

inline constexpr uint32_t DWMWA_CLOAK = 13;
inline constexpr uint32_t DWMWA_CLOAKED = 14;
inline constexpr uint32_t DWM_CLOAKED_APP = 1;
inline constexpr uint32_t DWM_CLOAKED_SHELL = 2;
inline constexpr uint32_t DWM_CLOAKED_INHERITED = 4;

// Records the value; DWMWA_CLOAK with a non-zero BOOL cloaks the window.
// E_INVALIDARG for a window that does not exist.
HrResult<void> set_attribute(Hwnd hwnd, uint32_t attribute, std::span<const uint8_t> value);
// DWMWA_CLOAKED: the cloak bits. E_INVALIDARG for another attribute or a
// window that does not exist.
HrResult<uint32_t> get_cloaked(Hwnd hwnd);
// Whether the cloak can be read and any bit is set.
bool is_cloaked(Hwnd hwnd);

struct AttributeRecord {
  Hwnd hwnd;
  uint32_t attribute = 0;
  std::vector<uint8_t> value;
};
std::vector<AttributeRecord> recorded_attributes_for_testing();

namespace testing {
// Cloaks or uncloaks the window as the shell does for another virtual
// desktop; a change raises EVENT_OBJECT_CLOAKED or EVENT_OBJECT_UNCLOAKED.
void set_shell_cloaked(Hwnd hwnd, bool cloaked);
void reset();
}  // namespace testing

}  // namespace os::window::dwm
