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
// - `context(default)` makes a Context object with a `Provider`; calling the
//   object answers the value that the nearest `Provider` above the caller's
//   owner provides, else the default.
// - `split(props, keys)` copies props' own enumerable properties into two
//   new objects, the listed keys first; getters are copied, never called.
// - `ErrorBoundary({ children, fallback })` shows its children until a
//   computation under them throws, then `fallback(error, reset)`; `reset`
//   builds the children again.
// - The element constructors (`View` ... `ScreenTransition`, and `Video` and
//   `WebView` of their modules) make one element each from a props object.
//
// Engine thread only, inside a script entry.
#pragma once

#include <optional>

#include "quickjs.h"

namespace qel_js::inline ui::reactive_exports {

JSValue signal(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue computed(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue effect(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue batch(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue untracked(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue cleanup(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue context(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue split(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue error_boundary(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;

// The call handler of Context objects.
JSValue call_context(JSContext* ctx, JSValueConst func, JSValueConst this_val, int argc, JSValueConst* argv,
                     int flags) noexcept;
// Puts (key, value) in front of the current owner's context chain; nothing
// without an owner.
void provide_script_context(JSContext* ctx, JSValueConst key, JSValueConst value);
// The value provided under `key` (compared by strict equality) nearest along
// the current owner's chain, as a new reference; nothing when none is.
std::optional<JSValue> lookup_script_context(JSContext* ctx, JSValueConst key);

// A memo of a function child: calls `function` with no arguments and, while
// the answer is a plain function, that one too. The exception marker on
// failure.
JSValue memo_of_function_child(JSContext* ctx, JSValueConst function);
// A children value prepared for placement: a plain function becomes its memo;
// an array of more than one element holding functions gets each function
// element memoised; anything else is kept.
JSValue memoize_children(JSContext* ctx, JSValueConst children);

// The element constructors, as the getters of their value exports.
JSValue view_constructor(JSContext* ctx);
JSValue text_constructor(JSContext* ctx);
JSValue scroll_constructor(JSContext* ctx);
JSValue overlay_constructor(JSContext* ctx);
JSValue shader_constructor(JSContext* ctx);
JSValue shader_effect_constructor(JSContext* ctx);
JSValue shader_transition_constructor(JSContext* ctx);
JSValue screen_effect_constructor(JSContext* ctx);
JSValue screen_transition_constructor(JSContext* ctx);
JSValue video_constructor(JSContext* ctx);
JSValue web_view_constructor(JSContext* ctx);

}  // namespace qel_js::ui::reactive_exports
