/*
 * Writes one StyleValue into a computed style by visiting the variant with Applier, which has an
 * overload for each alternative. Declarations and transform lists go through apply_declaration,
 * while single steps and references are appended straight to the transform storage.
 */
#include "qel_core/style/style_value.h"

namespace qel_core::style {
namespace {

constexpr uint64_t kStepEntryWord = 4;

struct Applier {
  ComputedStyle& s;

  ApplyResult operator()(const DeclarationEntry& e) const {
    return apply_declaration(s, e.property, e.value);
  }
  ApplyResult operator()(const TransformListEntry& e) const {
    // Checked before the lookup, because the property byte indexes a table of four.
    if (e.property > 3) return ApplyResult::NotAccepted;
    static constexpr PropertyId kRuns[4] = {PropertyId::Translate, PropertyId::Rotate,
                                            PropertyId::Scale, PropertyId::Transform};
    return apply_declaration(s, kRuns[e.property],
                             DeclaredValue(ValueKind::TransformList, TransformListValue{e.steps}));
  }
  ApplyResult operator()(const TransformStepEntry& e) const {
    // Read before the run grows, so the same number is the free slot and the step index stored in
    // the reference below.
    size_t count = s.transform_step_count();
    if (count >= ComputedStyle::kMaxTransformSteps) return ApplyResult::NotAccepted;
    // The transform run is the last, so its end is the end of all steps.
    s.transform_steps[count] = style::TransformStep{e.value, style::StepKind(e.kind), e.handle};
    s.transform_runs[3] = uint8_t(s.transform_runs[3] + 1);
    if (e.handle) {
      // Handle 42 on step 2 gives a low half of 0x0204 (tag 4, index 2) and a high half of 42.
      s.transform_refs.push_back(kStepEntryWord | (uint64_t(count) << 8) | (uint64_t(*e.handle) << 32));
    }
    return ApplyResult::Applied;
  }
  ApplyResult operator()(const TransformRefEntry& e) const {
    s.transform_refs.push_back(uint64_t(e.word) | (uint64_t(e.value) << 32));
    return ApplyResult::Applied;
  }
  ApplyResult operator()(const ImpliedDeclarationEntry&) const { return ApplyResult::Applied; }
  ApplyResult operator()(const ColorDependencyEntry&) const { return ApplyResult::Applied; }
};

}  // namespace

ApplyResult apply_entry(ComputedStyle& style, const StyleValue& entry) {
  return std::visit(Applier{style}, entry);
}

}  // namespace qel_core::style
