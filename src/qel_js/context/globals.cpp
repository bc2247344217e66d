#include "qel_js/context/globals.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "qel_js/context/handles.h"
#include "qel_js/context/state.h"

namespace qel_js::inline context::globals {
namespace {

bool define(JSContext* ctx, JSValueConst object, const char* name, JSValue value, int flags) {
  if (JS_IsException(value)) return false;
  return JS_DefinePropertyValueStr(ctx, object, name, value, flags) >= 0;
}

const qel_util::Clock& clock_of(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  return st != nullptr && st->shared ? st->shared->clock() : qel_util::real_clock();
}

// Wall-clock milliseconds since 1970.
double wall_ms(const qel_util::Clock& clock) {
  return std::chrono::duration<double, std::milli>(clock.system_now().time_since_epoch()).count();
}

double floor_now(JSContext* ctx) { return std::floor(wall_ms(clock_of(ctx))); }

}  // namespace

JSValue plain_object(JSContext* ctx, std::span<const std::pair<const char*, JSValue>> properties) {
  JSValue object = JS_NewObject(ctx);
  bool ok = !JS_IsException(object);
  for (const auto& [name, value] : properties) {
    if (ok && !JS_IsException(value)) {
      ok = JS_DefinePropertyValueStr(ctx, object, name, value, JS_PROP_C_W_E) >= 0;
    } else {
      JS_FreeValue(ctx, value);
      ok = false;
    }
  }
  if (ok) return object;
  JS_FreeValue(ctx, object);
  return JS_EXCEPTION;
}

JSValue integer_or_float(JSContext* ctx, double value) {
  // An integer only when the 32-bit integer reads back bit for bit, so -0
  // and fractions stay floating-point.
  if (value >= INT32_MIN && value <= INT32_MAX) {
    const int32_t integer = static_cast<int32_t>(value);
    if (std::bit_cast<uint64_t>(static_cast<double>(integer)) == std::bit_cast<uint64_t>(value))
      return JS_NewInt32(ctx, integer);
  }
  return JS_NewFloat64(ctx, value);
}

JSValue performance_now(JSContext* ctx, JSValueConst, int, JSValueConst*) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  double ms = 0;
  if (st != nullptr && st->time_origin) {
    const deadline::Instant now = st->shared->clock().now();
    const deadline::Instant origin = *st->time_origin;
    if (now > origin) {
      // Whole milliseconds plus the nanoseconds below one, so that long runs
      // keep their sub-millisecond part.
      const int64_t nanos = (now - origin).count();
      ms = static_cast<double>(nanos / 1'000'000) + static_cast<double>(nanos % 1'000'000) / 1'000'000;
    }
  }
  return integer_or_float(ctx, ms);
}

double wall_now_ms(JSContext* ctx) { return floor_now(ctx); }

JSValue date_now(JSContext* ctx, JSValueConst, int, JSValueConst*) noexcept {
  return integer_or_float(ctx, floor_now(ctx));
}

JSValue date(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr || !st->builtin_date) return JS_ThrowTypeError(ctx, "Date is not available");
  JSValueConst builtin = st->builtin_date.get();
  handles::Value now(ctx, integer_or_float(ctx, floor_now(ctx)));
  JSValue now_arg = now.get();
  if (JS_IsUndefined(new_target)) {
    handles::Value made(ctx, JS_CallConstructor(ctx, builtin, 1, &now_arg));
    if (made.is_exception()) return JS_EXCEPTION;
    handles::Value to_string = handles::property(ctx, made.get(), "toString");
    if (to_string.is_exception()) return JS_EXCEPTION;
    return JS_Call(ctx, to_string.get(), made.get(), 0, nullptr);
  }
  if (argc == 0) return JS_CallConstructor2(ctx, builtin, new_target, 1, &now_arg);
  return JS_CallConstructor2(ctx, builtin, new_target, argc, argv);
}

// The engine's own `performance` counts `now` from the monotonic clock's
// reading at start and gives that reading as `timeOrigin`, which is the
// wall-clock time of the origin on the web platform: the object is replaced
// by one with the same `now` and that wall-clock time, so that
// timeOrigin + now() reads the wall clock. (Its `timeOrigin` can be neither
// written nor redefined.)
bool correct_builtin_time_origin(JSContext* ctx, JSValueConst global) {
  handles::Value builtin = handles::property(ctx, global, "performance");
  if (builtin.is_exception()) return false;
  if (!JS_IsObject(builtin.get())) return true;
  handles::Value now_function = handles::property(ctx, builtin.get(), "now");
  if (now_function.is_exception()) return false;
  if (!JS_IsFunction(ctx, now_function.get())) return true;
  handles::Value since_origin(ctx, JS_Call(ctx, now_function.get(), builtin.get(), 0, nullptr));
  if (since_origin.is_exception()) return false;
  double elapsed = 0;
  if (JS_ToFloat64(ctx, &elapsed, since_origin.get()) < 0) return false;
  handles::Value performance(ctx, JS_NewObject(ctx));
  if (performance.is_exception()) return false;
  if (!define(ctx, performance.get(), "now", JS_DupValue(ctx, now_function.get()), JS_PROP_ENUMERABLE) ||
      !define(ctx, performance.get(), "timeOrigin",
              JS_NewFloat64(ctx, wall_ms(qel_util::real_clock()) - elapsed), JS_PROP_ENUMERABLE)) {
    return false;
  }
  return define(ctx, global, "performance", performance.release(), JS_PROP_C_W_E);
}

bool install_clock_globals(JSContext* ctx, JSValueConst global) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr || !st->shared) return true;
  if (st->shared->clock_override == nullptr) return correct_builtin_time_origin(ctx, global);
  const qel_util::Clock& clock = st->shared->clock();

  // performance
  handles::Value performance(ctx, JS_NewObject(ctx));
  if (performance.is_exception()) return false;
  if (!define(ctx, performance.get(), "now", JS_NewCFunction(ctx, performance_now, "now", 0), JS_PROP_ENUMERABLE) ||
      !define(ctx, performance.get(), "timeOrigin", integer_or_float(ctx, wall_ms(clock)), JS_PROP_ENUMERABLE))
    return false;
  st->time_origin = clock.now();
  if (!define(ctx, global, "performance", performance.release(), JS_PROP_C_W_E)) return false;

  // Date
  handles::Value builtin = handles::property(ctx, global, "Date");
  if (builtin.is_exception()) return false;
  handles::Value prototype = handles::property(ctx, builtin.get(), "prototype");
  if (prototype.is_exception()) return false;
  handles::Value replacement(ctx, JS_NewCFunction2(ctx, date, "Date", 7, JS_CFUNC_constructor_or_func, 0));
  if (replacement.is_exception()) return false;
  constexpr int kHidden = JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE;
  if (!define(ctx, replacement.get(), "prototype", JS_DupValue(ctx, prototype.get()), 0) ||
      !define(ctx, prototype.get(), "constructor", JS_DupValue(ctx, replacement.get()), kHidden))
    return false;
  for (const char* name : {"UTC", "parse"}) {
    handles::Value fn = handles::property(ctx, builtin.get(), name);
    if (fn.is_exception() || !define(ctx, replacement.get(), name, fn.release(), kHidden)) return false;
  }
  if (!define(ctx, replacement.get(), "now", JS_NewCFunction(ctx, date_now, "now", 0), kHidden)) return false;
  st->builtin_date = handles::HeldValue(std::move(builtin));
  return define(ctx, global, "Date", replacement.release(), kHidden);
}

}  // namespace qel_js::context::globals
