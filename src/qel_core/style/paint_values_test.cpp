/*
 * Checks the paint, effect and motion readers by example, pairing accepted spellings with text
 * that must be refused. Some tests go through parse_declaration, which also covers the choice of
 * reader for a property and the handling of numbers; others call a text reader directly and look
 * at its optional. The expected numbers pin the stored encodings, so a renumbered keyword or group
 * bit fails here.
 */
#include "qel_core/style/paint_values.h"

#include <cmath>

#include <gtest/gtest.h>

#include "qel_core/style/parse_declaration.h"

namespace qel_core::style {
namespace {

using S = StyleInput;
using P = PropertyId;

// Sends text through the full dispatch, so the property id matters as well as the text.
DeclaredValue paint_parse(PropertyId id, std::string_view text) { return parse_declaration(id, S::str(text)); }

// Keywords match in any case and with surrounding spaces, and "inherit" equals the default value.
TEST(Paint, FormsInAnyCase) {
  EXPECT_EQ(paint_parse(P::Fill, "CurrentColor").as<PaintValue>(), (PaintValue{PaintForm::CurrentColor, 0}));
  EXPECT_EQ(paint_parse(P::Stroke, "NONE").as<PaintValue>(), (PaintValue{PaintForm::None, 0}));
  EXPECT_EQ(paint_parse(P::Fill, "inherit").as<PaintValue>(), PaintValue{});
  EXPECT_EQ(paint_parse(P::Fill, " #f00 ").as<PaintValue>(), (PaintValue{PaintForm::Color, 0xFF0000FF}));
  EXPECT_FALSE(paint_parse(P::Fill, "nothing").ok());
  // A paint has no numeric form, so a number is refused even though the text forms are accepted.
  EXPECT_FALSE(parse_declaration(P::Fill, S::num(1)).ok());
}

TEST(DashArray, ListsAndZeros) {
  // Returns a copy of the vector, so the result stays valid after the temporary declaration passed
  // in is gone. The value must hold a float list.
  auto items = [](const DeclaredValue& v) { return v.as<ListRef<float>>()->items; };
  EXPECT_EQ(items(paint_parse(P::StrokeDasharray, "0 0")), std::vector<float>{});
  EXPECT_EQ(items(paint_parse(P::StrokeDasharray, "4, 2")), (std::vector<float>{4, 2}));
  EXPECT_EQ(items(paint_parse(P::StrokeDasharray, "None")), std::vector<float>{});
  // A negative length refuses the whole list, while zeros only empty it.
  EXPECT_FALSE(paint_parse(P::StrokeDasharray, "4 -2").ok());
  EXPECT_EQ(items(parse_declaration(P::StrokeDasharray, S::num(0))), std::vector<float>{});
  EXPECT_EQ(items(parse_declaration(P::StrokeDasharray, S::num(3))), std::vector<float>{3});
  EXPECT_FALSE(parse_declaration(P::StrokeDasharray, S::num(-3)).ok());
}

TEST(Lists, ShadowsImagesFilters) {
  EXPECT_TRUE(paint_parse(P::BoxShadow, "none").as<ListRef<css::Shadow>>()->items.empty());
  EXPECT_EQ(paint_parse(P::BoxShadow, "0 1px 2px red, inset 0 0 4px").as<ListRef<css::Shadow>>()->items.size(), 2u);
  // The first layer is sound, so this shows that a bad second layer refuses the list.
  EXPECT_FALSE(paint_parse(P::BoxShadow, "0 1px 2px red, 1px").ok());
  const DeclaredValue images =
      paint_parse(P::BackgroundImage, "linear-gradient(red, blue), radial-gradient(red, blue)");
  // Stops the test here on failure, before the list is read out of a value that has none.
  ASSERT_TRUE(images.ok());
  EXPECT_EQ(images.as<ListRef<css::Gradient>>()->items.size(), 2u);
  EXPECT_FALSE(paint_parse(P::MaskImage, "url(a.png)").ok());
  const DeclaredValue filters = paint_parse(P::Filter, "blur(2px) drop-shadow(1px 1px) grayscale()");
  ASSERT_TRUE(filters.ok());
  ASSERT_EQ(filters.as<ListRef<css::FilterFunction>>()->items.size(), 3u);
  // No colour was written, so the plain filter keeps the flag at 0. The same function under
  // BackdropFilter below must read 1.
  EXPECT_EQ(filters.as<ListRef<css::FilterFunction>>()->items[1].has_color, 0);
  const DeclaredValue backdrop = paint_parse(P::BackdropFilter, "drop-shadow(1px 1px)");
  EXPECT_EQ(backdrop.as<ListRef<css::FilterFunction>>()->items[0].has_color, 1);
  EXPECT_FALSE(paint_parse(P::Filter, "blur(2px) glow()").ok());
}

TEST(ClipPath, InsetShapes) {
  // Two offsets alternate around the box: places 0 and 2 take 10px, places 1 and 3 take 20% as the
  // fraction 0.2.
  std::optional<ClipPathValue> v = read_clip_path("inset(10px 20%)");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->offsets[0], (ClipOffset{0, 10}));
  EXPECT_EQ(v->offsets[2], (ClipOffset{0, 10}));
  EXPECT_EQ(v->offsets[1], (ClipOffset{1, 0.2f}));
  EXPECT_EQ(v->offsets[3], (ClipOffset{1, 0.2f}));
  v = read_clip_path("inset(10px round 8px)");
  ASSERT_TRUE(v);
  for (float r : v->radii) EXPECT_EQ(r, 8);
  // Three values reuse the second for the last place, for offsets and radii alike, giving radii 1,
  // 2, 3, 2.
  v = read_clip_path("inset(1px 2px 3px round 1px 2px 3px)");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->offsets[3], (ClipOffset{0, 2}));
  EXPECT_EQ(v->radii[0], 1);
  EXPECT_EQ(v->radii[1], 2);
  EXPECT_EQ(v->radii[2], 3);
  EXPECT_EQ(v->radii[3], 2);
  EXPECT_EQ(read_clip_path("none"), ClipPathValue{});
  // Covers both ends of each count: no offsets, five offsets, "round" without radii and five
  // radii, as well as a negative radius and another shape.
  for (const char* t : {"inset(1px 2px 3px 4px 5px)", "circle(50%)", "inset()", "inset(round 2px)",
                        "inset(1px round)", "inset(1px round -2px)", "inset(1px round 1 2 3 4 5)"})
    EXPECT_FALSE(read_clip_path(t)) << t;
}

TEST(GlassEffect, Words) {
  // The members are in the order interactive, variant, so "clear" is {0, 2}.
  EXPECT_EQ(read_glass_effect("regular interactive"), (GlassEffectValue{1, 1}));
  EXPECT_EQ(read_glass_effect("clear"), (GlassEffectValue{0, 2}));
  EXPECT_EQ(read_glass_effect("none"), (GlassEffectValue{0, 0}));
  for (const char* t : {"none interactive", "clear clear", "", "regular interactive interactive"})
    EXPECT_FALSE(read_glass_effect(t)) << t;
}

TEST(Keywords, BlendModesAndCursors) {
  EXPECT_EQ(read_blend_mode("plus-lighter"), 17);
  EXPECT_EQ(read_blend_mode("color-dodge"), 6);
  // These tables compare case exactly, unlike the paint keywords.
  EXPECT_FALSE(read_blend_mode("Normal"));
  EXPECT_EQ(read_cursor("pointer"), 2);
  EXPECT_FALSE(read_cursor("Pointer"));
  EXPECT_EQ(read_cursor("alias"), 1);
  EXPECT_EQ(read_cursor("copy"), 1);
  EXPECT_EQ(read_cursor("sw-resize"), 28);
  EXPECT_EQ(read_cursor("none"), 16);
}

TEST(Transitions, PropertiesDurationsCurves) {
  // The bits of opacity (2) and transform (4) add up to 6.
  EXPECT_EQ(read_transition_property("opacity, transform"), 6);
  EXPECT_FALSE(read_transition_property("opacity,"));
  // A known name without a group is accepted and gives 0, which is different from no result.
  EXPECT_EQ(read_transition_property("display"), 0);
  EXPECT_EQ(read_transition_property("all"), 0xFF);
  // The mask bit 64 joined with the colour bit 1 gives 65.
  EXPECT_EQ(read_transition_property("-webkit-mask-image, --tw-gradient-from"), 65);
  EXPECT_EQ(read_duration("200ms"), 200.0f);
  EXPECT_EQ(read_duration("0.2s"), 200.0f);
  EXPECT_EQ(read_duration("200"), 200.0f);
  // Negative times are clamped to 0, whereas text that is no time at all is refused.
  EXPECT_EQ(read_duration("-5s"), 0.0f);
  EXPECT_FALSE(read_duration("fast"));
  EXPECT_EQ(parse_declaration(P::TransitionDelay, S::num(-3)).as<Number>().value, 0.0f);
  // NaN must come out as 0 and not pass through to the stored value.
  EXPECT_EQ(parse_declaration(P::AnimationDuration, S::num(NAN)).as<Number>().value, 0.0f);

  const DeclaredValue spring = paint_parse(P::TransitionTimingFunction, "spring(170, 26)");
  EXPECT_EQ(spring.kind, ValueKind::Spring);
  // The third number was left out and becomes 1.
  EXPECT_EQ(spring.as<SpringValue>(), (SpringValue{170, 26, 1}));
  EXPECT_FALSE(paint_parse(P::TransitionTimingFunction, "spring(0, 26)").ok());
  EXPECT_FALSE(paint_parse(P::TransitionTimingFunction, "spring(1, 2, 3, 4)").ok());
  EXPECT_EQ(paint_parse(P::TransitionTimingFunction, "cubic-bezier(0.4, 0, 0.2, 1)").as<CubicBezierValue>(),
            (CubicBezierValue{0.4f, 0, 0.2f, 1}));
  EXPECT_FALSE(paint_parse(P::TransitionTimingFunction, "cubic-bezier(0.4, 0, 1)").ok());
  // The same text is valid for the transition property above, so this pins the difference between
  // the two ids.
  EXPECT_FALSE(paint_parse(P::AnimationTimingFunction, "spring(170, 26)").ok());
  EXPECT_EQ(paint_parse(P::AnimationTimingFunction, "ease-in-out").as<CubicBezierValue>(),
            (CubicBezierValue{0.42f, 0, 0.58f, 1}));
}

TEST(ObjectPosition, TokenForms) {
  const PositionAxis half{1, 0.5f, 0}, zero{1, 0, 0}, full{1, 1, 0};
  // The vertical keyword comes first here, so the result depends on the swap of the two
  // components.
  EXPECT_EQ(read_object_position("bottom right"), (ObjectPositionValue{full, full}));
  EXPECT_EQ(read_object_position("10px"), (ObjectPositionValue{{0, 10, 0}, half}));
  EXPECT_EQ(read_object_position("top"), (ObjectPositionValue{half, zero}));
  EXPECT_EQ(read_object_position("center 25%"), (ObjectPositionValue{half, {1, 0.25f, 0}}));
  // The offsets keep their written size and carry 1 in the last member, because they count from
  // the right and bottom edges.
  EXPECT_EQ(read_object_position("bottom 10px right 20%"),
            (ObjectPositionValue{{1, 0.2f, 1}, {0, 10, 1}}));
  // Refused forms: both keywords on one axis, three components, an axis named twice, an edge
  // without its offset, too many tokens and empty text.
  for (const char* t : {"left left", "top bottom", "left 1px 2px", "left 1px left 2px", "left top 1px 2px",
                        "1px 2px 3px 4px 5px", ""})
    EXPECT_FALSE(read_object_position(t)) << t;
}

TEST(TransformOrigin, KeywordsFillTheirAxes) {
  EXPECT_EQ(read_transform_origin("top left"), (TransformOriginValue{{1, 0}, {1, 0}, 0}));
  // The keyword takes x, so the length falls to y.
  EXPECT_EQ(read_transform_origin("left 10px"), (TransformOriginValue{{1, 0}, {0, 10}, 0}));
  EXPECT_EQ(read_transform_origin("25% 75% 4px"), (TransformOriginValue{{1, 0.25f}, {1, 0.75f}, 4}));
  // Only y is named, so x stays at its default of one half.
  EXPECT_EQ(read_transform_origin("bottom"), (TransformOriginValue{{1, 0.5f}, {1, 1}, 0}));
  for (const char* t : {"1rem", "left right", "1px 2px 3px 4px", "1px 2px 3%", ""})
    EXPECT_FALSE(read_transform_origin(t)) << t;
}

}  // namespace
}  // namespace qel_core::style
