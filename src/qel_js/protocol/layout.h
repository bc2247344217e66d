// Scroll, list and layout prop values: edge insets, content padding, offsets,
// snap points, viewability thresholds, splice notices, custom scroll bars and
// the animated values that the native side drives while scrolling.
//
// None of these fails: a value of the wrong shape gives defaults or "no
// value". Numbers are integers or floats, taken as f32 (or as u32 by
// saturation).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "qel_core/messages/prop_value.h"
#include "qel_util/json.h"
#include "quickjs.h"

namespace qel_js::protocol {

// The records live beside the prop kinds that carry them to the core.
namespace pv = qel_core::prop_value;
using pv::AnimatedRef;
using pv::ContentStyle;
using pv::EdgeInsets;
using pv::NodeRef;
using pv::Point;
using pv::ScrollbarDefault;
using pv::ScrollbarHidden;
using pv::ScrollbarSetting;
using pv::ScrollEdgeElement;
using pv::Splice;
using pv::Viewability;

EdgeInsets decode_edge_insets(JSContext* ctx, JSValueConst value);
ContentStyle decode_content_style(JSContext* ctx, JSValueConst value);
Viewability decode_viewability(JSContext* ctx, JSValueConst value);
std::optional<ScrollEdgeElement> decode_scroll_edge_element(JSContext* ctx, JSValueConst value);
Point decode_point(JSContext* ctx, JSValueConst value);
std::vector<float> decode_offsets(JSContext* ctx, JSValueConst value);
Splice decode_splice(JSContext* ctx, JSValueConst value);
ScrollbarSetting decode_scrollbar(JSContext* ctx, JSValueConst value);
// The same, the JSON entries drawn from the prop's shared `budget`.
ScrollbarSetting decode_scrollbar(JSContext* ctx, JSValueConst value, uint32_t& budget);
std::optional<AnimatedRef> decode_animated_ref(JSContext* ctx, JSValueConst value);
// A number property as f32; none when it is absent or not a number.
std::optional<float> opt_number_prop(JSContext* ctx, JSValueConst value, const char* name);
NodeRef decode_node_ref(JSContext* ctx, JSValueConst value);
// "top" 0, "bottom" 1, else 2.
uint8_t decode_alignment(JSContext* ctx, JSValueConst value);
// "own" 0, "parent" 1, else 2.
uint8_t decode_viewport(JSContext* ctx, JSValueConst value);

// A JSON conversion that never fails: non-finite numbers and anything at
// depth 64 or more become null, elements whose read throws are skipped, and
// the conversion stops taking entries once `budget` is used up.
qel_util::JsonValue js_to_json_budgeted(JSContext* ctx, JSValueConst value, uint32_t depth, uint32_t& budget);

}  // namespace qel_js::protocol
