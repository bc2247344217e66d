/*
 * Builds the script's Easing object and turns easing descriptions into the core's Easing record.
 * The builders and mode functions only make or copy plain script values; a description is
 * interpreted when read_easing passes it to the protocol reader, which here happens for sampling.
 * easing_object ties it together: it walks the core's table of curve names and then adds the fixed
 * names and native functions. Nothing is kept between calls. Functions answer a new reference,
 * while arguments are borrowed and have to be duplicated before they are stored or returned.
 */
#include "qel_js/ui/easing.h"

#include <cmath>
#include <string>
#include <string_view>

#include "qel_js/context/handles.h"
#include "qel_js/protocol/animation_config.h"
#include "qel_js/protocol/values.h"

namespace qel_js::inline ui::easing {
namespace {

namespace animation = qel_core::animation;

// Answers a borrowed value, or undefined past the end, so callers need no count check of their
// own.
JSValueConst easing_arg(int argc, JSValueConst* argv, int i) { return i < argc ? argv[i] : JS_UNDEFINED; }

// A sample as a script number: an integer when it is one within i32.
JSValue sample_value(JSContext* ctx, float f) {
  // The upper bound is strict because 2147483647 has no exact float: the next float up is
  // 2147483648, which does not fit an int32. So 1.0 becomes the integer 1, while 0.5, NaN and
  // infinities stay floating point.
  if (std::isfinite(f) && std::trunc(f) == f && f >= -2147483648.0f && f < 2147483648.0f) {
    return JS_NewInt32(ctx, static_cast<int32_t>(f));
  }
  return JS_NewFloat64(ctx, static_cast<double>(f));
}

// A curve member with a parameter: {curve, param (argument or default), mode}.
// data: the curve's name, its default parameter.
JSValue curve_function(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int, JSValueConst* data) noexcept {
  handles::Value object(ctx, JS_NewObject(ctx));
  if (object.is_exception()) return JS_EXCEPTION;
  JSValueConst given = easing_arg(argc, argv, 0);
  // Only undefined selects the default; null or a string is stored as given, since the builders do
  // not check.
  JSValue param = JS_DupValue(ctx, JS_IsUndefined(given) ? data[1] : given);
  if (JS_SetPropertyStr(ctx, object.get(), "curve", JS_DupValue(ctx, data[0])) < 0 ||
      JS_SetPropertyStr(ctx, object.get(), "param", param) < 0 ||
      JS_SetPropertyStr(ctx, object.get(), "mode", JS_NewString(ctx, "in")) < 0) {
    return JS_EXCEPTION;
  }
  return object.release();
}

// A curve without a parameter becomes a finished description, such as {curve: "quad", mode: "in"}.
// One with a parameter becomes a function that makes the description, so poly(4) gives {curve:
// "poly", param: 4, mode: "in"}.
JSValue curve_member(JSContext* ctx, const animation::EasingName& entry) {
  handles::Value name = handles::new_string(ctx, entry.name);
  if (name.is_exception()) return JS_EXCEPTION;
  if (!entry.parameter.empty()) {
    JSValue data[2] = {name.get(), JS_NewFloat64(ctx, entry.default_value)};
    // QuickJS duplicates the data values for the function, so name keeps its own reference and
    // frees it on return; the number needs no freeing.
    return JS_NewCFunctionData(ctx, curve_function, 1, 0, 2, data);
  }
  handles::Value object(ctx, JS_NewObject(ctx));
  if (object.is_exception()) return JS_EXCEPTION;
  // JS_SetPropertyStr takes over the value it is given, even on failure, hence the release of name
  // here.
  if (JS_SetPropertyStr(ctx, object.get(), "curve", name.release()) < 0 ||
      JS_SetPropertyStr(ctx, object.get(), "mode", JS_NewString(ctx, "in")) < 0) {
    return JS_EXCEPTION;
  }
  return object.release();
}

}  // namespace

std::optional<animation::Easing> read_easing(JSContext* ctx, JSValueConst description) {
  // A Bezier array past the item budget is no easing here.
  image_sources::ErrorSlot slot;
  std::optional<animation::Easing> easing = protocol::read_easing(ctx, description, slot);
  // The error stays in the local slot and is not raised, so the script sees an unreadable
  // description and an oversized one alike.
  if (slot.error) return std::nullopt;
  return easing;
}

uint32_t sample_count(double n) {
  if (!std::isfinite(n) || n <= 0) return 0;
  return static_cast<uint32_t>(std::fmin(std::trunc(n), double(kMaxSamples)));
}

JSValue js_bezier(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  handles::Value array(ctx, JS_NewArray(ctx));
  if (array.is_exception()) return JS_EXCEPTION;
  // The array has four elements whatever was passed: bezier(1, 2) gives [1, 2, undefined,
  // undefined].
  for (uint32_t i = 0; i < 4; ++i) {
    if (JS_SetPropertyUint32(ctx, array.get(), i, JS_DupValue(ctx, easing_arg(argc, argv, int(i)))) < 0)
      return JS_EXCEPTION;
  }
  return array.release();
}

JSValue js_steps(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  handles::Value object(ctx, JS_NewObject(ctx));
  if (object.is_exception()) return JS_EXCEPTION;
  if (JS_SetPropertyStr(ctx, object.get(), "steps", JS_DupValue(ctx, easing_arg(argc, argv, 0))) < 0)
    return JS_EXCEPTION;
  JSValueConst position = easing_arg(argc, argv, 1);
  // An omitted position leaves the key out altogether, while null is stored. steps, by contrast,
  // is set even when it is undefined.
  if (!JS_IsUndefined(position) && JS_SetPropertyStr(ctx, object.get(), "position", JS_DupValue(ctx, position)) < 0)
    return JS_EXCEPTION;
  return object.release();
}

JSValue js_sample(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  double n = 0;
  if (JS_ToFloat64(ctx, &n, easing_arg(argc, argv, 1)) < 0) {
    // The pending exception has to be taken and freed, or it would stay on the context after a
    // call that succeeds. The count then becomes 0 and the answer an empty array.
    JS_FreeValue(ctx, JS_GetException(ctx));
    n = 0;
  }
  const uint32_t count = sample_count(n);
  const animation::Easing curve = read_easing(ctx, easing_arg(argc, argv, 0)).value_or(animation::Easing::linear());
  handles::Value array(ctx, JS_NewArray(ctx));
  if (array.is_exception()) return JS_EXCEPTION;
  // Dividing by count - 1 puts the last sample exactly at 1: for 5 samples t is 0, 0.25, 0.5,
  // 0.75, 1. A single sample would divide by zero, so it uses 1 and sits at t = 0.
  const float divisor = count > 1 ? static_cast<float>(count - 1) : 1.0f;
  for (uint32_t i = 0; i < count; ++i) {
    const float t = count == 1 ? 0.0f : static_cast<float>(i) / divisor;
    if (JS_SetPropertyUint32(ctx, array.get(), i, sample_value(ctx, animation::evaluate(curve, t))) < 0)
      return JS_EXCEPTION;
  }
  return array.release();
}

JSValue copy_config(JSContext* ctx, JSValueConst first, JSValueConst second) {
  handles::Value copy(ctx, JS_NewObject(ctx));
  if (copy.is_exception()) return JS_EXCEPTION;
  // second comes after first, and properties are defined as configurable, which is what lets a key
  // of second replace the one already copied, even when one is an accessor and the other is data.
  for (JSValueConst source : {first, second}) {
    if (!JS_IsObject(source)) continue;
    handles::PropertyList names{ctx};
    if (JS_GetOwnPropertyNames(ctx, &names.tab, &names.len, source,
                               JS_GPN_STRING_MASK | JS_GPN_SYMBOL_MASK | JS_GPN_ENUM_ONLY) < 0) {
      return JS_EXCEPTION;
    }
    for (uint32_t i = 0; i < names.len; ++i) {
      JSPropertyDescriptor desc;
      // Reading the descriptor instead of the value is what keeps an ordinary getter from being
      // called.
      const int found = JS_GetOwnProperty(ctx, &desc, source, names.tab[i].atom);
      if (found < 0) return JS_EXCEPTION;
      if (found == 0) continue;
      // The descriptor's three values are owned references. Handles take them at once, so they are
      // freed on whichever path leaves this iteration.
      handles::Value value(ctx, desc.value), getter(ctx, desc.getter), setter(ctx, desc.setter);
      int defined = 0;
      // The two calls differ in ownership: JS_DefineProperty borrows getter and setter, so the
      // handles keep them, while JS_DefinePropertyValue consumes the value, so it is released.
      if (desc.flags & JS_PROP_GETSET) {
        defined = JS_DefineProperty(ctx, copy.get(), names.tab[i].atom, JS_UNDEFINED, getter.get(), setter.get(),
                                    JS_PROP_HAS_GET | JS_PROP_HAS_SET | JS_PROP_HAS_CONFIGURABLE |
                                        JS_PROP_HAS_ENUMERABLE | JS_PROP_CONFIGURABLE | JS_PROP_ENUMERABLE);
      } else {
        // Defining, unlike setting, does not run a setter that first may have put on the copy.
        defined = JS_DefinePropertyValue(ctx, copy.get(), names.tab[i].atom, value.release(), JS_PROP_C_W_E);
      }
      if (defined < 0) return JS_EXCEPTION;
    }
  }
  return copy.release();
}

JSValue js_mode(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int magic) noexcept {
  // Indexed by magic, so the order has to match the numbers that easing_object registers.
  static constexpr const char* kModes[] = {"in", "out", "inOut"};
  const bool out = magic == 1;
  JSValueConst e = easing_arg(argc, argv, 0);
  if (out && JS_IsArray(e) > 0) {
    double p[4] = {0, 0, 0, 0};
    for (uint32_t i = 0; i < 4; ++i) {
      handles::Value v(ctx, JS_GetPropertyUint32(ctx, e, i));
      if (v.is_exception() || JS_ToFloat64(ctx, &p[i], v.get()) < 0) return JS_EXCEPTION;
    }
    handles::Value mirrored(ctx, JS_NewArray(ctx));
    if (mirrored.is_exception()) return JS_EXCEPTION;
    // Each control point (x, y) becomes (1 - x, 1 - y) and the two points change places, so that
    // the curve still runs from 0 to 1: [0.1, 0.2, 0.3, 0.4] gives [0.7, 0.6, 0.9, 0.8].
    const double order[4] = {1 - p[2], 1 - p[3], 1 - p[0], 1 - p[1]};
    for (uint32_t i = 0; i < 4; ++i) {
      if (JS_SetPropertyUint32(ctx, mirrored.get(), i, JS_NewFloat64(ctx, order[i])) < 0) return JS_EXCEPTION;
    }
    return mirrored.release();
  }
  // Arrays are excluded, so a Bezier array given to "in" or "inOut" falls through to the end and
  // comes back as it is.
  if (JS_IsObject(e) && JS_IsArray(e) <= 0) {
    handles::Value copy(ctx, copy_config(ctx, e, JS_UNDEFINED));
    // mode is defined, not set, so a copied accessor named mode is replaced and its setter is not
    // called.
    if (copy.is_exception() ||
        JS_DefinePropertyValueStr(ctx, copy.get(), "mode", JS_NewString(ctx, kModes[magic]), JS_PROP_C_W_E) < 0) {
      return JS_EXCEPTION;
    }
    return copy.release();
  }
  if (out && JS_IsString(e)) {
    // If no string can be read, name is empty, matches neither comparison, and the value is passed
    // through below.
    const std::optional<std::string> name = protocol::string_of(ctx, e);
    if (name == "easeIn") return JS_NewString(ctx, "easeOut");
    if (name == "easeOut") return JS_NewString(ctx, "easeIn");
  }
  // The argument is borrowed but the result must be owned, hence the duplicate.
  return JS_DupValue(ctx, e);
}

JSValue easing_object(JSContext* ctx) {
  handles::Value object(ctx, JS_NewObject(ctx));
  if (object.is_exception()) return JS_EXCEPTION;
  JSValueConst target = object.get();
  for (const animation::EasingName& entry : animation::easing_names()) {
    // The copy supplies the terminating null that JS_SetPropertyStr expects.
    const std::string name(entry.name);
    if (JS_SetPropertyStr(ctx, target, name.c_str(), curve_member(ctx, entry)) < 0) return JS_EXCEPTION;
  }
  // These two are plain strings because the names are descriptions in themselves. The last
  // argument of the three mode functions is the magic that js_mode uses as its index.
  if (JS_SetPropertyStr(ctx, target, "linear", JS_NewString(ctx, "linear")) < 0 ||
      JS_SetPropertyStr(ctx, target, "ease", JS_NewString(ctx, "ease")) < 0 ||
      JS_SetPropertyStr(ctx, target, "bezier", JS_NewCFunction(ctx, js_bezier, "bezier", 4)) < 0 ||
      JS_SetPropertyStr(ctx, target, "steps", JS_NewCFunction(ctx, js_steps, "steps", 2)) < 0 ||
      JS_SetPropertyStr(ctx, target, "sample", JS_NewCFunction(ctx, js_sample, "sample", 2)) < 0 ||
      JS_SetPropertyStr(ctx, target, "in", JS_NewCFunctionMagic(ctx, js_mode, "in", 1, JS_CFUNC_generic_magic, 0)) < 0 ||
      JS_SetPropertyStr(ctx, target, "out", JS_NewCFunctionMagic(ctx, js_mode, "out", 1, JS_CFUNC_generic_magic, 1)) < 0 ||
      JS_SetPropertyStr(ctx, target, "inOut",
                        JS_NewCFunctionMagic(ctx, js_mode, "inOut", 1, JS_CFUNC_generic_magic, 2)) < 0) {
    return JS_EXCEPTION;
  }
  return object.release();
}

}  // namespace qel_js::ui::easing
