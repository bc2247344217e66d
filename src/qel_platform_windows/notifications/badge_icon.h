// The taskbar badge's icon: the count's text in white, bold, centred on a
// red disc that fills the square.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/status.h"
#include "os/window/types.h"

namespace qel_platform_windows::notifications {

inline constexpr uint32_t kMinBadgeSide = 16;
inline constexpr std::u16string_view kBadgeFont = u"Segoe UI";

// The count as the badge shows it: decimal up to 99, else "99+".
std::string badge_text(uint32_t count);

// The badge's side for the window: the small icon's width at its DPI (96
// when it has none), at least 16.
uint32_t badge_side(os::window::Hwnd hwnd);

// The font's em size in pixels for a text on a badge of `side`: 7/10 of the
// side for one or two characters, 5/10 for longer texts.
uint32_t badge_em_size(uint32_t side, std::string_view text);

// The badge's straight (not premultiplied) BGRA pixels from the text's
// coverage (0..255 a pixel, side x side, top-down): each pixel blends the
// badge red (196, 43, 28) towards white by its coverage; its alpha is the
// coverage of the disc of radius side / 2 in the square.
std::vector<uint8_t> badge_pixels(uint32_t side, std::span<const uint8_t> coverage);

// The text's coverage on the square: the badge font, bold, centred on one
// line.
os::HrResult<std::vector<uint8_t>> text_coverage(uint32_t side, std::string_view text);

// The badge's icon (the caller destroys it).
os::HrResult<os::window::Hicon> make_badge_icon(uint32_t side, std::string_view text);

}  // namespace qel_platform_windows::notifications
