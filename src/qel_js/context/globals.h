// The clock-bound globals, installed only when the engine thread's clock is
// overridden: `performance.now` measured from the context's time origin,
// and a `Date` whose "now" is the overridden wall clock.
#pragma once

#include <span>
#include <utility>

#include "quickjs.h"

namespace qel_js::inline context::globals {

JSValue performance_now(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue date_now(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
// The `Date` replacement (constructor or function); `this_val` is new.target
// when called with `new`, else undefined.
JSValue date(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;

// The context's wall clock (the overridden one in deterministic runs) in
// whole milliseconds since 1970, as `Date.now()` gives it.
double wall_now_ms(JSContext* ctx);

// A number as the script sees it: an integer when it converts to a 32-bit
// integer that reads back bit for bit (so -0 stays a float), else a float.
JSValue integer_or_float(JSContext* ctx, double value);

// A new plain object with the properties in this order (enumerable,
// writable, configurable), taking each value's reference; the exception
// marker when a value is one or a definition fails (the values not defined
// are released).
JSValue plain_object(JSContext* ctx, std::span<const std::pair<const char*, JSValue>> properties);

// Installs `performance` and the `Date` replacement (when the clock is
// overridden). False with an exception pending on failure.
bool install_clock_globals(JSContext* ctx, JSValueConst global);

}  // namespace qel_js::context::globals
