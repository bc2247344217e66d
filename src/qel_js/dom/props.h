// Setting props: every prop that reaches a native element goes through
// `set_prop`.
//
// `set_prop` handles a fixed set of names itself: refs, platform-scoped prop
// objects ("windows", "macos" ...), a tooltip given as a function, the
// content element of scroll views, the style-valued props ("hoverStyle" ...)
// and class texts, the component-host and pan-activation flags, responder
// and event handlers, the `style` prop and the named values that must
// outlive their command. Every other name goes to the prop decoding entry
// (protocol_native_prop.h), which turns it into one node command or a
// warning. The caller passes the previous value of the prop with the new
// one; only platform-scoped prop objects use it.
//
// Menus ("selectionMenu") and screen header items ("headerLeftItems",
// "headerRightItems") are decoded here too; the first of either installs the
// root node's "onMenu" handler, which calls the item functions that the
// menus registered. An image source naming a `blob:` URL is sent with the
// blob's bytes in place of the URL.
#pragma once

#include <string_view>

#include "qel_js/dom/dom.h"
#include "quickjs.h"

namespace qel_js::dom {

inline constexpr const char* kPropError = "qel: prop `{}`: {}";
inline constexpr const char* kSelectionMenuError = "qel: selectionMenu: {}";
inline constexpr const char* kMenuHandlerName = "onMenu";
// The screen header group's sub-kinds of the two item lists.
inline constexpr uint8_t kHeaderLeftItemsSubKind = 15;
inline constexpr uint8_t kHeaderRightItemsSubKind = 14;
inline constexpr const char* kRefIsMemo =
    "a ref cannot be a memo, which is read-only: give a signal, a function or a variable";

// The platform names by the context's platform byte.
inline constexpr std::string_view kPlatformNames[] = {"ios", "android", "macos", "windows", "linux", "web"};

JsResult<> set_prop(JSContext* ctx, JSValueConst node, std::string_view name, JSValueConst value,
                    JSValueConst previous);

// Installs the root node's "onMenu" handler once per context.
JsResult<> ensure_menu_handler(JSContext* ctx);

// A Signal ref takes the node; a Memo (or an Each) throws kRefIsMemo; a
// function is called with the node, untracked; anything else is ignored.
JsResult<> set_ref(JSContext* ctx, JSValueConst ref, JSValueConst node);
// The same with any value; whether it was assigned (false for a target
// that is neither a signal nor a function).
JsResult<bool> assign_ref(JSContext* ctx, JSValueConst ref, JSValueConst value);

// A prop getter: a function that answers prop `name` of `props` as it is
// when called (undefined when `props` is no object), or the exception
// marker. `read_bound_prop` is its body (data[0] props, data[1] the name).
JSValue prop_getter(JSContext* ctx, JSValueConst props, std::string_view name);
JSValue read_bound_prop(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv, int magic,
                        JSValueConst* data) noexcept;

// prop(node, name, value, previous?): the native-function shim of set_prop.
JSValue js_prop(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;

}  // namespace qel_js::dom
