// The methods of the script's Node objects that reach the core's query and
// reveal phases: `reveal` queues a Reveal request (the core turns it into
// scrolls of the scroll views on the way to the window), `scrollToIndex`
// a list's scroll to an item (its layout pass resolves it), `measure` and
// `measureScrollPosition` queue a measurement under a new call id and
// answer a promise that the core's answer settles. The other Node methods
// are not served here: they throw "qel: not a node" as before. Engine
// thread only.
#pragma once

#include <optional>
#include <string_view>

#include "qel_core/messages/op_record.h"
#include "quickjs.h"

namespace qel_js::dom {

inline constexpr const char* kRevealOptionsMessage =
    "reveal: vertical and horizontal must be \"start\", \"center\", \"end\" or \"nearest\"";

// The body of the Node methods: `node` is a Node object.
JSValue call_node_method(JSContext* ctx, JSValueConst node, const char* name, int argc, JSValueConst* argv);

// The reveal options a script value gives: undefined and null give the
// defaults (vertical start, horizontal nearest, animated); an object names
// "vertical" and "horizontal" by alignment word and turns animation off
// only with `animated: false`. None with a TypeError pending for any other
// value or word, or with the getter's exception pending.
std::optional<qel_core::messages::RevealCommand> decode_reveal(JSContext* ctx, JSValueConst value);

}  // namespace qel_js::dom
