// Canvas compositing and blending operators by name, numbered in the order
// the HTML canvas standard lists them: "source-over" 0 to "luminosity" 25.
#pragma once

#include <cstdint>
#include <string_view>

namespace qel_core::paint {

inline constexpr uint8_t kNoCompositeOperation = 255;

// The operator's code; any other text (case matters, nothing trimmed) is
// kNoCompositeOperation.
uint8_t composite_code(std::string_view name);

}  // namespace qel_core::paint
