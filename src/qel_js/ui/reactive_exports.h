// The reactive exports of module `qel`: `signal`, `computed`, `effect`,
// `batch`, `untracked` and `cleanup`, each a native function over the
// script side of the reactive runtime (signals.h).
//
// - `signal(value, options)` and `computed(fn, options)` take their equality
//   from `options.equals` (a function, `false` for "never equal", else
//   strict); a computed memo runs at once with the previous value as its
//   argument.
// - `effect(fn)` creates an effect under the current owner: it runs at once,
//   or when the open batch ends; a function it returns is its cleanup.
// - `batch(fn)` runs fn inside a batch; a throw is kept as the pending
//   exception, so the batch's effects still run before it reaches the caller.
// - `untracked(fn)` runs fn with no observer and answers its result or its
//   exception directly.
// - `cleanup(fn)` adds fn to the current owner's cleanups and returns it.
//
// Engine thread only, inside a script entry.
#pragma once

#include "quickjs.h"

namespace qel_js::inline ui::reactive_exports {

JSValue signal(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue computed(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue effect(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue batch(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue untracked(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue cleanup(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;

}  // namespace qel_js::ui::reactive_exports
