// The op-array decoder: a short script array whose first element is an
// opcode becomes one animation operation, and the composite animation
// descriptions that a composite's `start` hands over (plain objects with a
// `type`) become animation descriptions.
//
//   opcode 1  interpolation: id, input id, inputRange (numbers), outputRange,
//             extrapolateLeft, extrapolateRight (strings), easing
//   opcode 2  arithmetic:    id, operator ("mod", "add", "sub", "mul", any
//             other string divides), a, b (numbers or animated nodes)
//   opcode 7  diffClamp:     id, input id, min, max, snap (only `true` snaps)
//   opcode 8  composite:     run id, composite id, description
//
// Elements are read left to right; one past the end reads as undefined and
// fails the read that wanted it, and elements after the last one needed
// are ignored. The first failure throws (a TypeError with a fixed text, the
// conversion text of a key of the wrong type, or the item budget's
// RangeError) and nothing is queued. Descriptions nest at most 64 levels.
//
// Each decode starts with a fresh item budget of 1,048,576 array items,
// shared by every array it meets. A decode walks the array once and
// allocates per list, not per number.
//
// Engine thread only, inside a script call.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "qel_core/animation/description.h"
#include "qel_core/animation/reach.h"
#include "qel_core/messages/op_record.h"
#include "qel_js/context/handles.h"
#include "qel_js/dom/dom.h"
#include "qel_js/protocol/animation_config.h"
#include "quickjs.h"

namespace qel_js::protocol {

inline constexpr const char* kExpectedInteger = "qel/animated: expected an integer";
inline constexpr const char* kExpectedString = "qel/animated: expected a string";
inline constexpr const char* kExpectedArray = "qel/animated: expected an array";
inline constexpr const char* kExpectedOperand = "qel/animated: expected a number or animated value";
inline constexpr const char* kUnknownOperation = "qel/animated: unknown operation {}";
inline constexpr const char* kInvalidComposite = "animation: invalid composite";
inline constexpr const char* kUnknownMotion = "motion: unknown motion";
inline constexpr uint32_t kMaxCompositeDepth = 63;

// One decode's place in its array and what is left of its item budget.
struct OpArrayReader {
  JSContext* ctx = nullptr;
  JSValueConst array = JS_UNDEFINED;
  uint32_t index = 0;
  uint32_t budget = kAnimationItemBudget;
};

// The element reads; each takes the next element.
dom::JsResult<int32_t> read_int(OpArrayReader& reader);
dom::JsResult<std::string> read_string(OpArrayReader& reader);
dom::JsResult<std::vector<float>> read_number_array(OpArrayReader& reader);
dom::JsResult<handles::Value> read_value(OpArrayReader& reader);
dom::JsResult<qel_core::animation::Operand> read_operand(OpArrayReader& reader);

qel_core::animation::Operator parse_operator(std::string_view name);

dom::JsResult<qel_core::animation::AnimationDescription> read_animation_spec(OpArrayReader& reader,
                                                                            JSValueConst description, uint32_t depth);
dom::JsResult<std::vector<qel_core::animation::AnimationDescription>> read_children(OpArrayReader& reader,
                                                                                   JSValueConst description,
                                                                                   uint32_t depth);

// The operation of one op array given as its elements.
dom::JsResult<qel_core::messages::AnimationOp> decode_animation_op(JSContext* ctx, std::span<const JSValueConst> values);

}  // namespace qel_js::protocol
