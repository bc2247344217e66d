// Navigation stacks, pages and dialogs: the built-ins `createNavStack`,
// `NavStack`, `NavPage`, `Dialog`, `safeArea`, `keyboardFrame`,
// `safeAreaInsets` and `Input` of module `qel/base`.
//
// A stack is a script-side model: a Signal holding an array of entries
// ({ route }), bottom first, and the operations `push`, `pop`, `popToRoot`,
// `replace`, `setRoutes` and `remove`, each writing a new array. `NavStack`
// renders one page per entry through `each`, keyed by the entry objects, so
// an operation makes or disposes only the pages it changes, and `setRoutes`
// keeps the page of every entry it reuses (strings by their text, objects by
// identity, other routes by strict equality, first come first served).
// `NavPage` makes a screen element with its header items and its children
// under the page-insets context; a page the platform dismissed takes its
// entry out of the stack before its `onDismiss` runs.
//
// Engine thread only, inside a script entry.
#pragma once

#include <cstdint>

#include "quickjs.h"

namespace qel_js::inline ui::navigation {

inline constexpr const char* kNotAnArray = "createNavStack: an array of routes";
inline constexpr uint32_t kStackLimit = 1'048'576;
inline constexpr const char* kTooManyScreens = "qel: a navigation stack holds at most 1048576 screens";

JSValue create_nav_stack(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue nav_stack(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue nav_page(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
// `Dialog(props)`: a Memo of the modal element while the dialog is open
// (only `open: false` closes it) and the user has not closed it; close
// requests carry a reason ("cancel", "swipe", "backdropPress") whose gate
// prop, when it is false, keeps the dialog open. With a backdrop and no
// other animation the modal fades while its content slides in over 320 ms.
JSValue dialog(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue safe_area_insets(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
// The value built-ins.
JSValue safe_area(JSContext* ctx);
JSValue keyboard_frame(JSContext* ctx);
JSValue input_component(JSContext* ctx);

}  // namespace qel_js::ui::navigation
