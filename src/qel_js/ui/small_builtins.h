// Small native values of the built-in modules: `nextTick` of `qel/base`, and
// `isAvailable` and `Icon` of `qel/mobile`.
//
// - `nextTick(callback, ...args)` queues a job that calls the callback with
//   the arguments once the current entry into the script has returned.
// - `isAvailable` is true on a phone platform (iOS or Android); the runner
//   reports Windows, so it is false here.
// - `Icon(description)` copies the string `svg` and `symbol` properties of
//   an object into a new plain object.
// - `merge(...objects)` of `qel:rt`: a new plain object with the own
//   enumerable properties of each object argument in turn (a later one's
//   value wins; other arguments are skipped); with one argument, a copy.
#pragma once

#include "quickjs.h"

namespace qel_js::inline ui::small_builtins {

inline constexpr const char* kNotACallback = "process.nextTick: callback must be a function";

JSValue next_tick(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue icon(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue merge(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
// The getters of the `qel/mobile` value exports.
JSValue mobile_is_available(JSContext* ctx);
JSValue mobile_icon(JSContext* ctx);
// `BackHandler` of `qel/android` (and so of `qel/mobile`): the service
// object of that name of `qel/mobile`.
JSValue back_handler_value(JSContext* ctx);

}  // namespace qel_js::ui::small_builtins
