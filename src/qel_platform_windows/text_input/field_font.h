// The font of a text field. The field's service needs a face name it can
// find; the font is resolved through the UI thread's own text system (made
// on first use, so nothing is shared with the engine thread's), with the
// same family-list rules, aliases and fallback as laid-out text: the first
// listed family the custom or the system fonts have, else the first whose
// alias they have, else the default family (the system message font). A
// family of the application's custom fonts that was registered with the
// service too gives the service the font's Win32 family name, which it
// finds among the fonts registered with it, and marks the field as drawn
// from those fonts (`gdi`); one the service never saw gives it the first
// listed family the system fonts have (or its alias, or the default
// family), drawn as usual. The resolution is
// tied to the custom fonts' generation: once the application registers
// more fonts, a field resolves its font again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "os/ref.h"
#include "os/text/font.h"
#include "qel_core/text/text_runs.h"

namespace qel_platform_windows::text {
class TextSystem;
}
namespace qel_platform_windows::view {
class View;
}

namespace qel_platform_windows::text_input {

struct TextField;

struct FieldFont {
  std::u16string face_name;  // for the service's character format
  std::u16string family;     // the family laid-out text of the field uses
  bool custom = false;       // found among the application's custom fonts
  bool gdi = false;          // the service draws it from the fonts registered with it
  os::Ref<os::text::FontFallback> fallback;  // the list's other families; none without
};

// The UI thread's text system, made on the first call on this thread.
text::TextSystem& ui_text_system();

// The font of a style's family list, weight and slant, resolved through
// the UI thread's text system or the one given.
FieldFont resolve_font(const qel_core::text::TextRunStyle& style);
FieldFont resolve_font(text::TextSystem& system, const qel_core::text::TextRunStyle& style);
// The field's font (the default family without props) and the custom-font
// generation it was resolved at.
std::pair<FieldFont, std::uint64_t> resolve_field_font(const TextField& field);

// Resolves the font of the view's field again when fonts were registered
// since it was last resolved (the drawing of the field asks first).
void refresh_field_font(view::View& view);

// The face name as the service's 32-unit field holds it: at most 31 units,
// whole code points only.
std::u16string face_name_field(std::u16string_view name);

}  // namespace qel_platform_windows::text_input
