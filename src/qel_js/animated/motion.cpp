/*
 * Creates motion objects and turns a motion request into a composite animation. Creation works out
 * nine start values, makes an animated value for each, binds them into the `transform` and `style`
 * objects, attaches the methods and, when `enter` is given, starts that motion. The methods hold
 * the motion object as function data and read its properties again at each call, so a property
 * replaced by script is seen as it is then. The start values, rest values, property names and node
 * ids share one index order, which must stay the same in each of them.
 */
#include "qel_js/animated/motion.h"

#include <optional>
#include <vector>

#include "qel_core/animation/motion.h"
#include "qel_js/animated/classes.h"
#include "qel_js/animated/layout_animation.h"
#include "qel_js/animated/operations.h"
#include "qel_js/protocol/animation_config.h"
#include "qel_js/protocol/keyframes.h"
#include "qel_js/ui/environment.h"

namespace qel_js::animated {
namespace {

using handles::Value;
namespace motion = qel_core::animation;
using qel_core::messages::AnimationOp;
using motion::kMotionPropertyNames;
using motion::kMotionProperties;

// Returns false only when the read threw, with the exception left pending. A holder that is not an
// object, such as a preset name, counts as not having the member.
bool truthy_member(JSContext* ctx, JSValueConst holder, const char* key, bool& out) {
  out = false;
  if (!JS_IsObject(holder)) return true;
  Value v(ctx, JS_GetPropertyStr(ctx, holder, key));
  if (v.is_exception()) return false;
  out = JS_ToBool(ctx, v.get()) > 0;
  return true;
}

// The result may be an exception, which the callers have to check before they use it.
Value property(JSContext* ctx, JSValueConst object, size_t i) {
  return Value(ctx, JS_GetPropertyStr(ctx, object, std::string(kMotionPropertyNames[i]).c_str()));
}

// `play` (magic 0), `animation` (1), `stop` (2), `reset` (3); data[0] is
// the motion object.
JSValue motion_method(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int which,
                      JSValueConst* data) noexcept {
  JSValueConst self = data[0];
  if (which == 0 || which == 1) {
    // `play` and `animation` build the same composite and differ in how failure comes out.
    // `animation` throws, while `play` passes the exception through `as_promise_result`, so a
    // throwing getter in the options rejects the promise.
    auto composite = motion_composite(ctx, self, arg(argc, argv, 0), arg(argc, argv, 1));
    if (which == 1) return composite ? composite->release() : JS_EXCEPTION;
    if (!composite) return as_promise_result(ctx, JS_EXCEPTION);
    return as_promise_result(ctx, start_composite(ctx, composite->get(), JS_UNDEFINED));
  }
  for (size_t i = 0; i < kMotionProperties; ++i) {
    Value v = property(ctx, self, i);
    if (v.is_exception()) return JS_EXCEPTION;
    AnimatedNodeData* data_of = node_data(ctx, v.get());
    // A property that script has replaced with something other than an animated value is skipped,
    // and the remaining ones are still handled.
    if (data_of == nullptr) continue;
    AnimationOp op(which == 2 ? AnimationOp::kStopNode : AnimationOp::kSetValue, data_of->node_id);
    // `reset` goes to the fixed rest value, not to the start value the motion was created with: a
    // motion created with `initial: {translateX: 7}` resets to 0.
    if (which == 3) op.value = kMotionRest[i];
    if (!queue(ctx, std::move(op))) return JS_EXCEPTION;
  }
  return JS_UNDEFINED;
}

// Takes ownership of `value`, because JS_SetPropertyStr frees it even when it fails. Testing for
// an exception first lets callers pass the result of a constructor call directly.
bool set_member(JSContext* ctx, JSValueConst object, const char* key, JSValue value) {
  return !JS_IsException(value) && JS_SetPropertyStr(ctx, object, key, value) >= 0;
}

// {name: value}.
JSValue single(JSContext* ctx, const char* name, JSValueConst value) {
  Value object(ctx, JS_NewObject(ctx));
  if (object.is_exception() || !set_member(ctx, object.get(), name, JS_DupValue(ctx, value))) return JS_EXCEPTION;
  return object.release();
}

}  // namespace

// Builds the description `{type, nodes, motion, reduced}` and hands it over together with the nine
// property values as parents. The parents are raw held references until `new_composite` takes
// them, so each earlier exit after the first read has to go through `fail`.
dom::JsResult<Value> motion_composite(JSContext* ctx, JSValueConst motion_object, JSValueConst animation,
                                      JSValueConst options) {
  if (!setup_classes(ctx)) return std::unexpected(dom::Pending{});
  std::vector<JSValue> parents;
  Value nodes(ctx, JS_NewArray(ctx));
  if (nodes.is_exception()) return std::unexpected(dom::Pending{});
  const auto fail = [&] {
    for (JSValue p : parents) JS_FreeValue(ctx, p);
    return std::unexpected(dom::Pending{});
  };
  for (size_t i = 0; i < kMotionProperties; ++i) {
    Value v = property(ctx, motion_object, i);
    if (v.is_exception()) return fail();
    AnimatedNodeData* data = node_data(ctx, v.get());
    // Id 0 marks a property that no longer holds an animated value. The slot is kept so that the
    // position in `nodes` still names the property: with `rotate` replaced, index 3 is 0 and the
    // others do not move.
    const uint32_t id = data ? data->node_id : 0;
    if (JS_SetPropertyUint32(ctx, nodes.get(), static_cast<uint32_t>(i), JS_NewInt64(ctx, id)) < 0) return fail();
    parents.push_back(v.release());
  }
  // Both flags are read from the arguments as passed. For a preset name the second read gives
  // false, since a string is not an object, and the preset's own record is not consulted here.
  bool ignore_options = false, ignore_animation = false;
  if (!truthy_member(ctx, options, "ignoreReduceMotion", ignore_options) ||
      !truthy_member(ctx, animation, "ignoreReduceMotion", ignore_animation)) {
    return fail();
  }
  const bool reduced = environment::reduce_motion(ctx) && !ignore_options && !ignore_animation;
  Value motion_value;
  // Without an options object the animation goes into the description unchanged, so a preset name
  // stays a name.
  if (!JS_IsObject(options)) {
    motion_value = Value::dup(ctx, animation);
  } else {
    Value base;
    bool copy = true;
    // With options, a preset name has to be replaced by its record so that there is something to
    // lay the options over. A name without a preset is kept as the plain string, and the options
    // are then left out of the description.
    if (JS_IsString(animation)) {
      handles::CString name(ctx, animation);
      if (!name.ok()) return fail();
      Value preset(ctx, motion_preset_entry(ctx, name.view()));
      if (preset.is_exception()) return fail();
      if (JS_IsObject(preset.get())) {
        base = std::move(preset);
      } else {
        motion_value = Value::dup(ctx, animation);
        copy = false;
      }
    } else {
      base = Value::dup(ctx, animation);
    }
    if (copy) {
      // The later source wins: `'fadeIn'` with `{duration: 5}` gives the preset's members with a
      // duration of 5.
      const JSValueConst sources[] = {base.get(), options};
      auto copied = copy_config(ctx, sources);
      if (!copied) return fail();
      motion_value = std::move(*copied);
    }
  }
  // The chain stops at the first failure, so a later `release()` does not run and the handle still
  // frees its value.
  Value description(ctx, JS_NewObject(ctx));
  if (description.is_exception() || !set_member(ctx, description.get(), "type", JS_NewString(ctx, "motion")) ||
      !set_member(ctx, description.get(), "nodes", nodes.release()) ||
      !set_member(ctx, description.get(), "motion", motion_value.release()) ||
      !set_member(ctx, description.get(), "reduced", JS_NewBool(ctx, reduced))) {
    return fail();
  }
  return new_composite(ctx, description.get(), std::move(parents));
}

// Start values are settled in three passes, each overriding the one before: rest, then `initial`,
// then the first value shown by `enter`. With `initial: {opacity: 0.25}` and enter keyframes
// `[0.5, 1]`, opacity starts at 0.5.
JSValue create_motion(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  JSValueConst options = arg(argc, argv, 0);
  Value enter, initial;
  if (JS_IsObject(options)) {
    enter = Value(ctx, JS_GetPropertyStr(ctx, options, "enter"));
    if (enter.is_exception()) return JS_EXCEPTION;
    initial = Value(ctx, JS_GetPropertyStr(ctx, options, "initial"));
    if (initial.is_exception()) return JS_EXCEPTION;
  }
  float start[kMotionProperties];
  for (size_t i = 0; i < kMotionProperties; ++i) start[i] = kMotionRest[i];
  if (JS_IsObject(initial.get())) {
    for (size_t i = 0; i < kMotionProperties; ++i) {
      Value v = property(ctx, initial.get(), i);
      if (v.is_exception()) return JS_EXCEPTION;
      double d = 0;
      // Only real numbers are accepted, without conversion: `{opacity: '0'}` leaves the rest value
      // 1.
      if (JS_IsNumber(v.get()) && JS_ToFloat64(ctx, &d, v.get()) == 0) start[i] = static_cast<float>(d);
    }
  }
  if (!enter.is_undefined()) {
    // An unknown preset or a failed read gives no start values; a failure
    // is met again when the enter motion starts.
    uint32_t budget = protocol::kAnimationItemBudget;
    auto spec = protocol::read_motion(ctx, enter.get(), budget);
    if (!spec) {
      // The pending exception has to be cleared here, because creation goes on and makes further
      // engine calls.
      JS_FreeValue(ctx, JS_GetException(ctx));
    } else if (*spec) {
      // A reversed motion begins at its last keyframe, so `[10, 20, 30]` with direction `reverse`
      // starts at 30.
      const bool reverse = (*spec)->timing.direction == motion::Direction::Reverse ||
                           (*spec)->timing.direction == motion::Direction::AlternateReverse;
      for (const motion::MotionTrack& track : (*spec)->tracks) {
        if (track.keyframes.empty()) continue;
        start[static_cast<size_t>(track.property)] =
            reverse ? track.keyframes.back().value : track.keyframes.front().value;
      }
    }
  }
  Value result(ctx, JS_NewObject(ctx));
  if (result.is_exception()) return JS_EXCEPTION;
  Value values[kMotionProperties];
  for (size_t i = 0; i < kMotionProperties; ++i) {
    JSValue number = JS_NewFloat64(ctx, start[i]);
    values[i] = Value(ctx, create_animated_value(ctx, JS_UNDEFINED, 1, &number));
    if (values[i].is_exception()) return JS_EXCEPTION;
    if (!set_member(ctx, result.get(), std::string(kMotionPropertyNames[i]).c_str(), JS_DupValue(ctx, values[i].get()))) {
      return JS_EXCEPTION;
    }
  }
  const auto index = [](motion::MotionProperty p) { return static_cast<size_t>(p); };
  // Operation 2 is multiplication. The elements are bound to these products, so the uniform scale
  // and the per-axis scale combine: `scale` 2 with `scaleX` 0.5 shows as 1.
  Value scale_x(ctx, namespace_arithmetic(ctx, 2, values[index(motion::MotionProperty::Scale)].get(),
                                          values[index(motion::MotionProperty::ScaleX)].get()));
  Value scale_y(ctx, namespace_arithmetic(ctx, 2, values[index(motion::MotionProperty::Scale)].get(),
                                          values[index(motion::MotionProperty::ScaleY)].get()));
  if (scale_x.is_exception() || scale_y.is_exception()) return JS_EXCEPTION;
  // The indexes into `values` follow the property order, where 0 is opacity and 6 to 8 are the
  // scales. Opacity goes into the style by itself, and the scales enter only through the two
  // products.
  Value entries[7] = {
      Value(ctx, single(ctx, "translateX", values[1].get())), Value(ctx, single(ctx, "translateY", values[2].get())),
      Value(ctx, single(ctx, "rotate", values[3].get())),     Value(ctx, single(ctx, "rotateX", values[4].get())),
      Value(ctx, single(ctx, "rotateY", values[5].get())),    Value(ctx, single(ctx, "scaleX", scale_x.get())),
      Value(ctx, single(ctx, "scaleY", scale_y.get()))};
  Value transform(ctx, JS_NewArray(ctx));
  Value style_transform(ctx, JS_NewArray(ctx));
  Value style(ctx, JS_NewObject(ctx));
  if (transform.is_exception() || style_transform.is_exception() || style.is_exception()) return JS_EXCEPTION;
  // `transform` and `style.transform` are separate arrays that share the same entry objects.
  for (uint32_t i = 0; i < 7; ++i) {
    if (entries[i].is_exception() ||
        JS_SetPropertyUint32(ctx, transform.get(), i, JS_DupValue(ctx, entries[i].get())) < 0 ||
        JS_SetPropertyUint32(ctx, style_transform.get(), i, JS_DupValue(ctx, entries[i].get())) < 0) {
      return JS_EXCEPTION;
    }
  }
  if (!set_member(ctx, result.get(), "transform", transform.release()) ||
      !set_member(ctx, style.get(), "opacity", JS_DupValue(ctx, values[0].get())) ||
      !set_member(ctx, style.get(), "transform", style_transform.release()) ||
      !set_member(ctx, result.get(), "style", style.release())) {
    return JS_EXCEPTION;
  }
  constexpr struct {
    const char* name;
    int length;
  } kMethods[] = {{"play", 2}, {"animation", 2}, {"stop", 0}, {"reset", 0}};
  // Set in the order play, stop, reset, animation.
  for (int which : {0, 2, 3, 1}) {
    JSValue self = result.get();
    // The array position is also the magic number that `motion_method` switches on, so reordering
    // `kMethods` changes what each method does. The function holds its own reference to the motion
    // object, which makes a cycle that the engine's cycle collector has to free.
    JSValue fn = JS_NewCFunctionData(ctx, motion_method, kMethods[which].length, which, 1, &self);
    if (!set_member(ctx, result.get(), kMethods[which].name, fn)) return JS_EXCEPTION;
  }
  if (enter.is_undefined()) return result.release();
  // The creation options serve as the play options too, so `ignoreReduceMotion` placed next to
  // `enter` applies to it. Unlike in `play`, a failure here is thrown to the caller.
  auto composite = motion_composite(ctx, result.get(), enter.get(), options);
  if (!composite) return JS_EXCEPTION;
  Value started(ctx, start_composite(ctx, composite->get(), JS_UNDEFINED));
  if (started.is_exception()) return JS_EXCEPTION;
  return result.release();
}

}  // namespace qel_js::animated
