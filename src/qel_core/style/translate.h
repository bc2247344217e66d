// One translate component from text, as the prop protocol's transform
// decoding and the translate readers of transform_values.h read it.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

namespace qel_core::transform {

// The step kind byte of a text that is not a translate component.
inline constexpr uint8_t kInvalidTranslate = 255;
// One translate component of an axis (0 x, 1 y) from text: "N%" gives the
// fraction kind of the axis (11 or 12) and N / 100, a length (a number with
// an optional px, pt or rem suffix) the pixel kind of the axis (0 or 1);
// anything else kind 255.
std::pair<uint8_t, float> parse_translate(uint8_t axis, std::string_view text);

}  // namespace qel_core::transform
