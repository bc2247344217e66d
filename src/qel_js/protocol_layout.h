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

#include "qel_util/json.h"
#include "quickjs.h"

namespace qel_js::protocol {

struct EdgeInsets {
  float top = 0, right = 0, bottom = 0, left = 0;
  friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

struct ContentStyle {
  float top = 0, right = 0, bottom = 0, left = 0, row_gap = 0, column_gap = 0;
  // The style system's align-items codes: flex-start 3, flex-end 4,
  // center 7, stretch 9.
  std::optional<uint8_t> align_items;
  friend bool operator==(const ContentStyle&, const ContentStyle&) = default;
};

struct Viewability {
  std::optional<float> view_area_coverage_threshold;
  std::optional<float> item_visible_threshold;
  friend bool operator==(const Viewability&, const Viewability&) = default;
};

struct ScrollEdgeElement {
  uint32_t node = 0;
  uint8_t edge = 1;  // 0 top, 1 bottom
  friend bool operator==(const ScrollEdgeElement&, const ScrollEdgeElement&) = default;
};

struct Point {
  float x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Splice {
  uint32_t start = 0, delete_count = 0, insert_count = 0;
  friend bool operator==(const Splice&, const Splice&) = default;
};

struct ScrollbarDefault {
  friend bool operator==(ScrollbarDefault, ScrollbarDefault) = default;
};
struct ScrollbarHidden {
  friend bool operator==(ScrollbarHidden, ScrollbarHidden) = default;
};
using ScrollbarSetting =
    std::variant<ScrollbarDefault, ScrollbarHidden, std::shared_ptr<const qel_util::JsonValue>>;

struct AnimatedRef {
  bool valid = false;
  uint32_t id = 0;
  friend bool operator==(const AnimatedRef&, const AnimatedRef&) = default;
};

struct NodeRef {
  bool is_node = false;
  uint32_t id = 0;
  friend bool operator==(const NodeRef&, const NodeRef&) = default;
};

EdgeInsets decode_edge_insets(JSContext* ctx, JSValueConst value);
ContentStyle decode_content_style(JSContext* ctx, JSValueConst value);
Viewability decode_viewability(JSContext* ctx, JSValueConst value);
std::optional<ScrollEdgeElement> decode_scroll_edge_element(JSContext* ctx, JSValueConst value);
Point decode_point(JSContext* ctx, JSValueConst value);
std::vector<float> decode_offsets(JSContext* ctx, JSValueConst value);
Splice decode_splice(JSContext* ctx, JSValueConst value);
ScrollbarSetting decode_scrollbar(JSContext* ctx, JSValueConst value);
std::optional<AnimatedRef> decode_animated_ref(JSContext* ctx, JSValueConst value);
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
