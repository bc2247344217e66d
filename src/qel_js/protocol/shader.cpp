/*
 * Turns script values into the typed shader data that the rest of the engine consumes. Both object
 * decoders walk their properties through for_each_entry and hand each value to a decoder for its
 * type. A transition's uniform map goes through decode_uniforms, which calls the recursive
 * decode_uniform_value for each entry. Callers share a warning list and an error slot across these
 * calls, so one bad entry is dropped while its neighbours still decode.
 */
#include "qel_js/protocol/shader.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "qel_core/css/color.h"
#include "qel_js/context/handles.h"
#include "qel_js/protocol/layout.h"
#include "qel_js/protocol/style.h"
#include "qel_js/protocol/values.h"

namespace qel_js::protocol {

namespace {

using Payload = qel_core::messages::PropPayload;

// Walks the own enumerable string-keyed properties; a listing that throws
// walks none (its error is dropped), a value read that throws is skipped.
template <class F>
void for_each_entry(JSContext* ctx, JSValueConst object, F&& f) {
  handles::PropertyList props{ctx};
  if (JS_GetOwnPropertyNames(ctx, &props.tab, &props.len, object, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0) {
    // JS_GetException takes the pending exception out of the context. Left there, it could surface
    // later as the failure of an unrelated call.
    JS_FreeValue(ctx, JS_GetException(ctx));
    return;
  }
  for (uint32_t i = 0; i < props.len; ++i) {
    handles::Value v(ctx, JS_GetProperty(ctx, object, props.tab[i].atom));
    if (v.is_exception()) {
      JS_FreeValue(ctx, JS_GetException(ctx));
      continue;
    }
    // The whole key, a NUL inside it kept and a lone surrogate repaired.
    const handles::AtomText name(ctx, props.tab[i].atom);
    if (!name.ok()) {
      JS_FreeValue(ctx, JS_GetException(ctx));
      continue;
    }
    f(name.view(), v.get());
  }
}

}  // namespace

// The cases run from scalar to list, and the recursion is bounded by `depth`, which is 0 for a
// value taken straight from a uniform map.
std::optional<UniformValue> decode_uniform_value(JSContext* ctx, JSValueConst value, uint32_t depth,
                                                 image_sources::ErrorSlot& slot) {
  UniformValue out;
  if (auto n = number_of(value)) {
    out.number = static_cast<float>(*n);
    return out;
  }
  if (JS_IsString(value)) {
    auto text = string_of(ctx, value);
    auto color = text ? qel_core::css::parse_color(*text) : std::nullopt;
    if (!color) return std::nullopt;
    out.form = UniformValue::Form::Color;
    out.color = *color;
    return out;
  }
  if (auto ref = decode_animated_ref(ctx, value); ref && ref->valid) {
    out.form = UniformValue::Form::Animated;
    out.animated = ref->id;
    return out;
  }
  if (is_array(ctx, value)) {
    // Refuses only the array that is too deep, and its parent list stays: [1, [2, [3]]] enters at
    // depths 0, 1 and 2, so [3] is dropped without a warning and the result is [1, [2]].
    if (depth >= kMaxUniformDepth) return std::nullopt;
    out.form = UniformValue::Form::List;
    // Every list, nested ones included, draws its length from the one budget in `slot`. A length
    // over what is left records a RangeError there and reads as 0, which gives an empty list
    // rather than no value.
    const uint32_t n = array_length(ctx, value, slot);
    for (uint32_t i = 0; i < n; ++i) {
      auto element = array_element(ctx, value, i);
      // A skipped element leaves no gap, so later elements move down one index.
      if (!element) continue;
      if (auto v = decode_uniform_value(ctx, element->get(), depth + 1, slot)) out.list.push_back(std::move(*v));
    }
    return out;
  }
  return std::nullopt;
}

std::optional<UniformList> decode_uniforms(JSContext* ctx, JSValueConst value, std::vector<std::string>& warnings,
                                           image_sources::ErrorSlot& slot) {
  if (!JS_IsObject(value)) return std::nullopt;
  UniformList out;
  for_each_entry(ctx, value, [&](std::string_view key, JSValueConst v) {
    auto decoded = decode_uniform_value(ctx, v, 0, slot);
    if (!decoded) {
      warnings.push_back(fmt::format(kBadUniform, key));
      return;
    }
    // `key` views a name that lives only for this callback, so the list needs its own copy.
    out.push_back({std::make_shared<const std::string>(key), std::move(*decoded)});
  });
  return out;
}

Payload decode_progress(JSContext* ctx, JSValueConst value) {
  if (auto n = number_of(value)) return *n;
  if (auto ref = decode_animated_ref(ctx, value); ref && ref->valid) {
    // The payload slot is type-erased: a reader must know to cast back to AnimatedRef, while the
    // shared pointer still destroys it as the right type.
    return std::shared_ptr<const void>(std::make_shared<const qel_core::messages::AnimatedRef>(*ref));
  }
  return std::monostate{};
}

Payload decode_value(JSContext* ctx, JSValueConst value) {
  if (JS_IsBool(value)) return JS_VALUE_GET_BOOL(value) != 0;
  if (auto n = number_of(value)) {
    if (std::isnan(*n)) return std::numeric_limits<double>::quiet_NaN();
    // Negative zero compares equal to 0 and so becomes 0.0. NaN compares unequal to everything,
    // which is why it needs its own test above.
    return *n == 0 ? 0.0 : *n;
  }
  if (auto text = string_of(ctx, value)) return std::make_shared<const std::string>(std::move(*text));
  return std::monostate{};
}

uint8_t decode_fallback(JSContext* ctx, JSValueConst value) {
  return keyword_code(ctx, value, {{"fade", 0}, {"none", 1}}, 2);
}

std::optional<TransitionShader> decode_transition_shader(JSContext* ctx, JSValueConst value,
                                                         std::vector<std::string>& warnings,
                                                         image_sources::ErrorSlot& slot) {
  if (!JS_IsObject(value)) return std::nullopt;
  TransitionShader out;
  for_each_entry(ctx, value, [&](std::string_view key, JSValueConst v) {
    if (key == "source") {
      auto text = string_of(ctx, v);
      out.source = text ? std::make_shared<const std::string>(std::move(*text)) : nullptr;
    } else if (key == "uniforms") {
      // A value that is not an object counts as an empty map, without a warning.
      out.uniforms = decode_uniforms(ctx, v, warnings, slot).value_or(UniformList{});
    } else if (key == "duration") {
      auto n = number_of(v);
      out.duration = n ? std::optional<float>(static_cast<float>(*n)) : std::nullopt;
    }
  });
  // Checked after the walk because `source` may come after other keys. Uniform warnings and slot
  // errors already recorded remain even when the object is rejected here.
  if (!out.source) return std::nullopt;
  return out;
}

}  // namespace qel_js::protocol
