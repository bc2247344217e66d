// Window, material, theme and element prop values: an element's role in the
// desktop window (`windowControl`, `windowResize`), its translucent
// backdrop (`backdropMaterial`, `backdrop`, `windows.backdrop`), the theme
// and class list of the utility-class styling, and its semantic element
// name (`element`).
//
// None of them fails: a value of the wrong shape gives 255 (not valid) or
// none, and the prop decoder decides what that does to the prop. Keywords
// are matched exactly and case-sensitively.
#pragma once

#include <cstdint>
#include <optional>

#include "qel_core/messages/prop_value.h"
#include "quickjs.h"

namespace qel_js::protocol {

uint8_t decode_appearance(JSContext* ctx, JSValueConst value);
uint8_t decode_window_control(JSContext* ctx, JSValueConst value);
uint8_t decode_window_resize(JSContext* ctx, JSValueConst value);
uint8_t decode_backdrop_material(JSContext* ctx, JSValueConst value);
uint8_t decode_element_code(JSContext* ctx, JSValueConst value);

// The `backdrop` prop: material, state and blending; blending 2 is no
// backdrop at all.
struct BackdropConfig {
  uint8_t material = 3;  // popover
  uint8_t state = 1;     // active
  uint8_t blending = 0;  // within the window
  friend bool operator==(const BackdropConfig&, const BackdropConfig&) = default;
};
inline constexpr uint8_t kNoBackdrop = 2;
BackdropConfig decode_backdrop(JSContext* ctx, JSValueConst value);
// The word that prop application reads: blending, material << 8, state << 16.
int64_t backdrop_word(const BackdropConfig& config);

// `windows.backdrop`: true only for an object whose `material` is "blur".
bool decode_windows_backdrop(JSContext* ctx, JSValueConst value);

// The keys of the own enumerable properties whose values are truthy, in
// property order.
qel_core::prop_value::TextList decode_class_list(JSContext* ctx, JSValueConst value);

// `tailwindTheme`, `uiTheme`: a string (the empty one too), else none.
std::optional<std::shared_ptr<const std::string>> decode_theme(JSContext* ctx, JSValueConst value);

}  // namespace qel_js::protocol
