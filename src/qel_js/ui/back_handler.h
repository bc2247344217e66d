// `BackHandler.on` of `qel/android`: handlers of the platform's back press
// ("press", element event kind 32 on the root) and back gesture progress
// ("progress", kind 95). The root listens to a kind while its list is not
// empty. A press goes to the press handlers newest first and stops at the
// first that throws or returns a truthy value; when none takes it, the
// root is asked to go back (the platform's own back behaviour, which then
// does not come back to these handlers). Progress events reach every
// progress handler, newest first.
//
// Engine thread only, inside a script entry.
#pragma once

#include "quickjs.h"

namespace qel_js::inline ui::back_handler {

inline constexpr const char* kEventExpected = "BackHandler.on: the event is \"press\" or \"progress\"";
inline constexpr const char* kFunctionExpected = "BackHandler.on: a function";

// Sets `on` (length 2) on the BackHandler object.
bool install_on(JSContext* ctx, JSValueConst object);

// The root's handlers: "onBackPress" (no arguments) and "onBackProgress"
// (the progress event).
JSValue on_back_press(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept;
JSValue on_back_progress(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept;

}  // namespace qel_js::ui::back_handler
