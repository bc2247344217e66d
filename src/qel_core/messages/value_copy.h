// Copies of the element prop values that props, records and view updates
// keep, made by one rule per payload. Owned data (texts, buffers, nested values) is copied into a new
// allocation of exactly the source's length; shared data (atomically counted
// texts and records, plainly counted reactive values) takes one more
// reference to the same block; plain values are copied bit for bit. An empty
// owned payload is copied without allocating.
//
// The prop comparison beside it is the one that prop application and
// command equality use: bytes and integers by value, floats by ordered
// equality (a NaN never equals, so it always counts as a change), shared
// texts by allocation or else by length and bytes, shared records and
// reactive values by identity, a none (empty) payload equal only to none,
// nested values field by field.
//
// Style entries and JSON values need no function of their own: their copy
// constructors already follow the same rules (a current-colour text's
// fallback gets a box of its own, counted declaration lists are shared, JSON
// arrays and objects are copied deeply).
#pragma once

#include "qel_core/messages/prop.h"

namespace qel_core::commands {

element::prop::PropValue clone_prop_value(const element::prop::PropValue& source);
// The same prop (kind, names, sub-kind) with an empty payload.
element::prop::PropValue same_prop_empty(const element::prop::PropValue& source);

// Equal payloads, whatever the kinds.
bool prop_payloads_equal(const element::prop::PropPayload& a, const element::prop::PropPayload& b);
// Same prop and equal value.
bool prop_values_equal(const element::prop::PropValue& a, const element::prop::PropValue& b);
// Same allocation, or same length and bytes; two absent texts are equal.
bool shared_texts_equal(const element::prop::SharedText& a, const element::prop::SharedText& b);

}  // namespace qel_core::commands
