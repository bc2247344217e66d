/*
 * Runs property texts, and a few plain numbers, through parse_declaration and compares the typed
 * result with the value or the refusal expected for flexbox and grid properties. Texts go in
 * through box_parse and numbers through StyleInput::num, because the two routes follow different
 * rules for some properties. Some checks compare a complete DeclaredValue, kind and payload
 * together, while others look only at ok() or at the payload.
 */
#include "qel_core/style/box_values.h"

#include <cmath>

#include <gtest/gtest.h>

#include "qel_core/style/parse_declaration.h"

namespace qel_core::style {
namespace {

using S = StyleInput;
using P = PropertyId;

DeclaredValue box_parse(PropertyId id, std::string_view text) { return parse_declaration(id, S::str(text)); }

// The parameters are the inset code and then the pixels, the reverse of the payload's field order.
// env(2, 16) therefore stands for the bottom safe area inset plus 16 pixels.
DeclaredValue env(uint8_t inset, float px) { return {ValueKind::EnvLength, EnvLengthValue{px, inset}}; }
DeclaredValue lpa(float px) { return {ValueKind::LengthPercentageAuto, LengthPercentageAuto::length(px)}; }

// The table checks acceptance alone, so a row says nothing about the stored value. Percentages and
// keywords depend on the property: auto passes for a margin but not for a padding or a gap, and
// max-content is refused for a minimum height.
TEST(LengthTexts, ByProperty) {
  struct Case {
    PropertyId id;
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {P::Width, "auto", true},        {P::Width, "min-content", true}, {P::FlexBasis, "fit-content", true},
      {P::Width, "10%", true},         {P::Width, "10px", false},       {P::Width, "", false},
      {P::MinWidth, "auto", true},     {P::MinHeight, "max-content", false}, {P::Left, "5%", true},
      {P::MaxHeight, "none", false},   {P::Margin, "auto", true},       {P::Margin, "16px", false},
      {P::Padding, "auto", false},     {P::PaddingTop, "5%", true},     {P::Gap, "auto", false},
      {P::RowGap, "10%", true},        {P::MarginStart, "auto", true},  {P::Start, "50%", true},
      {P::PaddingEnd, "auto", false},  {P::PaddingStart, "1%", true},   {P::Margin, "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(box_parse(c.id, c.text).ok(), c.ok) << property_name(c.id) << " " << c.text;
  EXPECT_EQ(box_parse(P::Width, "min-content").as<Dimension>(), Dimension::min_content());
  EXPECT_EQ(box_parse(P::Start, "auto").as<OptionalLengthPercentageAuto>(),
            (OptionalLengthPercentageAuto{1, LengthPercentageAuto::automatic()}));
  // The leading 1 marks the value as given, and the percentage is held as a fraction, so 1%
  // becomes 0.01.
  EXPECT_EQ(box_parse(P::PaddingStart, "1%").as<OptionalLengthPercentage>(),
            (OptionalLengthPercentage{1, LengthPercentage::percent(0.01f)}));
}

TEST(EnvironmentExpressions, MarginsAndPaddings) {
  EXPECT_EQ(box_parse(P::Margin, "calc(env(safe-area-inset-bottom) + 16px)"), env(2, 16));
  // The inset may be either operand of the sum; the pixel part ends up in the same field.
  EXPECT_EQ(box_parse(P::MarginTop, "calc(16px + env(keyboard-inset-height))"), env(4, 16));
  EXPECT_EQ(box_parse(P::Margin, "env(safe-area-inset-top)"), env(0, 0));
  // An unknown inset name falls back to its second argument and gives a plain length with no inset
  // attached. Inside calc the fallback joins the sum, 8 + 2 = 10, and without a fallback the text
  // is refused.
  EXPECT_EQ(box_parse(P::Margin, "env(no-such-inset, 8px)"), lpa(8));
  EXPECT_EQ(box_parse(P::Margin, "calc(env(no-such-inset, 8px) + 2px)"), lpa(10));
  EXPECT_FALSE(box_parse(P::Margin, "env(no-such-inset)").ok());
  // These are the limits of the calc form: spaces around the plus, exactly two operands, at least
  // one env() and no more than one real inset.
  EXPECT_FALSE(box_parse(P::Margin, "calc(env(safe-area-inset-top)+16px)").ok());
  EXPECT_FALSE(box_parse(P::Margin, "calc(env(safe-area-inset-top) + env(safe-area-inset-bottom))").ok());
  EXPECT_FALSE(box_parse(P::Margin, "calc(8px + 16px)").ok());
  EXPECT_FALSE(box_parse(P::Margin, "calc(env(safe-area-inset-top) + 1px + 2px)").ok());
  EXPECT_FALSE(box_parse(P::Margin, "calc(env(safe-area-inset-top))").ok());
  EXPECT_FALSE(box_parse(P::Margin, "calc()env(").ok());
  // A padding refuses a negative pixel part even beside an inset, while a margin keeps it as -40.
  EXPECT_FALSE(box_parse(P::Padding, "calc(env(safe-area-inset-top) + -40px)").ok());
  EXPECT_EQ(box_parse(P::Margin, "calc(env(safe-area-inset-top) + -40px)"), env(0, -40));
  EXPECT_EQ(box_parse(P::PaddingBottom, "env(safe-area-inset-bottom)"), env(2, 0));
  EXPECT_EQ(box_parse(P::Padding, "env(x, 4px)"),
            (DeclaredValue{ValueKind::LengthPercentage, LengthPercentage::length(4)}));
  EXPECT_FALSE(box_parse(P::Padding, "env(x, -4px)").ok());
}

TEST(FlexShorthand, Forms) {
  auto flex = [](std::string_view t) { return box_parse(P::Flex, t); };
  auto value = [](float g, float s, Dimension b) { return DeclaredValue{ValueKind::Flex, FlexValue{g, s, b}}; };
  // A lone number is the grow factor; shrink becomes 1 and the basis 0 pixels, not auto.
  EXPECT_EQ(flex("2"), value(2, 1, Dimension::length(0)));
  EXPECT_EQ(flex("2 3"), value(2, 3, Dimension::length(0)));
  EXPECT_EQ(flex("2 10%"), value(2, 1, Dimension::percent(0.1f)));
  EXPECT_EQ(flex("10% 2"), value(2, 1, Dimension::percent(0.1f)));
  EXPECT_EQ(flex("auto"), value(1, 1, Dimension::automatic()));
  EXPECT_EQ(flex("none"), value(0, 0, Dimension::automatic()));
  EXPECT_EQ(flex("initial"), value(0, 1, Dimension::automatic()));
  EXPECT_EQ(flex("1 1 0"), value(1, 1, Dimension::length(0)));
  // The expected 32 pixels for 2rem mean 16 pixels to the rem.
  EXPECT_EQ(flex("1 0 2rem"), value(1, 0, Dimension::length(32)));
  EXPECT_EQ(flex("auto 2 3"), value(2, 3, Dimension::automatic()));
  // A basis given alone sets both factors to 1.
  EXPECT_EQ(flex("30px"), value(1, 1, Dimension::length(30)));
  EXPECT_EQ(flex("max-content"), value(1, 1, Dimension::max_content()));
  // A third part needs a unit unless it is 0, which is why "1 1 5" fails while "1 1 0" passes
  // above. Negative factors and negative bases are refused too.
  for (const char* t : {"-1", "1 1 5", "", "1 2 3 4", "1 -2", "2 -10px", "bogus", "1 1 -5px"})
    EXPECT_FALSE(flex(t).ok()) << t;
  EXPECT_EQ(parse_declaration(P::Flex, S::num(3)), value(3, 1, Dimension::length(0)));
  EXPECT_FALSE(parse_declaration(P::Flex, S::num(-1)).ok());
  EXPECT_FALSE(parse_declaration(P::Flex, S::num(NAN)).ok());
}

TEST(AspectRatio, Texts) {
  EXPECT_NEAR(box_parse(P::AspectRatio, "16 / 9").as<OptionalFloat>().value, 1.7778f, 1e-4f);
  EXPECT_EQ(box_parse(P::AspectRatio, "2").as<OptionalFloat>(), (OptionalFloat{1, 2}));
  EXPECT_EQ(box_parse(P::AspectRatio, "auto").as<OptionalFloat>(), (OptionalFloat{}));
  for (const char* t : {"1/0", "0", "-1", "a/b", "", "1/-2"}) EXPECT_FALSE(box_parse(P::AspectRatio, t).ok()) << t;
  // The number route stores -1 unchanged, although the same value is refused as text.
  EXPECT_EQ(parse_declaration(P::AspectRatio, S::num(-1)).as<OptionalFloat>(), (OptionalFloat{1, -1}));
}

TEST(GridPlacement, LinesAndPairs) {
  const DeclaredValue pair = box_parse(P::GridRow, "1 / span 2");
  ASSERT_TRUE(pair.ok());
  // The kind number of a pair follows its start line: 1 for a numbered line here, 2 for a named
  // line below.
  EXPECT_EQ(pair.kind_number(), 1);
  EXPECT_EQ(pair.as<GridPlacementPair>().start, (GridLine{GridLineKind::Line, 1, {}}));
  EXPECT_EQ(pair.as<GridPlacementPair>().end, (GridLine{GridLineKind::Span, 2, {}}));

  const DeclaredValue named = box_parse(P::GridRow, "main");
  EXPECT_EQ(named.kind_number(), 2);
  // A bare name is used for both ends, whereas a name with an index, as in "main 2", leaves the
  // end at its default.
  EXPECT_EQ(named.as<GridPlacementPair>().end, (GridLine{GridLineKind::NamedLine, 0, "main"}));

  const DeclaredValue indexed = box_parse(P::GridColumn, "main 2");
  EXPECT_EQ(indexed.as<GridPlacementPair>().start, (GridLine{GridLineKind::NamedLine, 2, "main"}));
  EXPECT_EQ(indexed.as<GridPlacementPair>().end, GridLine{});

  // A named span without a count gets 1, and the count may also come before the word span.
  EXPECT_EQ(box_parse(P::GridColumnStart, "span main").as<GridLine>(), (GridLine{GridLineKind::NamedSpan, 1, "main"}));
  EXPECT_EQ(box_parse(P::GridColumnEnd, "3 span area").as<GridLine>(), (GridLine{GridLineKind::NamedSpan, 3, "area"}));
  EXPECT_EQ(box_parse(P::GridRowEnd, "-1").as<GridLine>(), (GridLine{GridLineKind::Line, -1, {}}));
  EXPECT_EQ(box_parse(P::GridRowEnd, " auto ").as<GridLine>(), GridLine{});
  for (const char* t : {"span", "0", "span -1", "span 0", "span span", "1 2", "a b", "40000", "1 / x y z w",
                        "a b c d", "span auto", "1.5"})
    EXPECT_FALSE(box_parse(P::GridRow, t).ok()) << t;
  // Numbers are clamped to 32767, while the text "40000" is refused. Fractions are cut toward
  // zero, so -2.5 gives -2, and 0.5 gives 0, which is not a valid line.
  EXPECT_EQ(parse_declaration(P::GridRowStart, S::num(70000)).as<GridLine>().number, 32767);
  EXPECT_EQ(parse_declaration(P::GridRow, S::num(-2.5f)).as<GridPlacementPair>().start.number, -2);
  EXPECT_FALSE(parse_declaration(P::GridRowStart, S::num(0.5f)).ok());
  EXPECT_FALSE(parse_declaration(P::GridRowStart, S::num(NAN)).ok());
}

TEST(GridTracks, TemplatesAutoTracksAndFlow) {
  const DeclaredValue t = box_parse(P::GridTemplateColumns, "repeat(2, 1fr) 100px");
  ASSERT_TRUE(t.ok());
  // A repeat() counts as a single entry however many tracks it produces.
  EXPECT_EQ(t.as<qel_util::Rc<SharedGridTemplate>>()->value.entries.size(), 2u);
  EXPECT_FALSE(box_parse(P::GridTemplateRows, "1fr nope").ok());
  EXPECT_FALSE(parse_declaration(P::GridTemplateRows, S::num(1)).ok());
  const DeclaredValue a = box_parse(P::GridAutoRows, "minmax(10px, auto) 1fr");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a.as<ListRef<TrackSize>>()->items.size(), 2u);
  EXPECT_FALSE(box_parse(P::GridAutoColumns, "1fr [a]").ok());
  // Dense adds 2 to the flow value, so column dense is 3 and dense alone is 2.
  EXPECT_EQ(box_parse(P::GridAutoFlow, "column dense").as<Byte>().value, 3);
  EXPECT_EQ(box_parse(P::GridAutoFlow, "dense").as<Byte>().value, 2);
  EXPECT_EQ(box_parse(P::GridAutoFlow, "").as<Byte>().value, 0);
  EXPECT_FALSE(box_parse(P::GridAutoFlow, "rows").ok());
}

}  // namespace
}  // namespace qel_core::style
