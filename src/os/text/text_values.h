// The numbers of the text service that callers compare or pass: enumeration
// values, feature tags and the service's own HRESULTs, under their Windows
// spellings where callers know them by those.
#pragma once

#include <cstdint>

#include "os/status.h"

namespace os::text {

enum class FontWeight : uint16_t {
  thin = 100,
  extra_light = 200,
  light = 300,
  semi_light = 350,
  normal = 400,
  medium = 500,
  semi_bold = 600,
  bold = 700,
  extra_bold = 800,
  black = 900,
  extra_black = 950,
};

enum class FontStyle : uint8_t { normal = 0, oblique = 1, italic = 2 };

enum class FontStretch : uint8_t {
  undefined = 0,
  ultra_condensed = 1,
  extra_condensed = 2,
  condensed = 3,
  semi_condensed = 4,
  normal = 5,
  semi_expanded = 6,
  expanded = 7,
  extra_expanded = 8,
  ultra_expanded = 9,
};

// Bits: bold 1 (drawn emboldened), oblique 2 (drawn slanted).
enum class FontSimulations : uint8_t { none = 0, bold = 1, oblique = 2, bold_oblique = 3 };

enum class TextAlignment : uint8_t { leading = 0, trailing = 1, center = 2, justified = 3 };
enum class ParagraphAlignment : uint8_t { near = 0, far = 1, center = 2 };
enum class WordWrapping : uint8_t { wrap = 0, no_wrap = 1, emergency_break = 2, whole_word = 3, character = 4 };
enum class ReadingDirection : uint8_t { left_to_right = 0, right_to_left = 1 };
enum class FlowDirection : uint8_t { top_to_bottom = 0 };
enum class LineSpacingMethod : uint8_t { default_spacing = 0, uniform = 1, proportional = 2 };
enum class TrimmingGranularity : uint8_t { none = 0, character = 1, word = 2 };
enum class BreakCondition : uint8_t { neutral = 0, can_break = 1, may_not_break = 2, must_break = 3 };
enum class MeasuringMode : uint8_t { natural = 0, gdi_classic = 1, gdi_natural = 2 };
enum class InformationalString : uint8_t { win32_family_names = 11 };

// DWRITE_E_NOCOLOR: a glyph run without colour glyphs.
inline constexpr HResult DWRITE_E_NOCOLOR{static_cast<int32_t>(0x8898500Cu)};
// DWRITE_E_NOFONT: no font of that family or description.
inline constexpr HResult DWRITE_E_NOFONT{static_cast<int32_t>(0x88985002u)};

// A feature tag of four ASCII letters as the text service packs it: the
// first letter in the lowest byte ("smcp" is 's' | 'm' << 8 | ...).
constexpr uint32_t make_opentype_tag(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

}  // namespace os::text
