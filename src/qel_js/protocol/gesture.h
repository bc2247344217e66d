// Gesture and press feedback prop values: the animated values that the
// native pan, pinch and rotation recognisers drive (`pan`, `pinch`,
// `rotation`), when a pan starts or fails (`panActivation`) and the touch
// ripple (`ripple`).
//
// None of them fails: a value of the wrong shape gives references that are
// not valid, or none. A property read that throws counts as absent.
#pragma once

#include <optional>

#include "qel_core/messages/prop_value.h"
#include "quickjs.h"

namespace qel_js::protocol {

using qel_core::prop_value::AnimatedRef;
using qel_core::prop_value::PanActivation;
using qel_core::prop_value::PanBinding;
using qel_core::prop_value::RippleConfig;

// The reference of the animated value under `key` (not valid, id 0, when
// the property is missing, is not an object, or its `__av` is no number).
AnimatedRef animated_property(JSContext* ctx, JSValueConst value, const char* key);

PanBinding decode_pan(JSContext* ctx, JSValueConst value);
AnimatedRef decode_pinch(JSContext* ctx, JSValueConst value);
AnimatedRef decode_rotation(JSContext* ctx, JSValueConst value);
// The word form of a gesture reference: the id in the low 32 bits, bit 32
// set when valid.
int64_t gesture_word(AnimatedRef ref);

std::optional<PanActivation> decode_pan_activation(JSContext* ctx, JSValueConst value);
std::optional<RippleConfig> decode_ripple(JSContext* ctx, JSValueConst value);

}  // namespace qel_js::protocol
