// The text layout of the dialogs the runner draws itself: a title, a
// message or a button label in the system message font, in a box of
// 100,000 × 100,000 DIPs whatever the text's length. Without `wrap` the
// text stays on one line, centred in its box's height.
#pragma once

#include <cstdint>
#include <string_view>

#include "os/ref.h"
#include "os/text/layout.h"

namespace qel_platform_windows::text {

inline constexpr float kDialogLayoutBox = 100000.0f;
inline constexpr const char* kCannotLayOutDialogText = "windows: cannot lay out the dialog's text";

// Null when the text service refuses the format or the layout.
os::Ref<os::text::TextLayout> dialog_layout(std::string_view text, float font_size, uint32_t weight,
                                            uint32_t alignment, bool wrap);

}  // namespace qel_platform_windows::text
