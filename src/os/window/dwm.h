// The desktop compositor's per-window attributes, and the two theme
// functions that callers look up by ordinal.
//
// A per-window store of the attributes callers set, recorded in order:
// DWMWA_NCRENDERING_POLICY, DWMWA_CLOAK, DWMWA_USE_HOSTBACKDROPBRUSH,
// DWMWA_USE_IMMERSIVE_DARK_MODE, DWMWA_WINDOW_CORNER_PREFERENCE,
// DWMWA_BORDER_COLOR, DWMWA_CAPTION_COLOR and DWMWA_SYSTEMBACKDROP_TYPE,
// each a 4-byte value. An attribute that needs a newer Windows build than
// os::env::os_version() gives, another attribute, or a value of another
// size answers E_INVALIDARG and is not recorded, as on that build. The
// cloak state is read through DWMWA_CLOAKED: a window is cloaked by the
// application (DWM_CLOAKED_APP, through DWMWA_CLOAK) or by the shell
// (DWM_CLOAKED_SHELL, which a test sets to stand for another virtual
// desktop). get_attribute also answers the set attributes (their defaults
// before a set), DWMWA_EXTENDED_FRAME_BOUNDS (a Rect: the window rectangle
// without the invisible resize border, 7 pixels left, right and bottom at
// 96 DPI; the work area for a maximised window) and
// DWMWA_VISIBLE_FRAME_BORDER_THICKNESS (1 for a window with a frame).
// What was set and recorded for a window is dropped when it is destroyed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "os/status.h"
#include "os/testing/available.h"
#include "os/window/types.h"

namespace os::window::dwm {

inline constexpr uint32_t DWMWA_NCRENDERING_POLICY = 2;
inline constexpr uint32_t DWMWA_EXTENDED_FRAME_BOUNDS = 9;
inline constexpr uint32_t DWMWA_CLOAK = 13;
inline constexpr uint32_t DWMWA_CLOAKED = 14;
inline constexpr uint32_t DWMWA_USE_HOSTBACKDROPBRUSH = 17;
inline constexpr uint32_t DWMWA_USE_IMMERSIVE_DARK_MODE = 20;
inline constexpr uint32_t DWMWA_WINDOW_CORNER_PREFERENCE = 33;
inline constexpr uint32_t DWMWA_BORDER_COLOR = 34;
inline constexpr uint32_t DWMWA_CAPTION_COLOR = 35;
inline constexpr uint32_t DWMWA_VISIBLE_FRAME_BORDER_THICKNESS = 37;
inline constexpr uint32_t DWMWA_SYSTEMBACKDROP_TYPE = 38;
inline constexpr uint32_t DWM_CLOAKED_APP = 1;
inline constexpr uint32_t DWM_CLOAKED_SHELL = 2;
inline constexpr uint32_t DWM_CLOAKED_INHERITED = 4;
// The colour attributes' default: the system's colour.
inline constexpr uint32_t DWMWA_COLOR_DEFAULT = 0xFFFF'FFFF;

// E_INVALIDARG for a window that does not exist (and as above).
HrResult<void> set_attribute(Hwnd hwnd, uint32_t attribute, std::span<const uint8_t> value);
// Fills `value` (4 bytes; 16 for DWMWA_EXTENDED_FRAME_BOUNDS). E_INVALIDARG
// for a window that does not exist, an attribute that cannot be read on
// the build, or a buffer of another size. The frame attributes read the
// window, so they are for its own thread.
HrResult<void> get_attribute(Hwnd hwnd, uint32_t attribute, std::span<uint8_t> value);
// DWMWA_CLOAKED: the cloak bits. E_INVALIDARG for a window that does not
// exist.
HrResult<uint32_t> get_cloaked(Hwnd hwnd);
// Whether the cloak can be read and any bit is set.
bool is_cloaked(Hwnd hwnd);

// MARGINS: the widths the frame reaches into the client area.
struct Margins {
  int32_t left = 0, right = 0, top = 0, bottom = 0;
  friend bool operator==(const Margins&, const Margins&) = default;
};
// Recorded. E_INVALIDARG for a window that does not exist.
HrResult<void> extend_frame_into_client_area(Hwnd hwnd, const Margins& margins);

struct AttributeRecord {
  Hwnd hwnd;
  uint32_t attribute = 0;
  std::vector<uint8_t> value;
};
std::vector<AttributeRecord> recorded_attributes_for_testing();
struct FrameRecord {
  Hwnd hwnd;
  Margins margins;
  friend bool operator==(const FrameRecord&, const FrameRecord&) = default;
};
std::vector<FrameRecord> recorded_frame_extensions_for_testing();

// The theme library's ordinals 135 (the preferred app mode: 0 default,
// 1 allow dark, 2 force dark, 3 force light) and 136 (flush the menu
// themes), recorded. While the switch is off their lookup fails: the
// calls answer none and false.
inline constexpr os::testing::Feature kThemeOrdinals{"os::window::dwm::theme_ordinals"};
// Answers the previous mode.
std::optional<uint32_t> set_preferred_app_mode(uint32_t mode);
// The mode last set (0 before any): the menus the window system draws are
// dark while it is 2 (os/window/menu_drawing.h).
uint32_t preferred_app_mode();
bool flush_menu_themes();
struct ThemeCall {
  enum class Kind { preferred_app_mode, flush_menu_themes } kind;
  uint32_t mode = 0;
  friend bool operator==(const ThemeCall&, const ThemeCall&) = default;
};
std::vector<ThemeCall> recorded_theme_calls_for_testing();

// The window system's, when a window is destroyed: its attributes, cloak
// and frame extensions go with it (a later window may be given its handle).
void forget_window(Hwnd hwnd);

namespace testing {
// Cloaks or uncloaks the window as the shell does for another virtual
// desktop; a change raises EVENT_OBJECT_CLOAKED or EVENT_OBJECT_UNCLOAKED.
void set_shell_cloaked(Hwnd hwnd, bool cloaked);
void reset();
}  // namespace testing

}  // namespace os::window::dwm
