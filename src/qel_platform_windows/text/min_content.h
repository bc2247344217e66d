// Min-content width and first baseline of text elements.
//
// `min_content_width` cuts the text at its UAX #14 break opportunities and
// measures each piece alone, unconstrained, through the text system's
// measure cache keyed by the piece's own parameters (a word shared by many
// texts is shaped once); the answer is kept in the block. While the block is
// marked estimate-only, the width is estimated from the font size without
// shaping (wide characters from U+2E80 count one em, others 0.55 em) and
// nothing is kept. `first_baseline` answers the first line's baseline at an
// available width from the line layout, kept for the last width asked.
#pragma once

#include <optional>

#include "qel_platform_windows/text/block.h"

namespace qel_platform_windows::text {

float min_content_width(TextSystem& system, Utf16Block& block);
std::optional<float> first_baseline(TextSystem& system, Utf16Block& block, float width);
float estimate_min_content(const qel_core::text::TextParams& params);
// The key of a params record for the measure cache: equal params, equal keys.
uint64_t hash_text_key(const qel_core::text::TextParams& params);

}  // namespace qel_platform_windows::text
