// Packing a shader's `uniforms` prop into its uniform block.
//
// Each named value is written into the member of the shader's
// `struct Uniforms` with that name, at the member's word (byte offset ÷ 4),
// in the member's type; animated values are not written but bound to their
// word, for the paint side to write each frame. A value that cannot be
// written gives one message and leaves its words zero (or, for an array,
// the items written before the refused one); the other uniforms are still
// written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/messages/prop_value.h"
#include "qel_core/paint/uniform_block.h"

namespace qel_core::commands {

inline constexpr std::string_view kNoUniformsStruct = "uniform `{}`: the shader declares no `struct Uniforms`";
inline constexpr std::string_view kNoSuchMember = "uniform `{}`: `struct Uniforms` has no such member";
inline constexpr std::string_view kWrongUniformShape = "uniform `{}` is a `{}`: it takes {}";

// The uniform block of `uniforms` for a shader of `layout` (none: a shader
// without `struct Uniforms`); one message per refused uniform is appended.
paint::UniformBlock pack_uniforms(const paint::SharedShaderLayout& layout, const messages::UniformList& uniforms,
                                  std::vector<std::string>& messages);

// Writes one value into `block` as a member of `kind` (`count` items for an
// array) at word `word`. None when written, else the phrase that says what
// the member takes. Words at or past the block's end are skipped.
std::optional<std::string_view> write_uniform(paint::UniformBlock& block, paint::UniformKind kind, std::uint32_t count,
                                              std::uint32_t word, const messages::UniformValue& value);

// The type of a member as the shader writes it ("vec3f", "array<vec4f, 4>").
std::string uniform_type_name(paint::UniformKind kind, std::uint32_t count);

}  // namespace qel_core::commands
