// The minimise, maximise (or restore) and close buttons the runner draws
// over a window whose title bar is hidden (its views fill the title bar's
// area), after the view tree, in window DIPs with no transform.
//
// The buttons stand right to left from the window's right edge (less the
// controls offset), 46 DIPs wide, within the caption band. The hovered one
// is filled (red for close, a faint shade otherwise, deeper while pressed);
// glyphs come from the system icon font, else from pixel-aligned lines
// drawn at the window's scale. A close button the window does not allow is
// drawn faint and never filled. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "os/draw/device_context.h"
#include "os/text/format.h"
#include "os/window/types.h"

namespace qel_platform_windows::shell {
struct ResolvedAttributes;
}

namespace qel_platform_windows::app_window {

// The icon fonts tried in order.
inline constexpr std::u16string_view kIconFonts[] = {u"Segoe Fluent Icons", u"Segoe MDL2 Assets"};
inline constexpr float kCaptionGlyphSize = 10;

inline constexpr char16_t kMinimiseGlyph = u'\uE921';
inline constexpr char16_t kMaximiseGlyph = u'\uE922';
inline constexpr char16_t kRestoreGlyph = u'\uE923';
inline constexpr char16_t kCloseGlyph = u'\uE8BB';

inline constexpr std::uint32_t kCloseHover = 0xC42B1CFF;
inline constexpr std::uint32_t kClosePressed = 0xC42B1CE6;

// The thread's text format for the glyphs: made once; none when no icon
// font exists or a call failed, and then the line drawings serve.
struct CaptionGlyphFormat {
  bool made = false;
  os::Ref<os::text::TextFormat> format;
};
CaptionGlyphFormat& caption_glyph_format();

// One button as drawn: its hit-test code and rectangle (DIPs).
struct CaptionButtonBox {
  std::int64_t code = 0;
  os::draw::RectF rect;
  friend bool operator==(const CaptionButtonBox&, const CaptionButtonBox&) = default;
};
// The buttons of a window `width` DIPs wide, right to left.
std::vector<CaptionButtonBox> caption_button_boxes(const shell::ResolvedAttributes& attributes, float width);

// What a button shows: its fill (none when not filled) and glyph colour.
struct CaptionButtonLook {
  std::optional<std::uint32_t> fill;
  std::uint32_t glyph = 0;
  friend bool operator==(const CaptionButtonLook&, const CaptionButtonLook&) = default;
};
struct CaptionState {
  std::int32_t hovered = 0;  // hit-test code under the pointer, 0 none
  std::int32_t pressed = 0;
  bool inactive = false;
  bool dark = false;
  bool closable = true;
};
CaptionButtonLook caption_button_look(std::int64_t code, const CaptionState& state);

// The glyph of a button: the middle one restores a maximised window.
char16_t caption_glyph(std::int64_t code, bool zoomed);

// Whether the window gets drawn buttons: one of this thread's app windows
// with its title bar hidden, a frame and no transparency.
bool draws_caption_buttons(os::window::Hwnd hwnd);

// Whether the app window's surface shows the dark appearance (false for
// any other window).
bool window_is_dark(os::window::Hwnd hwnd);

// Makes this thread's glyph format now when `hwnd` gets drawn buttons, so
// that the window's first paint does not wait for the system fonts' load.
void prepare_caption_glyphs(os::window::Hwnd hwnd);

// Draws the buttons of `hwnd` (nothing unless draws_caption_buttons).
void draw_caption_buttons(os::window::Hwnd hwnd, os::draw::DeviceContext& context, float scale, float width);

// The buttons' area of the window (DIPs: left, top, right, bottom); none
// when it draws none.
std::optional<os::draw::RectF> caption_buttons_area(os::window::Hwnd hwnd);

// A change of the hovered or pressed button: only the buttons are drawn
// again.
void repaint_caption_buttons(os::window::Hwnd hwnd);

}  // namespace qel_platform_windows::app_window
