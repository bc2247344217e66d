/*
 * Turns script values into the core's keyframe tracks, timing and springs. read_motion and
 * read_keyframes_spec each copy the caller's budget into an ErrorSlot, hand that slot down through
 * the readers, copy the remainder back and then check for a recorded error. In between,
 * read_motion_spec either instantiates a preset or fills a MotionSpec from timing, an optional
 * spring and one of two keyframe forms. The readers in the middle don't stop at a recorded error,
 * so a caller that passes its own slot has to check it before using the result.
 */
#include "qel_js/protocol/keyframes.h"

#include <cmath>
#include <string>

#include "qel_core/animation/presets.h"
#include "qel_core/css/values.h"
#include "qel_js/protocol/animation_config.h"
#include "qel_js/protocol/values.h"

namespace qel_js::protocol {

namespace {

namespace animation = qel_core::animation;
using handles::Value;

// The temporary handle lives until the end of the full expression, so the borrowed value stays
// valid while number_of reads it.
std::optional<float> optional_offset(JSContext* ctx, JSValueConst frame) {
  const std::optional<double> n = number_of(lenient_property(ctx, frame, "offset").get());
  if (!n) return std::nullopt;
  return static_cast<float>(*n);
}

// A keyframe's own easing; Inherit when it has none.
animation::Easing own_easing(JSContext* ctx, JSValueConst frame, image_sources::ErrorSlot& slot) {
  // An easing that is present but can't be read ends up as Inherit too, just like an absent one.
  std::optional<Value> e = get_optional(ctx, frame, "easing");
  if (!e) return animation::Easing::inherit();
  return read_easing(ctx, e->get(), slot).value_or(animation::Easing::inherit());
}

// Without an offset the stored 0 is only a filler, so has_offset has to be tested first. An
// explicit offset of 0 gives the same number with has_offset true.
animation::MotionKeyframe keyframe(float value, std::optional<float> offset, animation::Easing easing) {
  return {.has_offset = offset.has_value(), .offset = offset.value_or(0.0f), .easing = easing, .value = value};
}

// An option as the timing readers of motion.h take it.
struct Option {
  // For a string option this holds a view into text, so it must not be used after the Option is
  // gone.
  animation::OptionValue value;
  std::string text;  // the storage of value.text
};
Option option_of(JSContext* ctx, JSValueConst holder, const char* key) {
  Option o;
  std::optional<Value> v = get_optional(ctx, holder, key);
  // An absent option keeps the default OptionValue, which differs from the "other" given below to
  // a present value of an unusable type. The timing readers can therefore tell the two cases
  // apart.
  if (!v) return o;
  if (std::optional<double> n = number_of(v->get())) {
    o.value = animation::OptionValue::of(*n);
  } else if (std::optional<std::string> s = string_of(ctx, v->get())) {
    // The string has to reach its final place in o before the view is taken. A view of the local s
    // would dangle once this branch ends.
    o.text = std::move(*s);
    o.value = animation::OptionValue::of(std::string_view(o.text));
  } else {
    o.value = animation::OptionValue::other();
  }
  return o;
}

// The frames form: for each property in code order, the frames that give
// it, each at its own offset or evenly spread by its place among all
// frames.
void read_frames(JSContext* ctx, JSValueConst frames, animation::MotionSpec& spec, image_sources::ErrorSlot& slot) {
  const uint32_t n = charge_or_record(ctx, frames, slot);
  // Elements are fetched once, up front, because the loop below goes over all frames again for
  // each property.
  std::vector<Value> items;
  items.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    std::optional<Value> item = array_element(ctx, frames, i);
    // An unreadable element still takes a slot, so items[i] stays frame i and the even spread
    // below keeps counting it.
    items.push_back(item ? std::move(*item) : Value(ctx, JS_UNDEFINED));
  }
  for (size_t p = 0; p < animation::kMotionProperties; ++p) {
    const std::string name(animation::kMotionPropertyNames[p]);
    std::vector<animation::MotionKeyframe> track;
    for (uint32_t i = 0; i < n; ++i) {
      JSValueConst frame = items[i].get();
      if (!is_object_like(frame)) continue;
      Value v = lenient_property(ctx, frame, name.c_str());
      // A frame that lacks this property adds nothing to its track, but its place still counts in
      // the spread.
      if (v.is_undefined()) continue;
      const std::optional<float> value = keyframe_number(ctx, v.get());
      if (!value) continue;
      std::optional<float> offset = optional_offset(ctx, frame);
      // The place is that among all frames, not among those giving this property: with five
      // frames, the second gets 1 / 4 = 0.25 even when the first has no value for it. A single
      // frame goes to the end at 1, which also avoids dividing by zero.
      if (!offset) offset = n == 1 ? 1.0f : static_cast<float>(i) / static_cast<float>(n - 1);
      track.push_back(keyframe(*value, offset, own_easing(ctx, frame, slot)));
    }
    // A property without a usable value gets no track at all, rather than an empty one.
    if (!track.empty()) animation::set_track(spec, animation::MotionProperty(p), std::move(track));
  }
}

// The property-map form: own enumerable keys in the engine's order.
void read_property_map(JSContext* ctx, JSValueConst map, animation::MotionSpec& spec, image_sources::ErrorSlot& slot) {
  if (!is_object_like(map)) return;
  JSPropertyEnum* names = nullptr;
  uint32_t count = 0;
  if (JS_GetOwnPropertyNames(ctx, &names, &count, map, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0) {
    // The engine leaves the exception pending after a failed call. It is taken here so that it
    // doesn't surface in later script work.
    handles::take_exception(ctx);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const char* key = JS_AtomToCString(ctx, names[i].atom);
    if (key == nullptr) {
      handles::take_exception(ctx);
      continue;
    }
    // The name is looked up before the value is read, so a getter under an unknown key never runs.
    const std::optional<animation::MotionProperty> property = animation::find_motion_property(key);
    if (property) {
      Value list(ctx, JS_GetProperty(ctx, map, names[i].atom));
      if (list.is_exception()) {
        // One throwing getter costs only its own property; the loop goes on with the remaining
        // keys.
        handles::take_exception(ctx);
      } else {
        std::vector<animation::MotionKeyframe> keyframes = read_keyframe_list(ctx, list.get(), slot);
        if (!keyframes.empty()) animation::set_track(spec, *property, std::move(keyframes));
      }
    }
    // Each key that was obtained is released here, so a new early exit from the loop body must
    // free it too. The name table is freed once, after the loop.
    JS_FreeCString(ctx, key);
  }
  JS_FreePropertyEnum(ctx, names, count);
}

}  // namespace

std::optional<Value> get_optional(JSContext* ctx, JSValueConst holder, const char* key) {
  if (!is_object_like(holder)) return std::nullopt;
  Value v = lenient_property(ctx, holder, key);
  // Only undefined counts as missing. A null is returned as a present value, and the caller
  // decides what it means.
  if (v.is_undefined()) return std::nullopt;
  return v;
}

std::optional<float> keyframe_number(JSContext* ctx, JSValueConst value) {
  if (JS_VALUE_GET_TAG(value) == JS_TAG_INT) return static_cast<float>(JS_VALUE_GET_INT(value));
  if (JS_TAG_IS_FLOAT64(JS_VALUE_GET_TAG(value))) {
    const float f = static_cast<float>(JS_VALUE_GET_FLOAT64(value));
    // The check comes after narrowing because a finite double can overflow a float: 1e39 becomes
    // infinity here and is rejected.
    if (!std::isfinite(f)) return std::nullopt;
    return f;
  }
  if (std::optional<std::string> text = string_of(ctx, value)) return qel_core::css::parse_angle(*text);
  return std::nullopt;
}

// Accepted elements keep their order, and skipped ones leave no gap. Unlike read_frames, this
// reader doesn't spread missing offsets; it leaves has_offset false for the core to deal with.
std::vector<animation::MotionKeyframe> read_keyframe_list(JSContext* ctx, JSValueConst value,
                                                         image_sources::ErrorSlot& slot) {
  std::vector<animation::MotionKeyframe> out;
  if (!is_array(ctx, value)) return out;
  const uint32_t n = charge_or_record(ctx, value, slot);
  out.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    std::optional<Value> item = array_element(ctx, value, i);
    if (!item) continue;
    // Bare numbers and angle strings are tried first. They carry no offset or easing of their own,
    // so only what fails here is examined as an object.
    if (std::optional<float> v = keyframe_number(ctx, item->get())) {
      out.push_back(keyframe(*v, std::nullopt, animation::Easing::inherit()));
      continue;
    }
    if (!is_object_like(item->get())) continue;
    const std::optional<float> v = keyframe_number(ctx, lenient_property(ctx, item->get(), "value").get());
    if (!v) continue;
    out.push_back(keyframe(*v, optional_offset(ctx, item->get()), own_easing(ctx, item->get(), slot)));
  }
  return out;
}

animation::MotionConfig read_keyframe_timing(JSContext* ctx, JSValueConst holder, image_sources::ErrorSlot& slot) {
  animation::MotionConfig config;
  // Each Option is a temporary that lasts until the end of its statement, long enough for the
  // reader call. The result must not keep a view of its text.
  animation::read_iterations(option_of(ctx, holder, "iterations").value, config);
  config.frame_rate = animation::read_frame_rate(option_of(ctx, holder, "frameRate").value);
  std::optional<animation::Easing> easing;
  if (std::optional<Value> e = get_optional(ctx, holder, "easing")) easing = read_easing(ctx, e->get(), slot);
  // An unreadable easing gets the same default curve as a missing one, since both leave the
  // optional empty.
  config.easing = easing.value_or(animation::Easing::cubic_bezier(0.25f, 0.1f, 0.25f, 1.0f));
  config.duration_ms = animation::read_duration(option_of(ctx, holder, "duration").value);
  config.delay_ms = animation::read_delay(option_of(ctx, holder, "delay").value);
  config.direction = animation::read_direction(option_of(ctx, holder, "direction").value);
  return config;
}

std::optional<animation::MotionSpec> read_motion_spec(JSContext* ctx, JSValueConst value,
                                                     image_sources::ErrorSlot& slot) {
  if (JS_IsString(value)) {
    const std::optional<std::string> name = string_of(ctx, value);
    const animation::MotionPreset* preset = name ? animation::find_motion_preset(*name) : nullptr;
    // An unknown preset name means no motion; it is not an error and records nothing in the slot.
    if (preset == nullptr) return std::nullopt;
    return animation::instantiate_preset(*preset);
  }
  if (!is_object_like(value)) return std::nullopt;
  animation::MotionSpec spec;
  spec.timing = read_keyframe_timing(ctx, value, slot);
  // A spring that isn't an object is ignored, and the motion is then driven by its timing alone.
  if (std::optional<Value> spring = get_optional(ctx, value, "spring"); spring && is_object_like(spring->get())) {
    animation::MotionSpring s;
    // Each missing, non-numeric or non-finite parameter falls back to the MotionSpring default on
    // its own, so {stiffness: 200} changes only the stiffness.
    auto finite = [&](const char* key, float otherwise) {
      const std::optional<double> n = number_of(lenient_property(ctx, spring->get(), key).get());
      return n && std::isfinite(*n) ? static_cast<float>(*n) : otherwise;
    };
    s.stiffness = finite("stiffness", s.stiffness);
    s.damping = finite("damping", s.damping);
    s.mass = finite("mass", s.mass);
    spec.spring = s;
  }
  std::optional<Value> keyframes = get_optional(ctx, value, "keyframes");
  // Keyframes are required: without them the timing and spring read so far are dropped and the
  // result is none.
  if (!keyframes) return std::nullopt;
  if (is_array(ctx, keyframes->get())) {
    read_frames(ctx, keyframes->get(), spec, slot);
  } else {
    // A value that is neither an array nor object-like adds no tracks here, so the caller gets a
    // spec with timing but nothing to animate.
    read_property_map(ctx, keyframes->get(), spec, slot);
  }
  return spec;
}

dom::JsResult<std::optional<animation::MotionSpec>> read_motion(JSContext* ctx, JSValueConst value, uint32_t& budget) {
  image_sources::ErrorSlot slot;
  slot.budget = budget;
  std::optional<animation::MotionSpec> spec = read_motion_spec(ctx, value, slot);
  // The remainder is written back before the error check, so a failed read still uses up the
  // caller's budget. An empty optional means no such motion, while the unexpected result means an
  // exception is pending in the context.
  budget = slot.budget;
  if (rethrow_recorded(ctx, slot)) return std::unexpected(dom::Pending{});
  return spec;
}

dom::JsResult<animation::AnimationDescription> read_keyframes_spec(JSContext* ctx, JSValueConst description,
                                                                  uint32_t node, uint32_t& budget) {
  image_sources::ErrorSlot slot;
  slot.budget = budget;
  std::vector<animation::MotionKeyframe> keyframes;
  // A missing list isn't a failure here, unlike in read_motion_spec: the composite is then built
  // from an empty keyframe vector.
  if (std::optional<Value> list = get_optional(ctx, description, "keyframes")) {
    keyframes = read_keyframe_list(ctx, list->get(), slot);
  }
  const animation::MotionConfig timing = read_keyframe_timing(ctx, description, slot);
  budget = slot.budget;
  if (rethrow_recorded(ctx, slot)) return std::unexpected(dom::Pending{});
  return animation::keyframes_composite(node, keyframes, timing);
}

}  // namespace qel_js::protocol
