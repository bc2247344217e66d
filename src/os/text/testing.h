// Test seams of the text service: the pinned system fonts, the missing
// system collection, and the fixed-advance fake font.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "os/ref.h"
#include "os/testing/fault.h"

namespace os::text {

class FontCollection;

inline constexpr os::testing::FaultPoint kFaultCreateTextFormat{"os::text::create_text_format"};
inline constexpr os::testing::FaultPoint kFaultCreateTextLayout{"os::text::create_text_layout"};
inline constexpr os::testing::FaultPoint kFaultCreateRenderingParams{"os::text::create_rendering_params"};

namespace testing {

// Restricts the system collection to these font files, in this order; an
// empty list gives fontconfig's fonts again.
void pin_system_fonts(std::vector<std::string> files);
// With false the system collection cannot be had (the factory answers an
// error), as on a machine without a font service.
void set_system_fonts_available(bool available);

// The test fonts: DejaVu Sans (regular, bold, oblique), DejaVu Sans Mono,
// DejaVu Serif, and the repository's small colour font, whose family is
// kColorTestFamily.
std::vector<std::string> test_font_files(std::string_view source_dir);
inline constexpr std::u16string_view kColorTestFamily = u"Qel Color Test";

// A collection with one family, kFakeFamily, of one font whose every
// character has a glyph (the character's own value, folded to 16 bits)
// with advance 0.5 em; ascent 0.8 em, descent 0.2 em, no line gap, cap
// height 0.7 em, x-height 0.5 em, 1000 design units per em.
Ref<FontCollection> fake_font_collection();
inline constexpr std::u16string_view kFakeFamily = u"Fake";

}  // namespace testing
}  // namespace os::text
