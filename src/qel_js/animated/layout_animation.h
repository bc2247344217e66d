// The `LayoutAnimation` object of `qel/animated`, and the built-in presets
// document that it and the `motions` export read.
//
// `configureNext` asks the element tree to animate its next layout change:
// it queues the layout-animation command on the root node (id 1), and an
// end callback is a timer of the configured duration, not a signal from the
// layout. `create` and the preset shortcuts build the configurations.
//
// Engine thread only, inside script calls.
#pragma once

#include <string_view>

#include "qel_util/json.h"
#include "quickjs.h"

namespace qel_js::animated {

// One top-level entry of the presets document as a fresh script value;
// null when the document has no such entry. The entry is made for the call
// and dropped once converted: the document (about 130 KB of records, most
// of them the motions) is not held for the process's life.
JSValue presets_entry(JSContext* ctx, std::string_view key);
// The motion preset of that exact name as the "motions" entry holds it, a
// fresh script value; undefined when there is none.
JSValue motion_preset_entry(JSContext* ctx, std::string_view name);

// The `LayoutAnimation` object (a new one each time).
JSValue layout_animation_object(JSContext* ctx);
// The `motions` export.
JSValue motions_value(JSContext* ctx);

}  // namespace qel_js::animated
