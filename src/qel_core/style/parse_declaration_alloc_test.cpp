// parse_declaration must not allocate for numbers, keywords and colours.
// Test programs count the allocations of each thread
// (testing/allocation_counter.h).
#include <gtest/gtest.h>

#include "qel_core/style/parse_declaration.h"
#include "testing/allocation_counter.h"

namespace qel_core::style {
namespace {

using S = StyleInput;
using P = PropertyId;

// Every case must parse successfully as well as allocate nothing, since a refused input would
// prove little about the path it was meant to cover. A new entry needs text the parser accepts for
// that property.
TEST(ParseDeclarationAllocations, CommonPathAllocatesNothing) {
  struct Case {
    PropertyId id;
    StyleInput input;
  };
  // The table is built before the first counter reading, so setting up the inputs is never charged
  // to the parser.
  const Case cases[] = {
      {P::Display, S::str("flex")},
      {P::JustifyContent, S::str("space-between")},
      {P::Width, S::num(10)},
      {P::Width, S::str("50%")},
      {P::Height, S::str("max-content")},
      {P::Margin, S::str("auto")},
      {P::Margin, S::str("calc(env(safe-area-inset-bottom) + 16px)")},
      {P::BackgroundColor, S::str("#1e293b")},
      {P::Color, S::str("RebeccaPurple")},
      {P::BorderColor, S::str("rgba(148, 163, 184, 0.4)")},
      {P::OutlineColor, S::str("oklch(0.7 0.1 200)")},
      {P::TintColor, S::str("color-mix(in oklch longer hue, hsl(200 50% 50%) 20%, #fff)")},
      {P::FontWeight, S::str("600")},
      {P::FontSize, S::str("1.5em")},
      {P::LineHeight, S::str("150%")},
      {P::TransitionDuration, S::str("150ms")},
      {P::TransitionTimingFunction, S::str("cubic-bezier(0.4, 0, 0.2, 1)")},
      {P::TransitionTimingFunction, S::str("spring(170, 26, 2)")},
      {P::Flex, S::str("1 1 0%")},
      {P::AspectRatio, S::str("16 / 9")},
      {P::Cursor, S::str("not-allowed")},
      {P::TransitionProperty, S::str("opacity, transform")},
      {P::ObjectPosition, S::str("bottom 10px right 20%")},
      {P::TextShadow, S::str("none")},
      {P::Fill, S::str("currentColor")},
      {P::ClipPath, S::str("inset(10px round 8px)")},
      {P::GridAutoFlow, S::str("column dense")},
      {P::GridRowStart, S::num(2)},
      {P::VerticalAlign, S::str("middle")},
  };
  for (const Case& c : cases) {
    // The counter is read again only after the inner scope has closed, so an allocation made while
    // destroying the value would count too. Property names are streamed only when a check fails,
    // so they do not disturb the count.
    const long before = qel_testing::thread_allocations();
    {
      DeclaredValue v = parse_declaration(c.id, c.input);
      ASSERT_TRUE(v.ok()) << property_name(c.id);
    }
    EXPECT_EQ(qel_testing::thread_allocations(), before) << property_name(c.id);
  }
  // Null gives every initial value; only the list kinds build a block.
  for (size_t i = 0; i < kPropertyCount; ++i) {
    const PropertyId id = PropertyId(i);
    const long before = qel_testing::thread_allocations();
    DeclaredValue v = parse_declaration(id, S::null());
    // The kind is known only after parsing, so the count is taken for every property and the check
    // is skipped for list kinds. A new kind whose initial value builds a block must be added here,
    // or its property fails below.
    const bool list = v.kind == ValueKind::BoxShadows || v.kind == ValueKind::Images ||
                      v.kind == ValueKind::Filters || v.kind == ValueKind::DashArray ||
                      v.kind == ValueKind::GridTemplate || v.kind == ValueKind::GridAutoTracks;
    if (!list) {
      EXPECT_EQ(qel_testing::thread_allocations(), before) << property_name(id);
    }
  }
}

}  // namespace
}  // namespace qel_core::style
