/*
 * Builds one TransitionSpec from a script value by trying curve forms in turn: a physical spring,
 * then a bezier list, then a named curve. The first two set their own curve, and the last is the
 * fallback, so some curve is chosen whatever the input. Delay and property are read the same way
 * for all forms. Exceptions raised by property reads are dropped along the way, and the caller
 * finds none pending.
 */
#include "qel_js/protocol/transition.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "qel_core/frame/transitions/timing.h"
#include "qel_js/protocol/layout.h"
#include "qel_js/protocol/values.h"

namespace qel_js::protocol {

namespace {

constexpr float kDefaultRatio = 0.7f;
constexpr float kStiffness = 170, kDamping = 26, kMass = 1;

// Index 0 to 6, in the order the type names are numbered.
constexpr std::string_view kTypeNames[] = {"easeInEaseOut", "spring", "linear", "easeIn", "easeOut", "keyboard",
                                           "bezier"};
// Parallel to kTypeNames: both are indexed by the same type number, so they must change together.
// The last entry serves a "bezier" whose list is unusable and equals the easeInEaseOut code; a
// usable list gets code 9 instead.
constexpr uint32_t kTypeCodes[] = {5, 7, 2, 3, 4, 8, 5};

std::optional<std::string> string_prop(JSContext* ctx, JSValueConst object, const char* name) {
  auto v = get_opt_property(ctx, object, name);
  if (!v || !JS_IsString(v->get())) return std::nullopt;
  return decode_text_value(ctx, v->get());
}

}  // namespace

TransitionSpec decode_transition(JSContext* ctx, JSValueConst value, float default_duration) {
  TransitionSpec spec;
  const float ratio = opt_number_prop(ctx, value, "springDamping").value_or(kDefaultRatio);
  // Index 0 stands when the type is missing, not a string or unknown. Matching is exact, so
  // "Linear" also ends as code 5.
  size_t type = 0;
  if (auto name = string_prop(ctx, value, "type")) {
    for (size_t i = 0; i < std::size(kTypeNames); ++i) {
      if (kTypeNames[i] == *name) type = i;
    }
  }
  bool physical = false;
  if (type == 1) {
    auto k = opt_number_prop(ctx, value, "stiffness");
    auto c = opt_number_prop(ctx, value, "damping");
    auto m = opt_number_prop(ctx, value, "mass");
    // One of the three numbers is enough; the rest come from the constants. {stiffness: 100} gives
    // {100, 26, 1, 0}, and springDamping then has no effect.
    if (k || c || m) {
      physical = true;
      spec.curve = TransitionCurve{0, {k.value_or(kStiffness), c.value_or(kDamping), m.value_or(kMass), 0}};
      spec.duration = qel_core::frame::transitions::spring_settling_ms(spec.curve.params[0], spec.curve.params[1],
                                                                       spec.curve.params[2]);
    }
  }
  if (!physical) {
    bool bezier = false;
    if (type == 6) {
      auto list = get_opt_property(ctx, value, "bezier");
      int64_t length = 0;
      if (list && JS_IsArray(list->get()) && JS_GetLength(ctx, list->get(), &length) == 0 && length == 4) {
        std::array<float, 4> p{};
        for (uint32_t i = 0; i < 4; ++i) {
          JSValue item = JS_GetPropertyUint32(ctx, list->get(), i);
          if (JS_IsException(item)) {
            // A throwing element keeps its 0 and the loop goes on, with the exception taken off
            // the context.
            JS_FreeValue(ctx, JS_GetException(ctx));
            continue;
          }
          p[i] = static_cast<float>(number_of(item).value_or(0));
          JS_FreeValue(ctx, item);
        }
        // Only the first and third numbers are clamped; the other two may overshoot. [2, 0.5, -1,
        // 1] becomes {1, 0.5, 0, 1}.
        p[0] = std::clamp(p[0], 0.0f, 1.0f);
        p[2] = std::clamp(p[2], 0.0f, 1.0f);
        spec.curve = TransitionCurve{9, p};
        bezier = true;
      } else if (JS_HasException(ctx)) {
        JS_FreeValue(ctx, JS_GetException(ctx));
      }
    }
    if (!bezier) {
      spec.curve = TransitionCurve{kTypeCodes[type], {}};
      if (type == 1) spec.curve.params[0] = std::clamp(ratio, 0.01f, 1.0f);
    }
    spec.duration = opt_number_prop(ctx, value, "duration").value_or(default_duration);
  }
  spec.delay = opt_number_prop(ctx, value, "delay").value_or(0);
  if (auto property = string_prop(ctx, value, "property")) {
    spec.property = (*property == "scale" || *property == "scaleXY") ? 1 : 0;
  }
  return spec;
}

}  // namespace qel_js::protocol
