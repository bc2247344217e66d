/*
 * Checks the comparisons against small hand-made records, mostly a default record against one with
 * a single property changed. Two helpers build the shared style block and the gradients the cases
 * need. Several cases expect no difference although the values plainly differ, because the change
 * is one that a transition cannot animate.
 */
#include "qel_core/transition/compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "qel_core/style/shared_style.h"

namespace qel_core::transition {
namespace {

using Step = records::NodeTransform::Step;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Takes a plain function pointer, so a lambda passed here cannot capture. Tests that need a value
// from outside build their style block themselves.
std::shared_ptr<const style::SharedStyle> with(void (*fill)(style::SharedStyle&)) {
  auto s = std::make_shared<style::SharedStyle>();
  fill(*s);
  return s;
}

// Neither stop has a position, so gradients made here differ only in their two colours and the
// angle, which goes into geometry[0].
css::Gradient two_stop(std::uint32_t from, std::uint32_t to, float angle = 0) {
  css::Gradient g;
  g.kind = css::GradientKind::Linear;
  g.geometry[0] = angle;
  g.stops = {{css::StopPosition::None, 0, from}, {css::StopPosition::None, 0, to}};
  return g;
}

// In the first case x is 10 - 3 = 7 and y is 5; the scale of 1 and the kind 5 step at 0 add
// nothing.
TEST(PureTranslation, SumsTranslationsAndRefusesAnythingElse) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::optional<std::array<float, 2>> out;
  };
  const Case cases[] = {
      {"translations summed past neutral steps", {{0, 10}, {2, 1}, {1, 5}, {5, 0}, {0, -3}}, {{7, 5}}},
      {"a scale of 1.01 is no translation", {{2, 1.01f}}, std::nullopt},
      {"a percentage translation of 0 is neutral", {{11, 0}}, {{0, 0}}},
      {"a percentage translation of 50 is not", {{11, 50}}, std::nullopt},
      {"an empty list stands still", {}, {{0, 0}}},
      {"scale x and y must be exactly 1", {{3, 1}, {4, 0.5f}}, std::nullopt},
      {"a turn about y refuses", {{7, 0.1f}}, std::nullopt},
      {"a NaN scale refuses", {{2, kNaN}}, std::nullopt},
  };
  // Optionals are compared here, so a sum of (0, 0) stays distinct from a refusal.
  for (const Case& c : cases) EXPECT_EQ(pure_translation(c.steps), c.out) << c.what;
}

TEST(PureTranslation, MoreThanSixteenStepsStopTheThread) {
  // One step over the limit, and every step is a plain translation, so only the count can stop the
  // call.
  const std::vector<Step> steps(17, Step{0, 1});
  EXPECT_DEATH((void)pure_translation(steps), "transform steps");
}

TEST(TransformListsEqual, ComparesKindsValuesAndLengths) {
  // Each unequal list below departs from this one in a single respect, so a failure names the
  // comparison that broke.
  const std::vector<Step> a{{0, 1}, {5, 0.5f}};
  EXPECT_TRUE(lists_equal(a, a));
  EXPECT_FALSE(lists_equal(a, std::vector<Step>{{0, 1}, {6, 0.5f}})) << "kind";
  EXPECT_FALSE(lists_equal(a, std::vector<Step>{{0, 1}, {5, 0.25f}})) << "value";
  EXPECT_FALSE(lists_equal(a, std::vector<Step>{{0, 1}})) << "length";
  EXPECT_FALSE(lists_equal(std::vector<Step>{{0, kNaN}}, std::vector<Step>{{0, kNaN}})) << "NaN";
  EXPECT_TRUE(lists_equal(std::vector<Step>{{0, 0.0f}}, std::vector<Step>{{0, -0.0f}})) << "+0 and -0";
}

// Each case changes one side's record; the other side is the default.
struct DifferCase {
  // Printed when the case fails.
  const char* what;
  std::uint8_t mask;
  void (*change)(VisualRecord&);
  // Expected whichever side carries the change.
  bool differs;
};

TEST(GroupsDiffer, EachGroupUnderItsBit) {
  // The transform case adds a translation by 0: step lists are compared step by step and not by
  // their effect, so it counts although nothing moves. The last case selects 0xFF & ~0x10 = 0xEF,
  // every group but radii and widths, to show that no other group reports a radius.
  const DifferCase cases[] = {
      {"mask 0 is never a difference", 0, [](VisualRecord& r) { r.paint.opacity = 0; }, false},
      {"background colour", kColors, [](VisualRecord& r) { r.paint.background_color = 1; }, true},
      {"a border colour", kColors, [](VisualRecord& r) { r.paint.border_colors[3] = 7; }, true},
      {"outline colour", kColors, [](VisualRecord& r) { r.paint.outline_color = 7; }, true},
      {"colours not selected", kOpacity, [](VisualRecord& r) { r.paint.background_color = 1; }, false},
      {"opacity", kOpacity, [](VisualRecord& r) { r.paint.opacity = 0.5f; }, true},
      {"transform", kTransform, [](VisualRecord& r) { r.transform.steps = {{0, 0}}; }, true},
      {"transform not selected", kColors, [](VisualRecord& r) { r.transform.steps = {{0, 4}}; }, false},
      {"a shadow", kShadows,
       [](VisualRecord& r) { r.paint.decorations = with([](style::SharedStyle& s) { s.box_shadows = {{1, 1}}; }); },
       true},
      {"blur 4 against no filters", kBlur,
       [](VisualRecord& r) {
         r.paint.decorations = with([](style::SharedStyle& s) { s.filters = {{css::FilterKind::Blur, 4}}; });
       },
       true},
      {"blur 0 against no filters", kBlur,
       [](VisualRecord& r) {
         r.paint.decorations = with([](style::SharedStyle& s) { s.filters = {{css::FilterKind::Blur, 0}}; });
       },
       false},
      {"another filter than a blur is nothing a blur can animate", kBlur,
       [](VisualRecord& r) {
         // A lone filter of another kind has no blur radius to compare, so the group reports
         // nothing even though the other side counts as 0.
         r.paint.decorations = with([](style::SharedStyle& s) { s.filters = {{css::FilterKind::Grayscale, 1}}; });
       },
       false},
      {"a clip inset on one side only", kClipInset,
       [](VisualRecord& r) { r.paint.decorations = with([](style::SharedStyle& s) { s.clip_path.emplace(); }); },
       false},
      {"a gradient against none cannot blend", kGradients,
       [](VisualRecord& r) {
         // One layer against none fails on the lengths; the other way round it fails on the empty
         // first list.
         r.paint.decorations = with([](style::SharedStyle& s) { s.mask_images = {two_stop(1, 2)}; });
       },
       false},
      {"a corner radius", kRadiiAndWidths, [](VisualRecord& r) { r.paint.radii[2] = 3; }, true},
      {"a border width", kRadiiAndWidths, [](VisualRecord& r) { r.paint.border_widths[0] = 1; }, true},
      {"outline width", kRadiiAndWidths, [](VisualRecord& r) { r.paint.outline_width = 1; }, true},
      {"radii not selected", static_cast<std::uint8_t>(0xFF & ~kRadiiAndWidths),
       [](VisualRecord& r) { r.paint.radii[0] = 3; }, false},
  };
  for (const DifferCase& c : cases) {
    VisualRecord from, to;
    c.change(to);
    EXPECT_EQ(groups_differ(from, to, c.mask), c.differs) << c.what;
    // The swapped call catches a check that looks at one side only.
    EXPECT_EQ(groups_differ(to, from, c.mask), c.differs) << c.what << ", the other way";
  }
}

TEST(GroupsDiffer, NaNOpacityIsAlwaysAChange) {
  VisualRecord a, b;
  a.paint.opacity = kNaN;
  b.paint.opacity = kNaN;
  EXPECT_TRUE(groups_differ(a, b, kOpacity));
  // The same object on both sides shows that there is no shortcut by address: a NaN opacity
  // differs each time it is compared.
  EXPECT_TRUE(groups_differ(a.paint, a.paint, kOpacity)) << "even against itself";
}

TEST(GroupsDiffer, ListsThatDifferOnlyInWhatCannotAnimate) {
  const auto blur = with([](style::SharedStyle& s) { s.filters = {{css::FilterKind::Blur, 2}}; });
  const auto two_filters = with([](style::SharedStyle& s) {
    s.filters = {{css::FilterKind::Blur, 2}, {css::FilterKind::Grayscale, 1}};
  });
  records::NodePaint a, b;
  a.decorations = blur;
  b.decorations = two_filters;
  // The radius is 2 in both lists, but the second list is no single blur and gives no radius, so
  // there is nothing to compare.
  EXPECT_FALSE(groups_differ(a, b, kBlur)) << "a single blur against two filters";

  // The inset varies per call and has to be captured, which the function pointer of `with` does
  // not allow.
  const auto clip = [](float top) {
    return std::make_shared<const style::SharedStyle>([&] {
      style::SharedStyle s;
      s.clip_path.emplace();
      s.clip_path->insets[0] = top;
      return s;
    }());
  };
  a.decorations = clip(1);
  b.decorations = clip(2);
  EXPECT_TRUE(groups_differ(a, b, kClipInset)) << "two clip insets that differ";
  // A new style block with an equal inset: the clip paths are compared by value, not by pointer.
  b.decorations = clip(1);
  EXPECT_FALSE(groups_differ(a, b, kClipInset));

  const auto gradients = [](std::vector<css::Gradient> list) {
    auto s = std::make_shared<style::SharedStyle>();
    s->mask_images = std::move(list);
    return std::shared_ptr<const style::SharedStyle>(s);
  };
  a.decorations = gradients({two_stop(1, 2)});
  b.decorations = gradients({two_stop(1, 3)});
  EXPECT_TRUE(groups_differ(a, b, kGradients)) << "colours of gradients that blend";
  // Built afresh as well, so the equality is that of the gradients' contents.
  b.decorations = gradients({two_stop(1, 2)});
  EXPECT_FALSE(groups_differ(a, b, kGradients)) << "equal gradients";
  // Here and in the radial case below the contents differ, so the equality check does not settle
  // the answer and the refusal to blend does.
  b.decorations = gradients({two_stop(1, 3), two_stop(1, 3)});
  EXPECT_FALSE(groups_differ(a, b, kGradients)) << "lists of different lengths";
  css::Gradient radial = two_stop(1, 3);
  radial.kind = css::GradientKind::Radial;
  b.decorations = gradients({radial});
  EXPECT_FALSE(groups_differ(a, b, kGradients)) << "kinds that cannot blend";
}

TEST(GroupsDiffer, PaintAloneLeavesTheTransformOut) {
  VisualRecord a, b;
  b.transform.steps = {{0, 5}};
  // The translation by 5 is the only change, so with all groups selected the transform group alone
  // makes this true.
  EXPECT_TRUE(groups_differ(a, b, 0xFF));
  EXPECT_FALSE(groups_differ(a.paint, b.paint, 0xFF));
}

TEST(InterpolateGradientLists, BlendsPairwiseOrNotAtAll) {
  // The angles run from 0 to 2 in the first layer and from 1 to 3 in the second, so halfway they
  // are 1 and 2. Different values per layer show that each is blended with its own partner.
  const std::vector<css::Gradient> a{two_stop(0x000000FFu, 0x000000FFu, 0), two_stop(0, 0, 1)};
  const std::vector<css::Gradient> b{two_stop(0xFFFFFFFFu, 0x000000FFu, 2), two_stop(0, 0, 3)};
  const auto mid = interpolate_gradient_lists(a, b, 0.5f);
  ASSERT_TRUE(mid.has_value());
  ASSERT_EQ(mid->size(), 2u);
  EXPECT_FLOAT_EQ((*mid)[0].geometry[0], 1);
  EXPECT_FLOAT_EQ((*mid)[1].geometry[0], 2);
  // Only that the colour moved is checked, not the exact blend.
  EXPECT_NE((*mid)[0].stops[0].color, 0x000000FFu) << "the first stop's colour moved";
  EXPECT_FALSE(interpolate_gradient_lists({}, {}, 0.5f)) << "empty lists";
  EXPECT_FALSE(interpolate_gradient_lists(a, {b[0]}, 0.5f)) << "lengths differ";
  std::vector<css::Gradient> unpaired = b;
  // The first pair still blends, so this reaches the refusal with one finished layer already in
  // the list.
  unpaired[1].repeating = 1;
  EXPECT_FALSE(interpolate_gradient_lists(a, unpaired, 0.5f)) << "a later pair that cannot blend";
}

}  // namespace
}  // namespace qel_core::transition
