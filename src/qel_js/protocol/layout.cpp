/*
 * Decodes scroll, list and layout props into plain records for the core. Insets, content styles
 * and points take a default field by field, so one bad field leaves its neighbours intact. The
 * array readers and js_to_json_budgeted call the engine directly and drop the pending exception
 * after each failed call, since it would otherwise leak into later script work. decode_scrollbar
 * hands objects to js_to_json_budgeted, which recurses with a growing depth and one budget shared
 * by reference.
 */
#include "qel_js/protocol/layout.h"

#include <cmath>
#include <string>

#include "qel_js/dom/dom.h"
#include "qel_js/context/handles.h"
#include "qel_js/protocol/values.h"

namespace qel_js::protocol {

namespace {

// The type is tested first, so a number or object is never turned into text.
std::optional<std::string> string_prop(JSContext* ctx, JSValueConst object, const char* name) {
  auto v = get_opt_property(ctx, object, name);
  if (!v || !JS_IsString(v->get())) return std::nullopt;
  return decode_text_value(ctx, v->get());
}

using handles::PropertyList;

}  // namespace

// The initialisers follow the record's order of top, right, bottom, left. {top: 1, left: 2.5,
// right: 'x'} gives 1, 0, 0, 2.5.
EdgeInsets decode_edge_insets(JSContext* ctx, JSValueConst value) {
  return EdgeInsets{opt_number_prop(ctx, value, "top").value_or(0), opt_number_prop(ctx, value, "right").value_or(0),
                    opt_number_prop(ctx, value, "bottom").value_or(0), opt_number_prop(ctx, value, "left").value_or(0)};
}

ContentStyle decode_content_style(JSContext* ctx, JSValueConst value) {
  // Padding falls back from the edge to its axis, then to the overall value, then to 0. {padding:
  // 4, paddingHorizontal: 8, paddingLeft: 2} gives top 4, right 8, bottom 4, left 2. An explicit 0
  // counts as given and stops the fallback.
  const float p = opt_number_prop(ctx, value, "padding").value_or(0);
  const float h = opt_number_prop(ctx, value, "paddingHorizontal").value_or(p);
  const float v = opt_number_prop(ctx, value, "paddingVertical").value_or(p);
  const float g = opt_number_prop(ctx, value, "gap").value_or(0);
  ContentStyle s;
  // An unlisted keyword such as 'baseline' leaves align_items unset.
  if (auto align = string_prop(ctx, value, "alignItems")) {
    if (*align == "center") s.align_items = 7;
    else if (*align == "stretch") s.align_items = 9;
    else if (*align == "flex-end") s.align_items = 4;
    else if (*align == "flex-start") s.align_items = 3;
  }
  s.top = opt_number_prop(ctx, value, "paddingTop").value_or(v);
  s.right = opt_number_prop(ctx, value, "paddingRight").value_or(h);
  s.bottom = opt_number_prop(ctx, value, "paddingBottom").value_or(v);
  s.left = opt_number_prop(ctx, value, "paddingLeft").value_or(h);
  s.row_gap = opt_number_prop(ctx, value, "rowGap").value_or(g);
  s.column_gap = opt_number_prop(ctx, value, "columnGap").value_or(g);
  return s;
}

Viewability decode_viewability(JSContext* ctx, JSValueConst value) {
  // The thresholds stay optional, so a missing one can be told from a threshold of 0.
  return Viewability{opt_number_prop(ctx, value, "viewAreaCoverageThreshold"),
                     opt_number_prop(ctx, value, "itemVisibleThreshold")};
}

std::optional<ScrollEdgeElement> decode_scroll_edge_element(JSContext* ctx, JSValueConst value) {
  auto scroll_view = get_opt_property(ctx, value, "scrollView");
  if (!scroll_view) return std::nullopt;
  auto id = dom::node_id_of(ctx, scroll_view->get());
  if (!id) return std::nullopt;
  auto edge = string_prop(ctx, value, "edge");
  // Only the exact string "top" selects 0; a missing edge or any other value gives 1.
  return ScrollEdgeElement{*id, static_cast<uint8_t>(edge && *edge == "top" ? 0 : 1)};
}

Point decode_point(JSContext* ctx, JSValueConst value) {
  return Point{opt_number_prop(ctx, value, "x").value_or(0), opt_number_prop(ctx, value, "y").value_or(0)};
}

std::vector<float> decode_offsets(JSContext* ctx, JSValueConst value) {
  std::vector<float> out;
  if (!JS_IsArray(value)) return out;
  int64_t length = 0;
  if (JS_GetLength(ctx, value, &length) < 0) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return out;
  }
  // Elements that throw or aren't numbers are dropped without a placeholder, so later offsets move
  // down: [0, '100', 200.5] gives two entries, 0 and 200.5.
  for (int64_t i = 0; i < length; ++i) {
    handles::Value item(ctx, JS_GetPropertyInt64(ctx, value, i));
    if (item.is_exception()) {
      JS_FreeValue(ctx, JS_GetException(ctx));
      continue;
    }
    if (auto n = number_of(item.get())) out.push_back(static_cast<float>(*n));
  }
  return out;
}

Splice decode_splice(JSContext* ctx, JSValueConst value) {
  // Positions matter here, so an unusable element leaves 0 in its place instead of shifting the
  // rest. Saturation turns negatives into 0: [5, -1] gives 5, 0, 0. Elements past the third are
  // ignored.
  uint32_t parts[3] = {0, 0, 0};
  if (JS_IsArray(value)) {
    for (uint32_t i = 0; i < 3; ++i) {
      handles::Value item(ctx, JS_GetPropertyUint32(ctx, value, i));
      if (item.is_exception()) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        continue;
      }
      if (auto n = number_of(item.get())) parts[i] = saturating_u32(*n);
    }
  }
  return Splice{parts[0], parts[1], parts[2]};
}

ScrollbarSetting decode_scrollbar(JSContext* ctx, JSValueConst value) {
  // For callers without a shared budget, this caps one conversion at 1,048,576 entries.
  uint32_t budget = 1'048'576;
  return decode_scrollbar(ctx, value, budget);
}

ScrollbarSetting decode_scrollbar(JSContext* ctx, JSValueConst value, uint32_t& budget) {
  // Only false hides the bar. A true falls through to the default, as does anything else that
  // isn't an object.
  if (JS_IsBool(value) && !JS_VALUE_GET_BOOL(value)) return ScrollbarHidden{};
  if (JS_IsObject(value)) {
    return std::make_shared<const qel_util::JsonValue>(js_to_json_budgeted(ctx, value, 0, budget));
  }
  return ScrollbarDefault{};
}

std::optional<AnimatedRef> decode_animated_ref(JSContext* ctx, JSValueConst value) {
  auto av = get_opt_property(ctx, value, "__av");
  if (!av) return std::nullopt;
  auto n = number_of(av->get());
  // A present __av that isn't a number still gives a reference, with its flag false and 0 as the
  // number. None is kept for values without the property.
  return AnimatedRef{n.has_value(), n ? saturating_u32(*n) : 0};
}

std::optional<float> opt_number_prop(JSContext* ctx, JSValueConst value, const char* name) {
  auto v = get_opt_property(ctx, value, name);
  if (!v) return std::nullopt;
  auto n = number_of(v->get());
  if (!n) return std::nullopt;
  return static_cast<float>(*n);
}

NodeRef decode_node_ref(JSContext* ctx, JSValueConst value) {
  auto id = dom::node_id_of(ctx, value);
  return id ? NodeRef{true, *id} : NodeRef{};
}

uint8_t decode_alignment(JSContext* ctx, JSValueConst value) {
  // The match is exact and case-sensitive, and non-strings go straight to the fallback of 2.
  auto s = JS_IsString(value) ? string_of(ctx, value) : std::nullopt;
  if (s && *s == "top") return 0;
  if (s && *s == "bottom") return 1;
  return 2;
}

uint8_t decode_viewport(JSContext* ctx, JSValueConst value) {
  auto s = JS_IsString(value) ? string_of(ctx, value) : std::nullopt;
  if (s && *s == "own") return 0;
  if (s && *s == "parent") return 1;
  return 2;
}

qel_util::JsonValue js_to_json_budgeted(JSContext* ctx, JSValueConst value, uint32_t depth, uint32_t& budget) {
  using qel_util::JsonValue;
  // Booleans, strings and numbers are handled before the depth test, so a plain number at depth 64
  // is still converted. Only an array or object that deep becomes null.
  if (JS_IsBool(value)) return JsonValue(JS_VALUE_GET_BOOL(value) != 0);
  if (JS_IsString(value)) {
    auto s = string_of(ctx, value);
    return s ? JsonValue(std::move(*s)) : JsonValue(nullptr);
  }
  if (auto n = number_of(value)) {
    if (!std::isfinite(*n)) return JsonValue(nullptr);
    // Engine integers stay integers in the JSON instead of passing through a double.
    if (JS_VALUE_GET_TAG(value) == JS_TAG_INT) return JsonValue(static_cast<int64_t>(JS_VALUE_GET_INT(value)));
    return JsonValue(*n);
  }
  if (depth >= 64 || !JS_IsObject(value)) return JsonValue(nullptr);
  if (JS_IsArray(value)) {
    qel_util::json::JsonArray out;
    int64_t length = 0;
    if (JS_GetLength(ctx, value, &length) < 0) {
      JS_FreeValue(ctx, JS_GetException(ctx));
      // An array whose length can't be read becomes an empty array, not null.
      return JsonValue(std::move(out));
    }
    for (int64_t i = 0; i < length; ++i) {
      // Each entry is paid for before it is read, so one that throws costs as much as one that is
      // kept. Nested entries draw on the same count, depth first: with a budget of 3, [[1, 2], 3,
      // 4] becomes [[1, 2]].
      if (budget == 0) break;
      --budget;
      handles::Value item(ctx, JS_GetPropertyInt64(ctx, value, i));
      if (item.is_exception()) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        continue;
      }
      out.push_back(js_to_json_budgeted(ctx, item.get(), depth + 1, budget));
    }
    return JsonValue(std::move(out));
  }
  qel_util::json::JsonObject out;
  PropertyList props{ctx};
  if (JS_GetOwnPropertyNames(ctx, &props.tab, &props.len, value, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return JsonValue(std::move(out));
  }
  for (uint32_t i = 0; i < props.len; ++i) {
    if (budget == 0) break;
    --budget;
    handles::Value item(ctx, JS_GetProperty(ctx, value, props.tab[i].atom));
    JsonValue converted(nullptr);
    // A property whose read throws keeps its key with a null value, whereas a throwing array
    // element is left out.
    if (item.is_exception()) JS_FreeValue(ctx, JS_GetException(ctx));
    else converted = js_to_json_budgeted(ctx, item.get(), depth + 1, budget);
    handles::AtomText key(ctx, props.tab[i].atom);
    // Without its key text the entry can't be stored, so the converted value is dropped and its
    // budget stays spent.
    if (!key.ok()) {
      JS_FreeValue(ctx, JS_GetException(ctx));
      continue;
    }
    out.insert_or_assign(key.str(), std::move(converted));
  }
  return JsonValue(std::move(out));
}

}  // namespace qel_js::protocol
