// What a paint record carries for the UI side: the layout axis for its
// wheel, and the looping motion preset the element's animation names.
#include "qel_core/tree/paint_records.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "qel_core/style/computed_style.h"
#include "qel_core/style/parse_value.h"

namespace qel_core::tree {
namespace {

using P = style::PropertyId;

// Each case starts from a fresh style, applies its declarations in order and compares the axis
// that fill_paint_record leaves in a new record. The block case also sets a row direction, which
// must not show in the result, and display none expects a default-made axis.
TEST(PaintRecordLayoutAxis, FollowsTheFlexDirectionOrTheGridFlow) {
  struct Case {
    std::vector<std::pair<P, const char*>> declarations;
    records::LayoutAxis axis;
  };
  const Case cases[] = {
      {{}, {.tag = 0, .a = 2}},  // the default: a flex column
      {{{P::FlexDirection, "row"}}, {.tag = 0, .a = 0}},
      {{{P::FlexDirection, "row-reverse"}}, {.tag = 0, .a = 1}},
      {{{P::FlexDirection, "column-reverse"}}, {.tag = 0, .a = 3}},
      {{{P::Display, "grid"}}, {.tag = 0, .b = 0}},
      {{{P::Display, "grid"}, {P::GridAutoFlow, "column"}}, {.tag = 0, .b = 2}},
      {{{P::Display, "grid"}, {P::GridAutoFlow, "row dense"}}, {.tag = 0, .b = 1}},
      {{{P::Display, "block"}, {P::FlexDirection, "row"}}, {.tag = 0}},
      {{{P::Display, "none"}}, {}},
  };
  for (const Case& c : cases) {
    style::ComputedStyle s = style::make_computed_style();
    for (const auto& [property, text] : c.declarations) {
      ASSERT_EQ(style::apply_declaration(s, property, style::parse_value(property, style::StyleInput::str(text))),
                style::ApplyResult::Applied)
          << text;
    }
    // The record is made anew for each case, so a field the fill leaves alone shows its default
    // and not the value of the case before.
    records::NodePaint paint;
    fill_paint_record(paint, s);
    // The label is the text of the last declaration. The default case has none, and calling back()
    // on its empty vector would be undefined.
    EXPECT_EQ(paint.layout_axis, c.axis) << (c.declarations.empty() ? "default" : c.declarations.back().second);
  }
}

TEST(PaintRecordMotion, CarriesThePresetTheAnimationNamesWithItsTiming) {
  struct Case {
    const char* what;
    std::vector<std::pair<P, style::StyleInput>> declarations;
    std::optional<records::MotionPreset> motion;
  };
  using In = style::StyleInput;
  // The bounce case names its animation last, so the timing declared before the name must survive.
  // The last case names pulse and then none, and the later declaration must win. Spin is kind 0,
  // so a zero kind cannot stand for no motion; an empty optional does.
  const Case cases[] = {
      {"no animation", {}, std::nullopt},
      {"spin", {{P::AnimationName, In::str("spin")}}, records::MotionPreset{.kind = 0}},
      {"three slow bounces after a wait",
       {{P::AnimationDuration, In::num(250)},
        {P::AnimationDelay, In::num(40)},
        {P::AnimationIterationCount, In::num(3)},
        {P::AnimationName, In::str("bounce")}},
       records::MotionPreset{.kind = 3, .duration_ms = 250, .delay_ms = 40, .repeat = 3}},
      {"a named preset taken away",
       {{P::AnimationName, In::str("pulse")}, {P::AnimationName, In::str("none")}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    style::ComputedStyle s = style::make_computed_style();
    for (const auto& [property, input] : c.declarations) {
      ASSERT_EQ(style::apply_declaration(s, property, style::parse_value(property, input)),
                style::ApplyResult::Applied)
          << c.what;
    }
    records::NodePaint paint;
    fill_paint_record(paint, s);
    EXPECT_EQ(paint.motion, c.motion) << c.what;
  }
}

}  // namespace
}  // namespace qel_core::tree
