// The transform properties' entry in the declaration table; the readers are
// the transform module's.
#include "qel_core/style/readers.h"
#include "qel_core/style/transform_values.h"

namespace qel_core::style {

// The property selects the text reader and the step that a bare number stands for: 5 is a 5-degree
// RotateZ for Rotate, but a factor for Scale.
DeclaredValue read_transform_list_property(PropertyId id, const StyleInput& in) {
  using transform::StepKind;
  std::optional<transform::TransformList> steps;
  switch (id) {
    case PropertyId::Translate:
      steps = transform::read_transform_property(in, transform::read_translate, StepKind::TranslateX);
      break;
    case PropertyId::Rotate:
      steps = transform::read_transform_property(in, transform::read_rotate, StepKind::RotateZ);
      break;
    case PropertyId::Scale:
      steps = transform::read_transform_property(in, transform::read_scale, StepKind::Scale);
      break;
    default:
      // Without a number kind, a bare number is refused.
      steps = transform::read_transform_property(in, transform::read_transform_functions, std::nullopt);
      break;
  }
  // An empty list is still a value, as for "none"; only an absent one is invalid.
  if (!steps) return invalid();
  return {ValueKind::TransformList, TransformListValue{std::move(*steps)}};
}

}  // namespace qel_core::style
