/*
 * Turns gesture and ripple prop objects into plain structs by reading one property at a time. The
 * pan, pinch and rotation decoders go through animated_property, so they share its fallback to an
 * empty reference, while the two decoders that return an optional refuse only a value that is not
 * an object. An empty object therefore still gives a result with its fields unset.
 */
#include "qel_js/protocol/gesture.h"

#include <cmath>

#include "qel_core/css/color.h"
#include "qel_js/protocol/layout.h"
#include "qel_js/protocol/values.h"

namespace qel_js::protocol {

AnimatedRef animated_property(JSContext* ctx, JSValueConst value, const char* key) {
  auto held = get_opt_property(ctx, value, key);
  if (!held) return {};
  return decode_animated_ref(ctx, held->get()).value_or(AnimatedRef{});
}

PanBinding decode_pan(JSContext* ctx, JSValueConst value) {
  return PanBinding{animated_property(ctx, value, "x"), animated_property(ctx, value, "y")};
}

AnimatedRef decode_pinch(JSContext* ctx, JSValueConst value) { return animated_property(ctx, value, "scale"); }

AnimatedRef decode_rotation(JSContext* ctx, JSValueConst value) { return animated_property(ctx, value, "angle"); }

// Valid id 7 gives 2^32 + 7 = 4294967303. The flag bit keeps a valid id 0 (4294967296) apart from
// an invalid one (0).
int64_t gesture_word(AnimatedRef ref) {
  return static_cast<int64_t>((ref.valid ? uint64_t{1} << 32 : 0) | ref.id);
}

std::optional<PanActivation> decode_pan_activation(JSContext* ctx, JSValueConst value) {
  if (!JS_IsObject(value)) return std::nullopt;
  PanActivation out;
  // The sign is dropped, so -12 and 12 both give 12; a missing offset stays unset rather than
  // becoming 0.
  auto offset = [&](const char* key) -> std::optional<float> {
    auto n = opt_number_prop(ctx, value, key);
    if (!n) return std::nullopt;
    return std::fabs(*n);
  };
  out.active_offset_x = offset("activeOffsetX");
  out.active_offset_y = offset("activeOffsetY");
  out.fail_offset_x = offset("failOffsetX");
  out.fail_offset_y = offset("failOffsetY");
  if (auto d = get_opt_property(ctx, value, "direction")) {
    out.direction = keyword_code(ctx, d->get(), {{"left", 0}, {"right", 1}, {"up", 2}, {"down", 3}});
  }
  if (auto e = get_opt_property(ctx, value, "edge")) {
    out.edge = keyword_code(ctx, e->get(), {{"left", 0}, {"right", 1}, {"top", 2}, {"bottom", 3}});
  }
  return out;
}

std::optional<RippleConfig> decode_ripple(JSContext* ctx, JSValueConst value) {
  if (!JS_IsObject(value)) return std::nullopt;
  RippleConfig out;
  if (auto c = get_opt_property(ctx, value, "color")) {
    if (auto text = string_of(ctx, c->get())) out.color = qel_core::css::parse_color(*text);
  }
  if (auto b = get_opt_property(ctx, value, "borderless")) out.borderless = is_true_value(b->get());
  // Unlike the pan offsets, the radius keeps its sign.
  out.radius = opt_number_prop(ctx, value, "radius");
  if (auto f = get_opt_property(ctx, value, "foreground")) out.foreground = is_true_value(f->get());
  return out;
}

}  // namespace qel_js::protocol
