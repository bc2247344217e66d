/*
 * Drives apply_declaration against a record of defaults and reads the fields back. Style text and
 * plain numbers go through parse_value first, so those tests cover the parser and the writer
 * together; where a test needs an exact kind or payload, it builds a DeclaredValue by hand and
 * skips the parser. Many cases apply several declarations in a row, because the result depends on
 * what earlier ones left behind: kept widths, pending animation values, mask bits, shared blocks.
 */
#include "qel_core/style/computed_style.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "qel_core/style/parse_value.h"

namespace qel_core::style {
namespace {

using P = PropertyId;
using R = ApplyResult;

// The text and number overloads below wrap their input and end up here. The returned result is
// that of apply_declaration.
R apply(ComputedStyle& s, P p, StyleInput in) { return apply_declaration(s, p, parse_value(p, in)); }
R apply(ComputedStyle& s, P p, std::string_view text) { return apply(s, p, StyleInput::str(text)); }
R apply(ComputedStyle& s, P p, float n) { return apply(s, p, StyleInput::num(n)); }

class ComputedStyleTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so every test starts from untouched defaults.
  ComputedStyle s = make_computed_style();
};

TEST_F(ComputedStyleTest, DefaultsAreTheSystemsOwn) {
  // Sets flex and column explicitly, so the defaults can be compared without writing the stored
  // byte values into the test.
  ComputedStyle flex = make_computed_style();
  ASSERT_EQ(apply(flex, P::Display, "flex"), R::Applied);
  ASSERT_EQ(apply(flex, P::FlexDirection, "column"), R::Applied);
  EXPECT_EQ(s.display, flex.display);
  EXPECT_EQ(s.flex_direction, flex.flex_direction);
  EXPECT_EQ(s.position, PositionKind::Relative);
  EXPECT_EQ(s.opacity, 1.0f);
  EXPECT_EQ(s.z_index, 0);
  EXPECT_EQ(s.background_color, 0u);
  EXPECT_EQ(s.outline_color, 0x000000FFu);
  EXPECT_FALSE(s.border_style_none);
  EXPECT_FALSE(s.transition);
  EXPECT_FALSE(s.animation);
  EXPECT_FALSE(s.paint);
  EXPECT_EQ(s.transform_step_count(), 0u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s.margin_env_insets[size_t(i)], kNoEnvInset);
    EXPECT_EQ(s.padding_env_insets[size_t(i)], kNoEnvInset);
  }
}

TEST_F(ComputedStyleTest, CurrentColorBitsOfBorderColours) {
  // Four different colours, so the check below can tell that currentcolor sets mask bits and
  // leaves the stored colours as they were.
  s.border_colors = {1, 2, 3, 4};
  ASSERT_EQ(apply(s, P::BorderColor, "currentcolor"), R::Applied);
  EXPECT_EQ(s.current_color_mask, 0b1111);
  EXPECT_EQ(s.border_colors, (std::array<uint32_t, 4>{1, 2, 3, 4}));
  // A concrete colour for one side clears that side's bit alone: 0b1111 becomes 0b1110, with bit 0
  // standing for top.
  ASSERT_EQ(apply(s, P::BorderTopColor, "red"), R::Applied);
  EXPECT_EQ(s.current_color_mask, 0b1110);
  EXPECT_EQ(s.border_colors[0], 0xFF0000FFu);
}

// The bit is cleared even though the value is then refused, so NotAccepted does not promise an
// unchanged record. Background colour owns bit 7.
TEST_F(ComputedStyleTest, WrongKindAfterCurrentColorLeavesTheBitCleared) {
  ASSERT_EQ(apply(s, P::BackgroundColor, "currentcolor"), R::Applied);
  EXPECT_EQ(s.current_color_mask, 1u << 7);
  DeclaredValue number(ValueKind::PlainNumber, Number{3.0f});
  EXPECT_EQ(apply_declaration(s, P::BackgroundColor, number), R::NotAccepted);
  EXPECT_EQ(s.current_color_mask, 0u);
}

TEST_F(ComputedStyleTest, CurrentColorForColorAndOthers) {
  ASSERT_EQ(apply(s, P::Color, "red"), R::Applied);
  EXPECT_EQ(s.color.present, 1u);
  DeclaredValue cc(ValueKind::CurrentColor, Empty{});
  // For the color property itself, current colour is accepted and makes the stored value absent.
  // Width and the placeholder colour refuse the same value.
  EXPECT_EQ(apply_declaration(s, P::Color, cc), R::Applied);
  EXPECT_EQ(s.color.present, 0u);
  EXPECT_EQ(apply_declaration(s, P::Width, cc), R::NotAccepted);
  EXPECT_EQ(apply_declaration(s, P::PlaceholderColor, cc), R::NotAccepted);
}

TEST_F(ComputedStyleTest, BorderWidthsSurviveNoneStyle) {
  ASSERT_EQ(apply(s, P::BorderStyle, "none"), R::Applied);
  // While the style is none, a declared width goes to border_widths_specified, and the used width
  // and the layout border stay 0.
  ASSERT_EQ(apply(s, P::BorderTopWidth, 2.0f), R::Applied);
  EXPECT_EQ(s.border_widths_specified[0], 2.0f);
  EXPECT_EQ(s.border_widths[0], 0.0f);
  EXPECT_EQ(s.border.top, LengthPercentage::length(0));
  uint8_t none_style = s.border_style;
  ASSERT_EQ(apply(s, P::BorderStyle, "none"), R::Applied);
  EXPECT_EQ(s.border_style, none_style);
  EXPECT_TRUE(s.border_style_none);
  // Leaving none brings the used width back from the specified one: top returns to 2 without being
  // declared again, and left stays 0 because it never had a width.
  ASSERT_EQ(apply(s, P::BorderStyle, "dashed"), R::Applied);
  EXPECT_EQ(s.border_widths[0], 2.0f);
  EXPECT_EQ(s.border.top, LengthPercentage::length(2));
  EXPECT_EQ(s.border.left, LengthPercentage::length(0));
}

// Same rule as for borders: the declared 3 is kept aside, the used width is 0 under none, and a
// later solid restores 3.
TEST_F(ComputedStyleTest, OutlineWidthFollowsStyle) {
  ASSERT_EQ(apply(s, P::OutlineStyle, "none"), R::Applied);
  ASSERT_EQ(apply(s, P::OutlineWidth, 3.0f), R::Applied);
  EXPECT_EQ(s.outline_width_specified, 3.0f);
  EXPECT_EQ(s.outline_width, 0.0f);
  ASSERT_EQ(apply(s, P::OutlineStyle, "solid"), R::Applied);
  EXPECT_EQ(s.outline_width, 3.0f);
}

TEST_F(ComputedStyleTest, TransitionRecordComesIntoBeing) {
  // The first transition declaration creates the record; fields it doesn't mention take the
  // defaults of TransitionRecord.
  ASSERT_EQ(apply(s, P::TransitionDuration, 200.0f), R::Applied);
  ASSERT_TRUE(s.transition);
  EXPECT_EQ(s.transition->duration, 200.0f);
  EXPECT_EQ(s.transition->delay, 0.0f);
  EXPECT_EQ(s.transition->curve, (CubicBezierValue{0.25f, 0.1f, 0.25f, 1.0f}));
  EXPECT_EQ(s.transition->property, 0xFF);
  EXPECT_EQ(s.transition->timing_kind, 2);
  // A spring changes timing_kind but leaves the old curve in place, so curve has meaning only
  // while timing_kind is 2.
  ASSERT_EQ(apply(s, P::TransitionTimingFunction, "spring(100, 10)"), R::Applied);
  EXPECT_NE(s.transition->timing_kind, 2);
  EXPECT_EQ(s.transition->curve, (CubicBezierValue{0.25f, 0.1f, 0.25f, 1.0f}));
}

TEST_F(ComputedStyleTest, AnimationPendingAndLive) {
  // Without a name there is no animation record; the duration waits in pending_duration until a
  // name creates the record from the pending values.
  ASSERT_EQ(apply(s, P::AnimationDuration, 500.0f), R::Applied);
  EXPECT_FALSE(s.animation);
  ASSERT_EQ(apply(s, P::AnimationName, "spin"), R::Applied);
  ASSERT_TRUE(s.animation);
  EXPECT_EQ(s.animation->duration, 500.0f);
  EXPECT_EQ(s.animation->delay, 0.0f);
  EXPECT_EQ(s.animation->timing, (CubicBezierValue{0, 0, 1, 1}));
  EXPECT_EQ(s.animation->iteration_count.present, 0);
  // Once the record exists, a write reaches both it and the pending copy. That is why the name
  // none can drop the record below and still leave 500 and 100 pending.
  ASSERT_EQ(apply(s, P::AnimationDelay, 100.0f), R::Applied);
  EXPECT_EQ(s.animation->delay, 100.0f);
  EXPECT_EQ(s.pending_delay, 100.0f);
  ASSERT_EQ(apply(s, P::AnimationName, "none"), R::Applied);
  EXPECT_FALSE(s.animation);
  EXPECT_EQ(s.pending_duration, 500.0f);
  EXPECT_EQ(s.pending_delay, 100.0f);
}

TEST_F(ComputedStyleTest, EnvLengthMarginsAndBack) {
  DeclaredValue env(ValueKind::EnvLength, EnvLengthValue{16.0f, 1});
  s.margin.top = LengthPercentageAuto::length(5);
  ASSERT_EQ(apply_declaration(s, P::MarginHorizontal, env), R::Applied);
  EXPECT_EQ(s.margin.left, LengthPercentageAuto::length(16));
  EXPECT_EQ(s.margin.right, LengthPercentageAuto::length(16));
  // The inset array runs top, right, bottom, left, unlike Rect, which starts with left. A
  // horizontal margin therefore marks slots 1 and 3.
  EXPECT_EQ(s.margin_env_insets, (std::array<uint8_t, 4>{kNoEnvInset, 1, kNoEnvInset, 1}));
  EXPECT_EQ(s.margin.top, LengthPercentageAuto::length(5));
  // A plain length unties only its own side from the inset; the right side keeps index 1.
  ASSERT_EQ(apply(s, P::MarginLeft, 8.0f), R::Applied);
  EXPECT_EQ(s.margin_env_insets[3], kNoEnvInset);
  EXPECT_EQ(s.margin_env_insets[1], 1);
}

TEST_F(ComputedStyleTest, ZIndexAndOpacityLimits) {
  struct Case { float in; int32_t z; };
  // Fractions are cut toward zero, values out of range stop at the int32 limits and NaN gives 0. A
  // bare cast would be undefined behaviour for the last three inputs.
  for (Case c : {Case{3.9f, 3}, Case{-3.9f, -3}, Case{1e10f, 2147483647}, Case{NAN, 0},
                 Case{-1e10f, INT32_MIN}}) {
    ASSERT_EQ(apply_declaration(s, P::ZIndex, DeclaredValue(ValueKind::PlainNumber, Number{c.in})),
              R::Applied);
    EXPECT_EQ(s.z_index, c.z) << c.in;
  }
  ASSERT_EQ(apply(s, P::Opacity, 1.5f), R::Applied);
  EXPECT_EQ(s.opacity, 1.0f);
  ASSERT_EQ(apply(s, P::Opacity, -0.5f), R::Applied);
  EXPECT_EQ(s.opacity, 0.0f);
}

// Each step's value is its own index, so a test can tell which step ended up in which slot.
style::TransformList steps(size_t n, std::optional<uint32_t> handle = {}) {
  style::TransformList l(n);
  for (size_t i = 0; i < n; ++i) {
    l[i].value = float(i);
    l[i].handle = handle;
  }
  return l;
}

TEST_F(ComputedStyleTest, TransformRunsAndLimit) {
  DeclaredValue ten(ValueKind::TransformList, TransformListValue{steps(10, 7u)});
  DeclaredValue seven(ValueKind::TransformList, TransformListValue{steps(7)});
  ASSERT_EQ(apply_declaration(s, P::Transform, ten), R::Applied);
  // 10 + 7 is 17, one more than the 16 slots, so the whole list is refused and the runs stay as
  // they were.
  EXPECT_EQ(apply_declaration(s, P::Translate, seven), R::NotAccepted);
  EXPECT_EQ(s.transform_runs, (std::array<uint8_t, 4>{0, 0, 0, 10}));
  ASSERT_EQ(s.transform_refs.size(), 10u);
  DeclaredValue two(ValueKind::TransformList, TransformListValue{steps(2)});
  ASSERT_EQ(apply_declaration(s, P::Translate, two), R::Applied);
  EXPECT_EQ(s.transform_step_count(), 12u);
  // The transform run moved up by two: its first step sits at index 2.
  EXPECT_EQ(s.transform_refs[0], uint64_t(4) | (uint64_t(2) << 8) | (uint64_t(7) << 32));
  // Slot 2 held value 2 before the move; 0 shows that the run's first step is now there. The
  // reference checked above follows it, with the slot from bit 8 and the handle from bit 32.
  EXPECT_EQ(s.transform_steps[2].value, 0.0f);
  DeclaredValue empty(ValueKind::TransformList, TransformListValue{});
  // An empty list removes the run along with its references; the two translate steps remain.
  ASSERT_EQ(apply_declaration(s, P::Transform, empty), R::Applied);
  EXPECT_TRUE(s.transform_refs.empty());
  EXPECT_EQ(s.transform_step_count(), 2u);
}

TEST_F(ComputedStyleTest, CurrentColorTextIsKeptAndDropped) {
  constexpr std::string_view kText = "0 2px 4px currentcolor";
  DeclaredValue v = parse_value(P::BoxShadow, StyleInput::str(kText));
  ASSERT_EQ(v.kind, ValueKind::CurrentColorText);
  // The parsed shadow and its source text are both stored. A later value without current colour,
  // or an unset, must drop the text too, or it would outlive its shadow.
  ASSERT_EQ(apply_declaration(s, P::BoxShadow, v), R::Applied);
  ASSERT_TRUE(s.paint);
  EXPECT_EQ(s.paint->box_shadows.size(), 1u);
  ASSERT_EQ(s.current_color_texts.size(), 1u);
  EXPECT_EQ(s.current_color_texts[0], (CurrentColorText{P::BoxShadow, std::string(kText)}));
  ASSERT_EQ(apply(s, P::BoxShadow, "0 2px 4px red"), R::Applied);
  EXPECT_TRUE(s.current_color_texts.empty());
  ASSERT_EQ(apply_declaration(s, P::BoxShadow, v), R::Applied);
  ASSERT_EQ(apply_declaration(s, P::BoxShadow, DeclaredValue::unset()), R::Applied);
  EXPECT_TRUE(s.current_color_texts.empty());
  // With no paint list left, the reference goes back to null instead of pointing at an empty
  // block.
  EXPECT_FALSE(s.paint);
}

std::string repeated(std::string_view item, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i) out += ", ";
    out += item;
  }
  return out;
}

TEST_F(ComputedStyleTest, ShadowAndFilterMasks) {
  std::string filters;
  // Filters are separated by spaces, not commas, so repeated() can't build this list.
  for (int i = 0; i < 70; ++i) filters += (i ? " " : "") + std::string("drop-shadow(1px 1px 2px)");
  ASSERT_EQ(apply(s, P::Filter, filters), R::Applied);
  EXPECT_EQ(s.filter_current_color_mask, ~uint64_t(0));
  ASSERT_EQ(apply(s, P::Filter, "blur(2px) brightness(1.2)"), R::Applied);
  EXPECT_EQ(s.filter_current_color_mask, 0u);
  ASSERT_EQ(apply(s, P::BoxShadow, repeated("1px 1px 2px", 70)), R::Applied);
  // Shadows without a colour count as current colour. The mask has 64 bits for 70 entries: it
  // fills up, entries past the 64th get no bit of their own, and the list still keeps all 70.
  EXPECT_EQ(s.shadow_current_color_mask, ~uint64_t(0));
  EXPECT_EQ(s.paint->box_shadows.size(), 70u);
}

TEST_F(ComputedStyleTest, PaintRecordIsCopiedOnWrite) {
  ASSERT_EQ(apply(s, P::BoxShadow, "1px 1px 2px red"), R::Applied);
  // Copying the record shares the paint block, so the filter written next must go into a new block
  // that carries the box shadows over; otherwise the copy would change too.
  ComputedStyle other = s;
  SharedStyleRef before = s.paint;
  ASSERT_EQ(apply(s, P::Filter, "blur(2px)"), R::Applied);
  EXPECT_NE(s.paint, before);
  EXPECT_EQ(other.paint, before);
  EXPECT_TRUE(other.paint->filters.empty());
  EXPECT_EQ(s.paint->box_shadows, before->box_shadows);
}

// The dash list a style keeps may go to the UI thread: it must not be the
// declaration's non-atomically counted list.
TEST_F(ComputedStyleTest, DashListIsTheStylesOwnAtomicCopy) {
  DeclaredValue v = parse_value(P::StrokeDasharray, StyleInput::str("4 2"));
  ASSERT_EQ(v.kind, ValueKind::DashArray);
  const auto& decl_list = v.as<ListRef<float>>();
  ASSERT_TRUE(decl_list);
  ASSERT_EQ(apply_declaration(s, P::StrokeDasharray, v), R::Applied);
  ASSERT_TRUE(s.stroke_dasharray);
  EXPECT_EQ(*s.stroke_dasharray, (std::vector<float>{4, 2}));
  // Equal contents would not reveal sharing, so the storage addresses are compared.
  EXPECT_NE(s.stroke_dasharray->data(), decl_list->items.data());
  DashListRef held = s.stroke_dasharray;  // as a UI-thread snapshot would
  // Null lets go of the style's reference only; the held one keeps the list alive and unchanged.
  ASSERT_EQ(apply(s, P::StrokeDasharray, StyleInput::null()), R::Applied);
  EXPECT_EQ(*held, (std::vector<float>{4, 2}));
}

TEST_F(ComputedStyleTest, WrongKindChangesNothing) {
  ComputedStyle before = s;
  DeclaredValue colour(ValueKind::Color, ColorValue{1, 0xFF0000FFu});
  for (P p : {P::Width, P::Display, P::MarginTop, P::BorderStyle, P::Opacity, P::Transform,
              P::TransitionDuration, P::AnimationName, P::StrokeDasharray}) {
    EXPECT_EQ(apply_declaration(s, p, colour), R::NotAccepted) << property_name(p);
  }
  EXPECT_EQ(s.width, before.width);
  EXPECT_EQ(s.margin, before.margin);
  // A refused duration must not leave a default transition record behind.
  EXPECT_FALSE(s.transition);
  EXPECT_FALSE(s.animation);
}

TEST_F(ComputedStyleTest, EveryPropertyTakesNull) {
  // Relies on property ids running from 0 without gaps. One record takes all the resets in turn.
  for (size_t i = 0; i < kPropertyCount; ++i) {
    EXPECT_EQ(apply_declaration(s, PropertyId(i), DeclaredValue::unset()), R::Applied)
        << property_name(PropertyId(i));
  }
}

TEST_F(ComputedStyleTest, SetColorClearsBits) {
  ASSERT_EQ(apply(s, P::BorderColor, "currentcolor"), R::Applied);
  ASSERT_EQ(apply(s, P::CaretColor, "currentcolor"), R::Applied);
  set_color(s, P::BorderColor, 0x11223344u);
  // The four border bits are gone, while the caret's bit 9 stays until its own colour is set.
  EXPECT_EQ(s.current_color_mask, 1u << 9);
  EXPECT_EQ(s.border_colors[2], 0x11223344u);
  set_color(s, P::CaretColor, 5u);
  EXPECT_EQ(s.caret_color, (ColorValue{1, 5u}));
  EXPECT_EQ(s.current_color_mask, 0u);
  ComputedStyle before = s;
  set_color(s, P::Width, 5u);
  EXPECT_EQ(s.width, before.width);
}

}  // namespace
}  // namespace qel_core::style
