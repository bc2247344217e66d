// The UI thread's settings generation: a counter raised each time the
// thread drops what it made from the system's drawing settings (colours,
// themes, text settings; a window hears of a change through its system
// messages). Records made from those settings, such as a canvas view's
// pictures, keep the generation they were made under and are made again
// when it moves. Per thread, starting at 1.
#pragma once

#include <cstdint>

namespace qel_platform_windows::render {

std::uint64_t settings_generation();
void advance_settings_generation();

}  // namespace qel_platform_windows::render
