// Element events for the script: the handler that a node's event prop
// registered for the event's kind is called with the payload as a script
// value.
//
// Payloads become plain objects: a field list gives one property per key
// (the first entry of a repeated key wins; points are {x, y}, sizes
// {width, height}, rectangles {origin, size}), an offset {x, y}, a text
// change {text, eventCount} ({value} for onChange), pointer payloads their
// positions, modifiers and counts, a JSON payload its value, and no payload
// undefined. A handler's exception is reported through the host and never
// returned. Engine thread only.
#pragma once

#include <cstdint>

#include "qel_core/records/element_event.h"
#include "qel_js/host/host.h"
#include "quickjs.h"

namespace qel_js::inline ui::events {

// The script value of a payload for an event of `kind` (a new reference, or
// the exception marker).
JSValue payload_value(JSContext* ctx, uint8_t kind, const qel_core::element_event::EventPayload& payload);

// Calls the node's handler of `kind`, inside the running entry. False when
// the node or its handler is missing (the event is dropped).
bool dispatch_element_event(JSContext* ctx, uint32_t node, uint8_t kind,
                            const qel_core::element_event::EventPayload& payload);

}  // namespace qel_js::ui::events

namespace qel_js::host {

// Delivers one element event to the script through a full entry.
void dispatch_element_event(JsHost& host, uint32_t node, uint8_t kind,
                            const qel_core::element_event::EventPayload& payload);

}  // namespace qel_js::host
