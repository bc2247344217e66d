// Reading keyframe lists, keyframe timing options and motions from the
// script's composite descriptions.
//
// These readers are lenient: a value of the wrong type takes its default or
// is skipped, and nothing is thrown of their own. Arrays are charged
// against the conversion's item budget through an error slot; a charge past
// the budget is recorded, the read finishes with what it has, and the
// wrappers (`read_motion`, `read_keyframes_spec`) drop the partial result
// and rethrow the recorded error. A property read that throws counts as
// absent.
//
// A keyframe value is a number (a float must be finite as f32), or an angle
// string ("90deg", "1.5turn", "3rad", "100grad", or the bare "0"), kept in
// degrees.
//
// Engine thread only, inside a script call.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "qel_core/animation/description.h"
#include "qel_core/animation/motion.h"
#include "qel_js/context/handles.h"
#include "qel_js/dom/dom.h"
#include "qel_js/ui/image_sources.h"
#include "quickjs.h"

namespace qel_js::protocol {

// The property when the holder is object-like and the value is not
// undefined.
std::optional<handles::Value> get_optional(JSContext* ctx, JSValueConst holder, const char* key);

std::optional<float> keyframe_number(JSContext* ctx, JSValueConst value);

// Numbers, angle strings and {value, offset, easing} objects; other
// elements are skipped. A non-array gives an empty list.
std::vector<qel_core::animation::MotionKeyframe> read_keyframe_list(JSContext* ctx, JSValueConst value,
                                                                    image_sources::ErrorSlot& slot);

// `iterations`, `frameRate`, `easing` (default "ease"), `duration`, `delay`
// and `direction` of the holder.
qel_core::animation::MotionConfig read_keyframe_timing(JSContext* ctx, JSValueConst holder,
                                                       image_sources::ErrorSlot& slot);

// A preset name, or an object with timing options, an optional `spring`
// and `keyframes` (an array of frames, or a map from property names to
// keyframe lists). None: no such motion.
std::optional<qel_core::animation::MotionSpec> read_motion_spec(JSContext* ctx, JSValueConst value,
                                                                image_sources::ErrorSlot& slot);
// The same within `budget`, rethrowing a budget error.
dom::JsResult<std::optional<qel_core::animation::MotionSpec>> read_motion(JSContext* ctx, JSValueConst value,
                                                                         uint32_t& budget);

// A `keyframes` description driving `node`: its `keyframes` and its own
// timing options.
dom::JsResult<qel_core::animation::AnimationDescription> read_keyframes_spec(JSContext* ctx, JSValueConst description,
                                                                            uint32_t node, uint32_t& budget);

}  // namespace qel_js::protocol
