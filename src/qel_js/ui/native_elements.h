// `nativeComponent(name, options)` and `gpuView(name, options)` of module
// `qel/native`: each answers an element function for a component whose
// behaviour lives on the native side.
//
// Called with props, the element function makes a native element (a GPU
// view for `gpuView`) whose "component" prop names the component, spreads
// every prop but the declared ones, their event handlers and `children`,
// binds each declared prop `p` as "$p" (sent again only when its value is no
// longer strictly equal: 1 then 1 sends nothing, 1 then "1" sends), and,
// with declared events, answers the native side's messages {name, data} by
// calling the matching handler prop ("press" calls `onPress`). A GPU view
// renders its children; a native component does not.
#pragma once

#include <string>
#include <string_view>

#include "quickjs.h"

namespace qel_js::inline ui::native_elements {

// "on" and the name with its first character upper-cased when it is an
// ASCII lower-case letter.
std::string event_prop_name(std::string_view event);

JSValue native_component(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue gpu_view(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;

}  // namespace qel_js::ui::native_elements
