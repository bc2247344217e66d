// The component element factory: the body of the function through which the
// script calls a registered native component whose descriptor carries a
// props schema.
//
// Calling the component with a props object builds a host view labelled
// with the component's type name, or its script name ("component"), a child view per given slot prop
// ("componentSlot" set to the prop's name, its content following the prop),
// a virtualised List for the list prop fed by live getters of the 15 list
// props, the handle (the host node, or an object with "node" and the
// methods), the record of the event props the script listens to (kept by
// the host's node id until the calling component instance is disposed), the
// `onNativeEvent` handler through which the component reports back, the
// render effect that applies the plain props to the element (a plain prop
// that is also an event's name, given a function, is that event's handler
// only: the element gets it as not given), the `ref`
// assignment and the children, before the first slot view.
//
// The component instance is the reactive owner current at the call: its
// cleanups withdraw what the call recorded.
//
// Engine thread only, inside a call from the script.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quickjs.h"

namespace qel_js::inline ui::component_element {

// The 15 props of a component's list that reach its List, in order.
inline constexpr std::string_view kListProps[15] = {
    "each",        "children",   "keyExtractor", "stickyHeaderIndices", "initialScrollIndex",
    "initialScrollAtEnd", "onViewableItemsChange", "viewabilityConfig", "refreshing", "onRefresh",
    "onLoadMore",  "loadMoreThreshold", "header", "footer", "empty"};

// The host node id of each component element to the event props the
// script gave it, in schema order.
using ListenedEvents = std::unordered_map<uint32_t, std::vector<std::string>>;

// The component function: argument 0 is the props (a non-object counts as
// none); answers the host Node or the exception marker. `index` is the
// descriptor's place in the context's component list (outside it is a
// broken invariant).
JSValue call_component(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv, size_t index);

}  // namespace qel_js::ui::component_element
