// Transform values: the four properties translate, rotate, scale and
// transform all yield one ordered list of one-axis steps with one number
// each, so that the code that applies, animates and builds matrices from
// transforms never sees composite functions
// (https://www.w3.org/TR/css-transforms-1/, https://www.w3.org/TR/css-transforms-2/).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qel_core::style {
struct StyleInput;
}

namespace qel_core::transform {

enum class StepKind : uint8_t {
  TranslateX = 0,         // pixels
  TranslateY = 1,         // pixels
  Scale = 2,              // both axes
  ScaleX = 3,
  ScaleY = 4,
  RotateZ = 5,            // degrees
  RotateX = 6,            // degrees
  RotateY = 7,            // degrees
  SkewX = 8,              // degrees
  SkewY = 9,              // degrees
  Perspective = 10,       // pixels
  TranslateXFraction = 11,  // of the element's width
  TranslateYFraction = 12,  // of the element's height
};

struct TransformStep {
  float value = 0.0f;
  StepKind kind = StepKind::TranslateX;
  // Left absent by the readers; other producers of steps use it.
  std::optional<uint32_t> handle;
  friend bool operator==(const TransformStep&, const TransformStep&) = default;
};

using TransformList = std::vector<TransformStep>;

// A text reader: appends its steps, or returns false (the list is then to be
// dropped).
using StepReader = bool (*)(std::string_view text, TransformList& out);

bool read_translate(std::string_view text, TransformList& out);
bool read_rotate(std::string_view text, TransformList& out);
bool read_scale(std::string_view text, TransformList& out);
bool read_transform_functions(std::string_view text, TransformList& out);

// The common driver: Null gives the empty list, a Number one step of
// number_kind (none: refused), a Str the reader's steps.
std::optional<TransformList> read_transform_property(const style::StyleInput& input,
                                                     StepReader reader,
                                                     std::optional<StepKind> number_kind);

}  // namespace qel_core::transform
