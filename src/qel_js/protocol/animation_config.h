// Reading the script's animation configurations into native records: drive
// configurations (`timing`, `spring`, `decay`), easing descriptions within
// an item budget, and the output ranges and extrapolation names of
// interpolations.
//
// The strict readers (drives, interpolation outputs) throw at the first
// wrong value: a TypeError with a fixed message, or with the conversion
// text "Error converting from js '{found}' into type '{wanted}'" for a key
// of the wrong type. The easing readers are lenient: what they do not
// recognise is no easing. Every array read is charged against the item
// budget of the conversion that runs (1,048,576 items); a lenient read
// records a failed charge in its error slot, finishes quickly with what it
// has, and the guarded wrapper rethrows that error.
//
// Engine thread only, inside a script call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qel_core/animation/drive.h"
#include "qel_core/animation/easing.h"
#include "qel_core/animation/reach.h"
#include "qel_core/messages/op_record.h"
#include "qel_js/context/handles.h"
#include "qel_js/dom/dom.h"
#include "qel_js/ui/image_sources.h"
#include "quickjs.h"

namespace qel_js::protocol {

inline constexpr uint32_t kAnimationItemBudget = 1'048'576;
// Texts that carry script input are cut to this many bytes.
inline constexpr size_t kMessageCut = 255;

inline constexpr const char* kConfigNotObject = "animation config must be an object";
inline constexpr const char* kUnknownAnimationType = "unknown animation type `{}`";
inline constexpr const char* kDecayClampShape = "decay: `clamp` must be [min, max]";
inline constexpr const char* kOutputNotArray = "interpolate: outputRange must be an array";
inline constexpr const char* kInvalidAngle = "interpolate: invalid angle {}";
inline constexpr const char* kInvalidColour = "interpolate: invalid color in outputRange";

// --- Errors ----------------------------------------------------------------------

// Throws a TypeError with `text`; a text holding a NUL byte is thrown with
// an empty message. Answers the marker that an exception is pending.
dom::Pending throw_type_error(JSContext* ctx, std::string_view text);
// The text cut to at most kMessageCut bytes, at a UTF-8 character boundary.
std::string cut_message(std::string text);
// Throws the conversion TypeError for `found`, which is not a `wanted`.
dom::Pending throw_conversion(JSContext* ctx, JSValueConst found, std::string_view wanted);

// --- Values ----------------------------------------------------------------------

// An array, a function, a promise, an error, a proxy or a plain object.
inline bool is_object_like(JSValueConst value) { return JS_IsObject(value); }

// The node id of an animated node: an object-like value whose `__av` is a
// number from 0 to 4,294,967,295 (cut toward zero). Anything else, and a
// read of `__av` that throws (its error dropped), is no animated node.
std::optional<uint32_t> animated_node_id(JSContext* ctx, JSValueConst value);

// A number read as a node id: clamped to 0..4,294,967,295, cut toward zero,
// NaN 0.
uint32_t node_id_of_number(double value);

// A key that may be absent: undefined and null count as not given; a number
// is taken as f32; any other type fails the conversion.
dom::JsResult<std::optional<float>> optional_number(JSContext* ctx, JSValueConst object, const char* key);
// The same for a boolean.
dom::JsResult<std::optional<bool>> optional_bool(JSContext* ctx, JSValueConst object, const char* key);
// A property for the lenient readers: undefined when the read throws (its
// error dropped).
handles::Value lenient_property(JSContext* ctx, JSValueConst object, const char* key);
// A key that must be a string (else the conversion fails).
dom::JsResult<std::string> required_string(JSContext* ctx, JSValueConst object, const char* key);

// --- Budget ------------------------------------------------------------------------

// Charges the array's length against the slot's budget, or answers 0: at
// once when the slot already holds an error, and after recording the error
// when the charge (or the length read) fails.
uint32_t charge_or_record(JSContext* ctx, JSValueConst array, image_sources::ErrorSlot& slot);
// Throws the error the slot holds, if any; answers whether it did.
bool rethrow_recorded(JSContext* ctx, image_sources::ErrorSlot& slot);

// --- Easings and drives --------------------------------------------------------------

// An easing description (a name, a cubic-Bezier array, {steps, position},
// {curve, param, mode}), or none. Never throws; the Bezier array is charged
// through the slot.
std::optional<qel_core::animation::Easing> read_easing(JSContext* ctx, JSValueConst description,
                                                       image_sources::ErrorSlot& slot);
// The same within `budget`, rethrowing a budget error.
dom::JsResult<std::optional<qel_core::animation::Easing>> read_easing_guarded(JSContext* ctx, JSValueConst description,
                                                                              uint32_t& budget);

// A `timing`, `spring` or `decay` configuration object.
dom::JsResult<qel_core::animation::DriveConfig> read_drive_config(JSContext* ctx, JSValueConst config,
                                                                  uint32_t& budget);

// --- Interpolations ------------------------------------------------------------------

// "extend" 0, "identity" 2, any other string clamp (1).
qel_core::animation::Extrapolate parse_extrapolate(std::string_view name);

// The output range: numbers, angles ("90deg", "3.14159rad", in degrees) or
// colours, as element 0 decides.
dom::JsResult<std::variant<qel_core::messages::InterpolateOperands::Numbers,
                           qel_core::messages::InterpolateOperands::Colours>>
read_interpolation_output(JSContext* ctx, JSValueConst value, uint32_t& budget);

}  // namespace qel_js::protocol
