/*
 * Applies entries of several kinds to a default style and checks the transform arrays, the packed
 * reference words and the opacity they leave behind.
 */
#include "qel_core/style/style_value.h"

#include <gtest/gtest.h>

namespace qel_core::style {
namespace {

TEST(ApplyEntry, TransformStepsAppendToTheTransformRun) {
  ComputedStyle s = make_computed_style();
  style::TransformList two(2);
  ASSERT_EQ(apply_entry(s, TransformListEntry{0, two}), ApplyResult::Applied);  // translate
  ASSERT_EQ(apply_entry(s, TransformStepEntry{uint8_t(style::StepKind::TranslateY), 3.0f, 42u}), ApplyResult::Applied);
  // The list filled the translate run with two steps, so the single step lands in slot 2 and
  // counts towards the last run.
  EXPECT_EQ(s.transform_runs, (std::array<uint8_t, 4>{2, 0, 0, 1}));
  EXPECT_EQ(s.transform_steps[2].value, 3.0f);
  ASSERT_EQ(s.transform_refs.size(), 1u);
  EXPECT_EQ(s.transform_refs[0], uint64_t(4) | (uint64_t(2) << 8) | (uint64_t(42) << 32));
  // Three steps are already stored, so thirteen more reach the limit of 16. The next one must be
  // refused and leave the count alone.
  for (int i = 0; i < 13; ++i) {
    ASSERT_EQ(apply_entry(s, TransformStepEntry{0, 1.0f, std::nullopt}), ApplyResult::Applied);
  }
  EXPECT_EQ(apply_entry(s, TransformStepEntry{0, 1.0f, std::nullopt}), ApplyResult::NotAccepted);
  EXPECT_EQ(s.transform_step_count(), 16u);
}

TEST(ApplyEntry, RefsAndBookkeepingEntries) {
  ComputedStyle s = make_computed_style();
  ASSERT_EQ(apply_entry(s, TransformRefEntry{0xABCD, 0x0105}), ApplyResult::Applied);
  ASSERT_EQ(s.transform_refs.size(), 1u);
  // The word keeps the low 32 bits and the value takes the high 32, whatever the order of the
  // struct's fields.
  EXPECT_EQ(s.transform_refs[0], (uint64_t(0xABCD) << 32) | 0x0105);
  ComputedStyle before = s;
  EXPECT_EQ(apply_entry(s, ColorDependencyEntry{PropertyId::BorderColor}), ApplyResult::Applied);
  EXPECT_EQ(apply_entry(s, ImpliedDeclarationEntry{PropertyId::Opacity,
                                                   DeclaredValue(ValueKind::PlainNumber, Number{0})}),
            ApplyResult::Applied);
  // The implied entry carries opacity 0, yet applying it reports success and changes nothing. A
  // declaration of the same property does write.
  EXPECT_EQ(s.opacity, before.opacity);
  EXPECT_EQ(apply_entry(s, DeclarationEntry{PropertyId::Opacity,
                                            DeclaredValue(ValueKind::PlainNumber, Number{0.25f})}),
            ApplyResult::Applied);
  EXPECT_EQ(s.opacity, 0.25f);
}

}  // namespace
}  // namespace qel_core::style
