// CamelCase style objects: one key and value of an inline style object into
// a declaration, applied to the node's computed style and recorded in the
// object's entry list, so that the list can be replayed and a longhand wins
// over its shorthand whatever the order of the keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qel_core/style/style_value.h"

namespace qel_core::style {

enum class StyleObjectOutcome : uint8_t { Unsupported = 0, Invalid = 1, Handled = 2 };

// The messages with which callers report outcomes 0 and 1 (the key; the key
// and the value's debug form).
inline constexpr std::string_view kUnsupportedStyleProperty = "unsupported style property `{}`";
inline constexpr std::string_view kInvalidStyleValue = "invalid value for style `{}`: {}";

StyleObjectOutcome apply_object_property(StyleEntries& entries, ComputedStyle& style,
                                         std::string_view key, const StyleInput& value);

// Adds ColorDependency{property} unless an equal entry is in the list, after
// the leading run of ColorDependency entries of smaller properties.
void insert_color_dependency(StyleEntries& entries, PropertyId property);

// The value as the script wrote it, for messages: null, 1, 0.5, "a\"b".
std::string debug_form(const StyleInput& value);

}  // namespace qel_core::style
