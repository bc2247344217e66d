// Shader transition and uniform values: one uniform value (a number, a
// colour, an animated value or a list of them, nested at most two levels),
// the uniform map of a shader element, the transition `progress` and
// `value`, the `fallback` mode and the `transitionShader` object.
//
// None of them fails: entries that are not valid are skipped (uniform maps
// warn kBadUniform for them). An array length read that throws goes to the
// error slot and counts as 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/messages/prop.h"
#include "qel_core/messages/prop_value.h"
#include "qel_js/ui/image_sources.h"
#include "quickjs.h"

namespace qel_js::protocol {

using qel_core::prop_value::TransitionShader;
using qel_core::prop_value::UniformList;
using qel_core::prop_value::UniformValue;

inline constexpr const char* kBadUniform = "uniform `{}`: a number, a color, an animated value or a list of them";
inline constexpr uint32_t kMaxUniformDepth = 2;

std::optional<UniformValue> decode_uniform_value(JSContext* ctx, JSValueConst value, uint32_t depth,
                                                 image_sources::ErrorSlot& slot);
// The object's own enumerable string-keyed entries in property order; none
// when the value is not an object.
std::optional<UniformList> decode_uniforms(JSContext* ctx, JSValueConst value, std::vector<std::string>& warnings,
                                           image_sources::ErrorSlot& slot);

// A number (double) or an animated value's AnimatedRef; none otherwise.
qel_core::element::prop::PropPayload decode_progress(JSContext* ctx, JSValueConst value);
// A boolean, a number (negative zero as zero, every NaN as the one quiet
// NaN) or a shared string; none otherwise.
qel_core::element::prop::PropPayload decode_value(JSContext* ctx, JSValueConst value);
// "fade" 0, "none" 1, anything else 2.
uint8_t decode_fallback(JSContext* ctx, JSValueConst value);
// None without a source text.
std::optional<TransitionShader> decode_transition_shader(JSContext* ctx, JSValueConst value,
                                                         std::vector<std::string>& warnings,
                                                         image_sources::ErrorSlot& slot);

}  // namespace qel_js::protocol
