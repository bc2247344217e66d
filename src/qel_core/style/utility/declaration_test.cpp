/*
 * Checks declaration equality at two levels: class names compiled through the utility helper and
 * compared as lists, and hand-built items, lists and visual values passed straight to the
 * comparison functions. The second kind pins down which fields a comparison ignores.
 */
#include "qel_core/style/utility/declaration.h"

#include <gtest/gtest.h>

#include <cmath>

#include "qel_core/style/utility/builders.h"
#include "qel_core/style/utility/declaration_items.h"
#include "qel_core/style/utility/test_helpers.h"

namespace qel_core::style::utility {
namespace {

using testing::utility;
using P = PropertyId;
using V = VisualKind;

// Both names must compile, because the results are dereferenced without a check.
bool same(std::string_view a, std::string_view b) {
  return declarations_equal(*utility(a), *utility(b));
}

TEST(DeclarationEquality, Lists) {
  EXPECT_TRUE(same("p-4", "p-4"));
  // The bare name hands "1" to the ring handler, the same value that the prefix lookup cuts from
  // ring-1, so both give the same list.
  EXPECT_TRUE(same("ring", "ring-1"));
  EXPECT_FALSE(same("p-4", "p-5"));
  // Order matters.
  Declarations ab{property_declaration(P::Width, 1), property_declaration(P::Height, 2)};
  Declarations ba{property_declaration(P::Height, 2), property_declaration(P::Width, 1)};
  EXPECT_FALSE(declarations_equal(ab, ba));
  // Colours that differ only in alpha differ.
  EXPECT_FALSE(same("bg-red-500", "bg-red-500/99"));
  EXPECT_FALSE(same("shadow-md", "shadow-lg"));
  EXPECT_TRUE(same("shadow-md", "shadow-md"));
}

TEST(DeclarationEquality, NanFloatsOfVisualsNeverCompareEqual) {
  DeclarationItem a = DeclarationItem::visual(V::RingWidth, NAN);
  // The item is compared with itself, so this would fail if item_equal took the same object as a
  // shortcut to equality.
  EXPECT_FALSE(item_equal(a, a));
  DeclarationItem c = DeclarationItem::current_color(P::BackgroundColor, NAN);
  EXPECT_FALSE(item_equal(c, c));
  // Plain numbers of declarations may mean "not set": two NaNs are equal.
  DeclarationItem n =
      DeclarationItem::property(P::Opacity, DeclaredValue(ValueKind::PlainNumber, Number{NAN}));
  EXPECT_TRUE(item_equal(n, n));
}

TEST(DeclarationEquality, ListHelpers) {
  css::Shadow s{1, 2, 3, 4, 0x000000FFu, 0, 1};
  css::Shadow t = s;
  t.has_color = 0;  // not compared
  EXPECT_TRUE(shadows_equal(std::vector{s}, std::vector{t}));
  t.spread = 5;
  EXPECT_FALSE(shadows_equal(std::vector{s}, std::vector{t}));
  // By now t differs from s in both has_color and spread, and neither counts for text shadows.
  EXPECT_TRUE(text_shadows_equal(std::vector{s}, std::vector{t}));  // spread ignored
  EXPECT_FALSE(shadows_equal(std::vector{s}, std::vector{s, s}));

  css::FilterFunction blur{css::FilterKind::Blur, 2, 0, 0, 0x11u, 1};
  css::FilterFunction blur2 = blur;
  blur2.color = 0x22u;  // blur never looks at its colour
  EXPECT_TRUE(filters_equal(std::vector{blur}, std::vector{blur2}));
  css::FilterFunction drop{css::FilterKind::DropShadow, 1, 2, 3, 0x11u, 1};
  css::FilterFunction drop2 = drop;
  drop2.color = 0x22u;
  EXPECT_FALSE(filters_equal(std::vector{drop}, std::vector{drop2}));

  GradientGeometry corner_a{1, 1, 0, 0.5f};
  GradientGeometry corner_b{1, 1, 0, 2.0f};  // angle not used by a corner
  EXPECT_TRUE(gradient_geometry_equal(corner_a, corner_b));
  GradientGeometry linear_a{0, 0, 0, 0.5f};
  GradientGeometry linear_b{0, 0, 0, 2.0f};
  EXPECT_FALSE(gradient_geometry_equal(linear_a, linear_b));
  // Function, amount and slot agree and only the target differs, 0 against 1, so the result rests
  // on value_equal checking the target beside filter_function_equal.
  EXPECT_FALSE(
      value_equal(VisualValue{V::FilterFunction, FilterSlot{css::FilterKind::Blur, 1, 0, 0}},
                  VisualValue{V::FilterFunction, FilterSlot{css::FilterKind::Blur, 1, 1, 0}}));
  EXPECT_TRUE(value_equal(VisualValue{V::Perspective, OptionalFloat{0, 1}},
                          VisualValue{V::Perspective, OptionalFloat{0, 2}}));
}

}  // namespace
}  // namespace qel_core::style::utility
