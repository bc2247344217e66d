// Token colours as the CSS hex text that a native control's props carry.
#pragma once

#include <string>

#include "qel_core/tokens/tokens.h"

namespace qel_core::tokens {

// "#" and six upper-case hex digits (red, green, blue) when the alpha
// rounds to 255, else eight with the alpha last; the colour converted as
// `packed_from_hsla` does (CSS Color 4, any number of turns of hue).
std::string hsla_hex_text(const Hsla& color);

}  // namespace qel_core::tokens
