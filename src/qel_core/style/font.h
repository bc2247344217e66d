// Font descriptions: the CSS `font` shorthand form ("italic bold 12px/1.5
// Georgia, serif") read into a family text, a pixel size, a weight, variant
// bits and a slant. The canvas context's `font`, its text measuring and the
// text engine's entry build their fonts from it.
//
// The reading is strict: anything not understood fails the whole
// description and the caller keeps its default font. The family is not
// resolved to a face here; it is kept as text for the text engine, except
// that the commonest case, the default sans-serif family alone, is none.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qel_core::style {

struct FontDescription {
  // None: the default sans-serif family. Otherwise one plain family name,
  // or the whole family list as written. Atomically counted, since
  // descriptions travel to the UI thread with text and canvas records.
  std::shared_ptr<const std::string> family;
  float size = 10.0f;  // pixels, finite and above 0
  uint16_t weight = 400;  // 1 to 1000
  uint8_t variant = 0;  // 1 small-caps, 2 oldstyle-nums, 4 lining-nums, 8 tabular-nums, 16 proportional-nums
  uint8_t style = 0;  // 0 normal, 1 italic (oblique too)
};

// "10px sans-serif": what callers use when no description is given or a
// description fails.
inline FontDescription default_font_description() { return {}; }

// None when the text is not a font description. Allocates only the family.
std::optional<FontDescription> parse_font(std::string_view text);

// Whether the whole name is one of the generic family keywords, ignoring
// ASCII case.
bool is_generic_family(std::string_view name);

}  // namespace qel_core::style
