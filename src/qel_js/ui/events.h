// Element events for the script: a node id, an event kind byte and the
// event's payload, delivered inside one script entry.
//
// A window's events (kind 76) update the window's signals and tell its
// listeners (window.h). Touch records of kind 39 go to the responder
// system (touch.h). Every other event calls the handler that the node's
// event prop registered for the kind, with one argument: press events
// without a position get a press at zero, `onChange` with a text gets
// {value}, field lists of media loads, selections and content sizes their
// own shapes, anything else the payload's conversion (`payload_to_js`). The files of a file drop (kind
// 55) and of a paste (67) are granted to the runtime before its handler
// runs (services/granted_files.h). Kind 21 is the event of modal
// elements that may come after the element was removed: the handler kept
// at its removal runs then, once. A handler's exception goes to the error
// boundary of the node's owner, else it is reported through the host; it is
// never returned. Engine thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "qel_core/records/element_event.h"
#include "qel_js/host/host.h"
#include "quickjs.h"

namespace qel_js::inline ui::events {

// The script value of a payload (a new reference, or the exception marker):
// positions as {x, y}, sizes {width, height}, rectangles {origin, size},
// modifiers {control, alt, shift, platform, altGraph}, field lists an
// object in list order (the first entry of a repeated name wins).
JSValue payload_to_js(JSContext* ctx, const qel_core::records::EventPayload& payload);
JSValue value_to_js(JSContext* ctx, const qel_core::records::FieldValue& value);
// A FILETIME (100 ns units since 1601-01-01) in whole milliseconds since
// 1970; none before 1970.
std::optional<double> filetime_to_unix_ms(uint64_t filetime);
JSValue fields_object(JSContext* ctx, const qel_core::records::FieldList& fields);
// {value: text}.
JSValue value_object(JSContext* ctx, std::string_view text);
// The fields but "width" and "height", then `size` with those two.
JSValue media_load_object(JSContext* ctx, const qel_core::records::FieldList& fields);
// The fields but the anchor and focus ones, `dragging` (false when not
// given), then `anchor` and `focus` {key, offset} when both parts are given.
JSValue selection_object(JSContext* ctx, const qel_core::records::FieldList& fields);
// {size: the fields object}.
JSValue content_size_object(JSContext* ctx, const qel_core::records::FieldList& fields);

// Dispatches one element event inside the running entry.
void dispatch_element_event(JSContext* ctx, uint32_t node, uint8_t kind,
                            const qel_core::records::EventPayload& payload);

// The context's element-event hook (state::TouchDispatcher): the payload is
// an EventPayload, or null for none.
void dispatch_from_entry(JSContext* ctx, uint32_t node, uint8_t kind, const std::shared_ptr<const void>& payload);

}  // namespace qel_js::ui::events

namespace qel_js::host {

// Delivers one element event to the script through the element-event entry
// (run_touch_dispatch).
void dispatch_element_event(JsHost& host, uint32_t node, uint8_t kind, const qel_core::records::EventPayload& payload);

}  // namespace qel_js::host
