// The transform properties' entry in the declaration table; the readers are
// the transform module's.
#include "qel_core/style/readers.h"
#include "qel_core/style/transform_values.h"

namespace qel_core::style {

DeclaredValue read_transform_list_property(PropertyId id, const StyleInput& in) {
  using style::StepKind;
  std::optional<style::TransformList> steps;
  switch (id) {
    case PropertyId::Translate:
      steps = style::read_transform_property(in, style::read_translate, StepKind::TranslateX);
      break;
    case PropertyId::Rotate:
      steps = style::read_transform_property(in, style::read_rotate, StepKind::RotateZ);
      break;
    case PropertyId::Scale:
      steps = style::read_transform_property(in, style::read_scale, StepKind::Scale);
      break;
    default:
      steps = style::read_transform_property(in, style::read_transform_functions, std::nullopt);
      break;
  }
  if (!steps) return invalid();
  return {ValueKind::TransformList, TransformListValue{std::move(*steps)}};
}

}  // namespace qel_core::style
