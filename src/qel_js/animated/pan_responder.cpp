/*
 * Builds twelve responder functions around one script configuration and keeps the gesture's
 * numbers up to date before asking the configured callbacks. `create_responder` makes a gesture
 * object, which callbacks see, and a tracking object, which they are not given, and binds both to
 * every function. Each call lands in `handler`, which picks by table index whether to start,
 * update or leave the gesture and then calls `ask`. The tracking record holds the last sample, so
 * a move is measured against it and a repeated event is recognised.
 */
#include "qel_js/animated/pan_responder.h"

#include <algorithm>
#include <cmath>

#include "qel_js/animated/classes.h"
#include "qel_js/animated/operations.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/state.h"
#include "qel_js/protocol/animation_config.h"
#include "qel_js/protocol/style.h"

namespace qel_js::animated {
namespace {

using handles::Value;

// One responder prop, the configuration callback that answers for it, and the answer used when
// that callback is absent.
struct Handler {
  const char* prop;
  const char* callback;
  JSValue (*fallback)();
};

JSValue answer_false() { return JS_FALSE; }
JSValue answer_true() { return JS_TRUE; }
JSValue answer_undefined() { return JS_UNDEFINED; }

// The position in this table is the `which` number that `handler` switches on, so moving or
// inserting a row means renumbering the cases there and the loop bound in `create_responder`.
constexpr Handler kHandlers[] = {
    {"onStartShouldSetResponderCapture", "onStartShouldSetPanResponderCapture", answer_false},
    {"onStartShouldSetResponder", "onStartShouldSetPanResponder", answer_false},
    {"onMoveShouldSetResponderCapture", "onMoveShouldSetPanResponderCapture", answer_false},
    {"onMoveShouldSetResponder", "onMoveShouldSetPanResponder", answer_false},
    {"onResponderGrant", "onShouldBlockNativeResponder", answer_true},
    {"onResponderReject", "onPanResponderReject", answer_undefined},
    {"onResponderStart", "onPanResponderStart", answer_undefined},
    {"onResponderMove", "onPanResponderMove", answer_undefined},
    {"onResponderEnd", "onPanResponderEnd", answer_undefined},
    {"onResponderRelease", "onPanResponderRelease", answer_undefined},
    {"onResponderTerminate", "onPanResponderTerminate", answer_undefined},
    {"onResponderTerminationRequest", "onPanResponderTerminationRequest", answer_true},
};

// Counts up before returning, so the first id in a context is 1 and 0 is left for a context
// without state.
uint32_t next_state_id(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  return st ? ++st->animation.gesture_counter : 0;
}

// The number of touches and the mean of their page positions; two touches at x 120 and 0 give x
// 60.
struct Touches {
  uint32_t count = 0;
  double x = 0, y = 0;
};

// A value that is no object reads as undefined, which converts to NaN, just like a missing key.
// False means an exception is pending.
bool read_number(JSContext* ctx, JSValueConst object, const char* key, double& out) {
  Value v(ctx, JS_IsObject(object) ? JS_GetPropertyStr(ctx, object, key) : JS_UNDEFINED);
  if (v.is_exception()) return false;
  return JS_ToFloat64(ctx, &out, v.get()) == 0;
}

// An event without a `touches` array counts as no touches at (0, 0) and still succeeds; false is
// kept for a pending exception.
bool touch_summary(JSContext* ctx, JSValueConst event, Touches& out) {
  out = {};
  if (!JS_IsObject(event)) return true;
  Value touches(ctx, JS_GetPropertyStr(ctx, event, "touches"));
  if (touches.is_exception()) return false;
  if (!JS_IsArray(touches.get())) return true;
  uint32_t budget = protocol::kAnimationItemBudget;
  auto count = protocol::charge_array_length(ctx, touches.get(), budget);
  if (!count) return false;
  double sx = 0, sy = 0;
  for (uint32_t i = 0; i < *count; ++i) {
    Value touch(ctx, JS_GetPropertyUint32(ctx, touches.get(), i));
    if (touch.is_exception()) return false;
    double x = 0, y = 0;
    if (!read_number(ctx, touch.get(), "pageX", x) || !read_number(ctx, touch.get(), "pageY", y)) return false;
    sx += x;
    sy += y;
  }
  out.count = *count;
  // Dividing by 1 for an empty list keeps the position at 0 instead of NaN.
  const double divisor = *count == 0 ? 1.0 : static_cast<double>(*count);
  out.x = sx / divisor;
  out.y = sy / divisor;
  return true;
}

// `JS_SetPropertyStr` takes over the new number even when it fails, so there is nothing to free.
bool put_number(JSContext* ctx, JSValueConst object, const char* key, double value) {
  return JS_SetPropertyStr(ctx, object, key, JS_NewFloat64(ctx, value)) >= 0;
}

bool record(JSContext* ctx, JSValueConst tracking, double x, double y, double t, uint32_t n) {
  return put_number(ctx, tracking, "x", x) && put_number(ctx, tracking, "y", y) &&
         put_number(ctx, tracking, "t", t) && put_number(ctx, tracking, "n", n);
}

// Makes the present touch position both start and current position, clears displacement and
// velocity, and stores the first sample that `update_gesture` will measure from.
bool begin_gesture(JSContext* ctx, JSValueConst event, JSValueConst gesture, JSValueConst tracking) {
  Touches touches;
  if (!touch_summary(ctx, event, touches)) return false;
  for (const char* key : {"moveX", "x0"}) {
    if (!put_number(ctx, gesture, key, touches.x)) return false;
  }
  for (const char* key : {"moveY", "y0"}) {
    if (!put_number(ctx, gesture, key, touches.y)) return false;
  }
  for (const char* key : {"dx", "dy", "vx", "vy"}) {
    if (!put_number(ctx, gesture, key, 0)) return false;
  }
  if (!put_number(ctx, gesture, "numberActiveTouches", touches.count)) return false;
  double t = NAN;
  if (JS_IsObject(event) && !read_number(ctx, event, "timestamp", t)) return false;
  return record(ctx, tracking, touches.x, touches.y, t, touches.count);
}

bool update_gesture(JSContext* ctx, JSValueConst event, JSValueConst gesture, JSValueConst tracking) {
  double t = NAN, rx = NAN, ry = NAN, rt = NAN, rn = NAN;
  if (JS_IsObject(event) && !read_number(ctx, event, "timestamp", t)) return false;
  if (!read_number(ctx, tracking, "x", rx) || !read_number(ctx, tracking, "y", ry) ||
      !read_number(ctx, tracking, "t", rt) || !read_number(ctx, tracking, "n", rn)) {
    return false;
  }
  // Before a gesture has begun the record has no `n`, which reads as NaN. Converting NaN or a
  // negative number to an unsigned integer is undefined, hence the test.
  const uint32_t recorded_n = std::isnan(rn) || rn < 0 ? 0 : static_cast<uint32_t>(rn);
  Touches touches;
  if (!touch_summary(ctx, event, touches)) return false;
  // One event can reach several handlers; the same time and touch count mean it was already added,
  // and adding it again would distort the velocity. Events without a timestamp are not caught
  // here, since NaN equals nothing.
  if (t == rt && touches.count == recorded_n) return true;
  if (!put_number(ctx, gesture, "numberActiveTouches", touches.count)) return false;
  // When a finger is added or lifted the mean position jumps without any movement, so displacement
  // and velocity stay as they are and just the new position is recorded.
  if (touches.count == recorded_n) {
    double dx = 0, dy = 0, vx = 0, vy = 0;
    if (!read_number(ctx, gesture, "dx", dx) || !read_number(ctx, gesture, "dy", dy) ||
        !read_number(ctx, gesture, "vx", vx) || !read_number(ctx, gesture, "vy", vy)) {
      return false;
    }
    const double step_x = touches.x - rx, step_y = touches.y - ry;
    const double diff = t - rt;
    // Milliseconds become seconds, with at least 1 ms so that equal or backward timestamps cannot
    // divide by zero. An unknown difference counts as 1 ms too.
    const double dt = (std::isnan(diff) ? 1.0 : std::max(diff, 1.0)) / 1000.0;
    if (!put_number(ctx, gesture, "dx", dx + step_x) || !put_number(ctx, gesture, "dy", dy + step_y) ||
        !put_number(ctx, gesture, "vx", step_x / dt * 0.7 + vx * 0.3) ||
        !put_number(ctx, gesture, "vy", step_y / dt * 0.7 + vy * 0.3)) {
      return false;
    }
  }
  return put_number(ctx, gesture, "moveX", touches.x) && put_number(ctx, gesture, "moveY", touches.y) &&
         record(ctx, tracking, touches.x, touches.y, t, touches.count);
}

// The callback's answer, or the handler's default when the configuration
// has no such function.
JSValue ask(JSContext* ctx, JSValueConst config, const char* name, JSValueConst event, JSValueConst gesture,
            JSValue (*fallback)()) {
  if (!JS_IsObject(config)) return fallback();
  Value callback(ctx, JS_GetPropertyStr(ctx, config, name));
  if (callback.is_exception()) return JS_EXCEPTION;
  // A property that is present but not callable counts as absent.
  if (!JS_IsFunction(ctx, callback.get())) return fallback();
  JSValueConst arguments[2] = {event, gesture};
  return JS_Call(ctx, callback.get(), JS_UNDEFINED, 2, arguments);
}

// data: the configuration, the gesture state, the tracking record.
JSValue handler(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int which, JSValueConst* data) noexcept {
  // These values are borrowed from the function object; all twelve functions of one responder hold
  // the same gesture and tracking objects.
  JSValueConst config = data[0], gesture = data[1], tracking = data[2];
  JSValueConst event = arg(argc, argv, 0);
  const Handler& h = kHandlers[which];
  switch (which) {
    case 0: {
      Touches touches;
      if (!touch_summary(ctx, event, touches)) return JS_EXCEPTION;
      // Just a lone touch starts the gesture afresh; a second finger coming down must not move the
      // start point of a gesture under way.
      if (touches.count == 1 && !begin_gesture(ctx, event, gesture, tracking)) return JS_EXCEPTION;
      if (!put_number(ctx, gesture, "numberActiveTouches", touches.count)) return JS_EXCEPTION;
      break;
    }
    case 2:
    case 3:
    case 6:
    case 7:
    case 8:
      if (!update_gesture(ctx, event, gesture, tracking)) return JS_EXCEPTION;
      break;
    case 4: {
      if (!begin_gesture(ctx, event, gesture, tracking)) return JS_EXCEPTION;
      // A grant asks two callbacks. The answer of this one is dropped, but an exception from it
      // ends the call before `onShouldBlockNativeResponder` is asked.
      Value granted(ctx, ask(ctx, config, "onPanResponderGrant", event, gesture, answer_undefined));
      if (granted.is_exception()) return JS_EXCEPTION;
      break;
    }
    case 9:
    case 10: {
      // The callback runs before the id changes, so a release still sees the id its grant saw. If
      // the callback throws, the old id stays.
      JSValue answer = ask(ctx, config, h.callback, event, gesture, h.fallback);
      if (JS_IsException(answer)) return answer;
      if (!put_number(ctx, gesture, "stateID", next_state_id(ctx))) {
        JS_FreeValue(ctx, answer);
        return JS_EXCEPTION;
      }
      return answer;
    }
    default: break;
  }
  return ask(ctx, config, h.callback, event, gesture, h.fallback);
}

JSValue create_responder(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  Value gesture(ctx, JS_NewObject(ctx));
  Value tracking(ctx, JS_NewObject(ctx));
  Value handlers(ctx, JS_NewObject(ctx));
  Value out(ctx, JS_NewObject(ctx));
  if (gesture.is_exception() || tracking.is_exception() || handlers.is_exception() || out.is_exception()) {
    return JS_EXCEPTION;
  }
  if (!put_number(ctx, gesture.get(), "stateID", next_state_id(ctx))) return JS_EXCEPTION;
  for (const char* key : {"moveX", "moveY", "x0", "y0", "dx", "dy", "vx", "vy", "numberActiveTouches"}) {
    if (JS_SetPropertyStr(ctx, gesture.get(), key, JS_NewInt32(ctx, 0)) < 0) return JS_EXCEPTION;
  }
  // `JS_NewCFunctionData` takes its own references to these values, so the local holders can let
  // go at the end.
  JSValue data[3] = {arg(argc, argv, 0), gesture.get(), tracking.get()};
  for (int i = 0; i < 12; ++i) {
    JSValue fn = JS_NewCFunctionData(ctx, handler, 1, i, 3, data);
    if (JS_IsException(fn) || JS_SetPropertyStr(ctx, handlers.get(), kHandlers[i].prop, fn) < 0) return JS_EXCEPTION;
  }
  if (JS_SetPropertyStr(ctx, out.get(), "panHandlers", handlers.release()) < 0) return JS_EXCEPTION;
  return out.release();
}

}  // namespace

JSValue pan_responder_object(JSContext* ctx) {
  Value out(ctx, JS_NewObject(ctx));
  if (out.is_exception()) return JS_EXCEPTION;
  JSValue fn = JS_NewCFunction(ctx, create_responder, "create", 1);
  if (JS_IsException(fn) || JS_SetPropertyStr(ctx, out.get(), "create", fn) < 0) return JS_EXCEPTION;
  return out.release();
}

}  // namespace qel_js::animated
