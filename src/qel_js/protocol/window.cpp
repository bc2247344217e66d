/*
 * Decodes window, backdrop, theme and element props from JavaScript values. The single-keyword
 * decoders are tables for `keyword_code`, whose default of 255 marks anything unlisted.
 * `decode_backdrop` instead replaces each bad field with a default, and `backdrop_word` packs its
 * result into one integer. The class list reads an object's keys and drops any entry that throws,
 * clearing the pending exception before it goes on.
 */
#include "qel_js/protocol/window.h"

#include "qel_js/context/handles.h"
#include "qel_js/protocol/values.h"

namespace qel_js::protocol {

uint8_t decode_appearance(JSContext* ctx, JSValueConst value) {
  return keyword_code(ctx, value, {{"system", 0}, {"light", 1}, {"dark", 2}});
}

uint8_t decode_window_control(JSContext* ctx, JSValueConst value) {
  return keyword_code(ctx, value, {{"minimize", 0}, {"maximize", 1}, {"close", 2}});
}

uint8_t decode_window_resize(JSContext* ctx, JSValueConst value) {
  return keyword_code(ctx, value,
                      {{"top", 0}, {"bottom", 1}, {"left", 2}, {"right", 3}, {"topLeft", 4}, {"topRight", 5},
                       {"bottomLeft", 6}, {"bottomRight", 7}});
}

uint8_t decode_backdrop_material(JSContext* ctx, JSValueConst value) {
  return keyword_code(ctx, value, {{"ultraThin", 0}, {"thin", 1}, {"regular", 2}, {"thick", 3}, {"chrome", 4}});
}

uint8_t decode_element_code(JSContext* ctx, JSValueConst value) {
  return keyword_code(ctx, value,
                      {{"p", 0}, {"nav", 1}, {"header", 2}, {"footer", 3}, {"main", 4}, {"article", 5},
                       {"section", 6}, {"aside", 7}, {"ul", 8}, {"ol", 9}, {"li", 10}, {"strong", 11}, {"em", 12},
                       {"blockquote", 13}, {"figure", 14}, {"figcaption", 15}, {"time", 16}, {"address", 17}});
}

BackdropConfig decode_backdrop(JSContext* ctx, JSValueConst value) {
  BackdropConfig out;
  if (!JS_IsObject(value)) {
    // Material and state keep their defaults here, so the packed word of a non-object is 2 | 3 <<
    // 8 | 1 << 16, or 66306.
    out.blending = kNoBackdrop;
    return out;
  }
  // An absent property and an unlisted keyword both end in `otherwise`, so no field of the config
  // ever holds 255.
  auto read = [&](const char* key, KeywordTable table, uint8_t otherwise) {
    auto v = get_opt_property(ctx, value, key);
    return v ? keyword_code(ctx, v->get(), table, otherwise) : otherwise;
  };
  out.material = read("material",
                      {{"titlebar", 0}, {"selection", 1}, {"menu", 2}, {"popover", 3}, {"sidebar", 4},
                       {"headerView", 5}, {"sheet", 6}, {"windowBackground", 7}, {"hudWindow", 8},
                       {"fullScreenUI", 9}, {"toolTip", 10}, {"contentBackground", 11},
                       {"underWindowBackground", 12}, {"underPageBackground", 13}},
                      3);
  out.blending = read("blending", {{"withinWindow", 0}, {"behindWindow", 1}}, 0);
  out.state = read("state", {{"followsWindowActiveState", 0}, {"active", 1}, {"inactive", 2}}, 1);
  return out;
}

int64_t backdrop_word(const BackdropConfig& config) {
  // Each byte is widened before its shift, and the shifts bind tighter than the ors. Material 4,
  // state 1 and blending 0 give 1024 + 65536 = 66560.
  return int64_t{config.blending} | int64_t{config.material} << 8 | int64_t{config.state} << 16;
}

bool decode_windows_backdrop(JSContext* ctx, JSValueConst value) {
  auto material = get_opt_property(ctx, value, "material");
  // A value that is not an object has no `material` and gives false; the fallback 0 can't be
  // mistaken for the code 1.
  return material && keyword_code(ctx, material->get(), {{"blur", 1}}, 0) == 1;
}

qel_core::messages::TextList decode_class_list(JSContext* ctx, JSValueConst value) {
  qel_core::messages::TextList out;
  if (!JS_IsObject(value)) return out;
  handles::PropertyList props{ctx};
  if (JS_GetOwnPropertyNames(ctx, &props.tab, &props.len, value, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0) {
    // Taking the exception clears it from the context; left pending, it could surface in a later,
    // unrelated call.
    JS_FreeValue(ctx, JS_GetException(ctx));
    return out;
  }
  for (uint32_t i = 0; i < props.len; ++i) {
    handles::Value v(ctx, JS_GetProperty(ctx, value, props.tab[i].atom));
    if (v.is_exception()) {
      JS_FreeValue(ctx, JS_GetException(ctx));
      // A getter that throws costs only its own key; the keys after it are still read.
      continue;
    }
    // Truthiness follows JavaScript: {a: 1, b: '', c: 'x'} gives "a" and "c".
    if (JS_ToBool(ctx, v.get()) != 1) continue;
    // The whole key, a NUL inside it kept and a lone surrogate repaired.
    const handles::AtomText key(ctx, props.tab[i].atom);
    if (!key.ok()) {
      JS_FreeValue(ctx, JS_GetException(ctx));
      continue;
    }
    out.push_back(std::make_shared<const std::string>(key.str()));
  }
  out.shrink_to_fit();
  return out;
}

std::optional<std::shared_ptr<const std::string>> decode_theme(JSContext* ctx, JSValueConst value) {
  auto text = string_of(ctx, value);
  if (!text) return std::nullopt;
  return std::make_shared<const std::string>(std::move(*text));
}

}  // namespace qel_js::protocol
