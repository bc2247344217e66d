// StyleValue: one item of the entry lists that style objects, element
// builders and utility classes keep, and apply_entry, which writes one into
// a computed style.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "qel_core/style/computed_style.h"
#include "qel_core/style/declared_value.h"

namespace qel_core::style {

enum class StyleValueKind : uint8_t {
  Declaration = 0,
  TransformList = 1,
  TransformStep = 2,
  TransformRef = 3,
  ImpliedDeclaration = 4,
  ColorDependency = 5,
};

struct DeclarationEntry {
  PropertyId property = PropertyId::Display;
  DeclaredValue value;
};

// A value that another declaration implies; yields to any Declaration of
// the same property.
struct ImpliedDeclarationEntry {
  PropertyId property = PropertyId::Display;
  DeclaredValue value;
};

struct TransformListEntry {
  uint8_t property = 3;  // 0 translate, 1 rotate, 2 scale, 3 transform
  style::TransformList steps;
};

struct TransformStepEntry {
  uint8_t kind = 0;
  float value = 0.0f;
  std::optional<uint32_t> handle;
};

// A reference word (tag byte, step index byte, 16-bit field) and its value.
struct TransformRefEntry {
  uint32_t value = 0;
  uint32_t word = 0;
};

struct ColorDependencyEntry {
  PropertyId property = PropertyId::Display;
};

// Alternatives in the order of StyleValueKind.
using StyleValue = std::variant<DeclarationEntry, TransformListEntry, TransformStepEntry,
                                TransformRefEntry, ImpliedDeclarationEntry, ColorDependencyEntry>;

inline StyleValueKind kind_of(const StyleValue& v) { return StyleValueKind(v.index()); }

using StyleEntries = std::vector<StyleValue>;

ApplyResult apply_entry(ComputedStyle& style, const StyleValue& entry);

}  // namespace qel_core::style
