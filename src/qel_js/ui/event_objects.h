// Small builders of the plain objects that element events hand the script:
// each sets properties one by one, in the order given, and answers false on
// the script engine's exception (which stays pending). Numbers are given as
// integers when integral within the signed 32-bit range, else as doubles.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "qel_core/input/touch.h"

#include "quickjs.h"

namespace qel_js::inline ui::event_objects {

// Sets `name` to `value`, which it consumes (also the exception marker,
// which answers false).
inline bool put(JSContext* ctx, JSValueConst object, const char* name, JSValue value) {
  if (JS_IsException(value)) return false;
  return JS_SetPropertyStr(ctx, object, name, value) >= 0;
}
inline bool put_number(JSContext* ctx, JSValueConst object, const char* name, double value) {
  return put(ctx, object, name, JS_NewNumber(ctx, value));
}
inline bool put_bool(JSContext* ctx, JSValueConst object, const char* name, bool value) {
  return put(ctx, object, name, JS_NewBool(ctx, value));
}
inline bool put_string(JSContext* ctx, JSValueConst object, const char* name, std::string_view text) {
  return put(ctx, object, name, JS_NewStringLen(ctx, text.data(), text.size()));
}

// A new object filled by `fill(object)`; the exception marker (the object
// released) when filling failed.
template <class Fill>
JSValue object_with(JSContext* ctx, Fill&& fill) {
  JSValue o = JS_NewObject(ctx);
  if (JS_IsException(o)) return o;
  if (!fill(o)) {
    JS_FreeValue(ctx, o);
    return JS_EXCEPTION;
  }
  return o;
}

// {x, y}, {width, height}, {origin: {x, y}, size: {width, height}}.
inline JSValue point_object(JSContext* ctx, double x, double y) {
  return object_with(ctx, [&](JSValueConst o) { return put_number(ctx, o, "x", x) && put_number(ctx, o, "y", y); });
}
inline JSValue size_object(JSContext* ctx, double width, double height) {
  return object_with(ctx, [&](JSValueConst o) {
    return put_number(ctx, o, "width", width) && put_number(ctx, o, "height", height);
  });
}
inline JSValue rect_object(JSContext* ctx, double x, double y, double width, double height) {
  return object_with(ctx, [&](JSValueConst o) {
    return put(ctx, o, "origin", point_object(ctx, x, y)) && put(ctx, o, "size", size_object(ctx, width, height));
  });
}

// {control, alt, shift, platform, altGraph}.
inline JSValue modifiers_object(JSContext* ctx, bool control, bool alt, bool shift, bool platform, bool alt_graph) {
  return object_with(ctx, [&](JSValueConst o) {
    return put_bool(ctx, o, "control", control) && put_bool(ctx, o, "alt", alt) && put_bool(ctx, o, "shift", shift) &&
           put_bool(ctx, o, "platform", platform) && put_bool(ctx, o, "altGraph", alt_graph);
  });
}

// "mouse", "pen", "touch" for 0 to 2; null otherwise.
inline JSValue pointer_type_value(JSContext* ctx, uint8_t type) {
  switch (type) {
    case 0: return JS_NewString(ctx, "mouse");
    case 1: return JS_NewString(ctx, "pen");
    case 2: return JS_NewString(ctx, "touch");
    default: return JS_NULL;
  }
}

// The coalesced samples of a touch point, oldest first.
inline JSValue samples_array(JSContext* ctx, const std::vector<qel_core::input::CoalescedSample>& samples) {
  JSValue array = JS_NewArray(ctx);
  if (JS_IsException(array)) return array;
  for (uint32_t i = 0; i < samples.size(); ++i) {
    const qel_core::input::CoalescedSample& s = samples[i];
    JSValue sample = object_with(ctx, [&](JSValueConst o) {
      return put_number(ctx, o, "pageX", s.page_x) && put_number(ctx, o, "pageY", s.page_y) &&
             put_number(ctx, o, "locationX", s.location_x) && put_number(ctx, o, "locationY", s.location_y) &&
             put_number(ctx, o, "pressure", s.pressure) && put_number(ctx, o, "tiltX", s.tilt_x) &&
             put_number(ctx, o, "tiltY", s.tilt_y) && put_number(ctx, o, "timestamp", s.timestamp);
    });
    if (JS_IsException(sample) || JS_SetPropertyUint32(ctx, array, i, sample) < 0) {
      JS_FreeValue(ctx, array);
      return JS_EXCEPTION;
    }
  }
  return array;
}

}  // namespace qel_js::ui::event_objects
