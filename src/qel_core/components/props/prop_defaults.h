// Prop value defaults and equality: the value a prop falls back to when its
// entry goes away, and the comparison that lets an unchanged update be
// skipped.
//
// Defaults carry the payload forms the core's prop cases read: bytes and
// 32-bit words as integers, floats as doubles, an absent optional as the
// empty payload. A kind without a default answers none; the binding pass
// then clears the prop as before.
#pragma once

#include <optional>

#include "qel_core/messages/prop.h"

namespace qel_core::components::inline props {

// The default of the kind of `value` (its sub-kind too, for kind 111).
std::optional<messages::PropValue> default_for_key(const messages::PropValue& value);

// The prop comparison, with the optional 32-bit kinds compared by their
// bits (two NaNs of the same bits are equal there); floats elsewhere by
// value, so a NaN always counts as a change.
bool values_equal(const messages::PropValue& a, const messages::PropValue& b);

}  // namespace qel_core::components::props
