/*
 * Pins down the exact typed value, or the refusal, that parse_declaration gives for each group of
 * properties. The first tests pass null to check initial values, first by kind number for every
 * property id and then by full value for a selection. The later ones feed text and numbers and
 * compare the stored payload, with weight on the edges: negative, NaN, fractional and huge
 * numbers, inexact keywords, and keywords that mean unset. The last tests cover an id outside the
 * table, the mapping between property names and ids, and what copying a parsed value shares or
 * duplicates.
 */
#include "qel_core/style/parse_declaration.h"

#include <cmath>

#include <gtest/gtest.h>

namespace qel_core::style {
namespace {

using S = StyleInput;

// The input only borrows its text, so the text must outlive the call; the string literals used
// below always do.
DeclaredValue parse(PropertyId id, S in) { return parse_declaration(id, in); }

// The kind of each property's initial value, in id order.
constexpr uint16_t kInitialKinds[kPropertyCount] = {
    6,  7,  8,  9,  10, 11, 12, 12, 14, 21, 22, 22, 21, 14, 14, 15, 15, 15, 15, 13, 15, 15, 15, 15,
    15, 15, 15, 15, 15, 15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 19, 19, 19, 19, 19, 12, 46,
    47, 49, 49, 47, 48, 50, 26, 51, 19, 26, 29, 19, 25, 52, 53, 54, 54, 55, 57, 54, 54, 55, 58, 13,
    66, 20, 20, 67, 68, 68, 69, 69, 70, 0,  72, 72, 0,  72, 72, 22, 22, 24, 17, 17, 18, 18, 17, 17,
    20, 20, 26, 26, 20, 20, 20, 20, 26, 19, 20, 20, 20, 20, 26, 26, 26, 26, 26, 29, 25, 26, 26, 30,
    31, 25, 32, 32, 32, 32, 33, 12, 25, 26, 39, 34, 35, 36, 24, 37, 40, 26, 24, 62, 42, 41, 43, 44,
    45, 38, 26, 26, 26, 59, 59, 20, 60, 63, 64, 24, 65, 23};

// Entry i of the kind table belongs to PropertyId(i). Inserting or reordering a property shifts
// the later entries, and renumbering a value kind changes them, so the table has to be updated
// together with either.
TEST(ParseDeclaration, NullGivesEveryInitialValue) {
  for (size_t i = 0; i < kPropertyCount; ++i) {
    const PropertyId id = PropertyId(i);
    const DeclaredValue v = parse(id, S::null());
    ASSERT_TRUE(v.ok()) << property_name(id);
    EXPECT_EQ(v.kind_number(), kInitialKinds[i]) << property_name(id);
  }
}

// Compares payloads as well as kinds, which the kind table alone cannot do: width and minWidth
// both start from a length-like value, yet one is automatic and the other is a length of 0.
TEST(ParseDeclaration, InitialValues) {
  using P = PropertyId;
  struct Case {
    PropertyId id;
    DeclaredValue expected;
  };
  const Case cases[] = {
      {P::Display, {ValueKind::Display, Byte{2}}},
      {P::FlexDirection, {ValueKind::FlexDirection, Byte{1}}},
      {P::Position, {ValueKind::Position, PositionValue{0, 0, PositionKind::Relative}}},
      {P::Flex, {ValueKind::Flex, FlexValue{0, 0, Dimension::automatic()}}},
      {P::FlexGrow, {ValueKind::PlainNumber, Number{0}}},
      {P::Opacity, {ValueKind::PlainNumber, Number{1}}},
      {P::Width, {ValueKind::Dimension, Dimension::automatic()}},
      {P::MinWidth, {ValueKind::LengthPercentageAuto, LengthPercentageAuto::length(0)}},
      {P::MaxWidth, {ValueKind::LengthPercentageAuto, LengthPercentageAuto::automatic()}},
      {P::Top, {ValueKind::LengthPercentageAuto, LengthPercentageAuto::automatic()}},
      {P::Margin, {ValueKind::LengthPercentageAuto, LengthPercentageAuto::length(0)}},
      {P::PaddingTop, {ValueKind::LengthPercentage, LengthPercentage::length(0)}},
      {P::MarginStart, {ValueKind::OptionalLengthPercentageAuto, OptionalLengthPercentageAuto{}}},
      {P::AlignItems, {ValueKind::ItemAlignment, ItemAlignmentValue{0xFF, 0}}},
      {P::BorderStyle, {ValueKind::LineStyle, LineStyleValue{0, 0}}},
      {P::Color, {ValueKind::Color, ColorValue{0, 0}}},
      {P::Direction, {ValueKind::TriState, Byte{2}}},
      {P::FontStyle, {ValueKind::TriState, Byte{2}}},
      {P::ObjectFit, {ValueKind::ObjectFit, Byte{0xFF}}},
      {P::TextAlign, {ValueKind::TextAlign, TextAlignValue{0, 0xFF}}},
      {P::TransitionProperty, {ValueKind::TransitionProperty, Byte{0xFF}}},
      {P::TransitionTimingFunction, {ValueKind::CubicBezier, CubicBezierValue{0.25f, 0.1f, 0.25f, 1}}},
      {P::AnimationIterationCount, {ValueKind::IterationCount, OptionalIndex{0, 0}}},
      {P::AnimationName, {ValueKind::AnimationName, Byte{0xFF}}},
      {P::TextDecorationLine, {ValueKind::TextDecorationLine, TextDecorationLineValue{2, 0}}},
      {P::FontSmoothing, {ValueKind::FontSmoothing, Byte{2}}},
      {P::VerticalAlign, {ValueKind::VerticalAlign, Byte{0}}},
      {P::GridColumn, {ValueKind::GridPlacementPair, GridPlacementPair{}}},
      {P::GridRowStart, {ValueKind::GridLine, GridLine{}}},
      {P::GridAutoFlow, {ValueKind::GridAutoFlow, Byte{0}}},
      {P::ObjectPosition, {ValueKind::ObjectPosition, ObjectPositionValue{}}},
      {P::TransformOrigin, {ValueKind::TransformOrigin, TransformOriginValue{}}},
      {P::Fill, {ValueKind::Paint, PaintValue{PaintForm::Unset, 0}}},
      {P::FontWeight, {ValueKind::FontWeight, FontWeightValue{0, 400}}},
      {P::LineHeight, {ValueKind::LineHeight, LineHeightValue{LineHeightForm::Normal, 0}}},
  };
  // Equality covers the kind and the payload together, so the right number stored under the wrong
  // kind still fails.
  for (const Case& c : cases) EXPECT_EQ(parse(c.id, S::null()), c.expected) << property_name(c.id);
}

// Keywords match byte for byte, with no case folding and no trimming. "FLEX" has the right length
// and fails on its letters, while " flex" and "flexx" are five bytes long and fail although they
// contain the keyword.
TEST(ParseDeclaration, KeywordsAreExact) {
  using P = PropertyId;
  EXPECT_EQ(parse(P::Display, S::str("grid")), (DeclaredValue{ValueKind::Display, Byte{3}}));
  EXPECT_EQ(parse(P::Display, S::str("flow-root")), (DeclaredValue{ValueKind::Display, Byte{1}}));
  for (const char* t : {"Flex", "FLEX", " flex", "flex ", "", "flexx"})
    EXPECT_FALSE(parse(P::Display, S::str(t)).ok()) << t;
  // A keyword property takes no numbers, not even one that might look like a stored value.
  EXPECT_FALSE(parse(P::Display, S::num(700)).ok());
  EXPECT_EQ(parse(P::Display, S::str("x")).error(), StyleError::InvalidValue);
}

// Fixes the stored byte for keywords whose payload is a plain Byte. Properties with a wider
// payload, such as position or textAlign, have tests of their own because as<Byte>() does not fit
// them.
TEST(ParseDeclaration, KeywordTables) {
  using P = PropertyId;
  struct Case {
    PropertyId id;
    const char* text;
    uint8_t value;
  };
  const Case cases[] = {
      {P::BoxSizing, "content-box", 1},      {P::FlexDirection, "row-reverse", 2},
      {P::FlexDirection, "column-reverse", 3}, {P::FlexWrap, "wrap-reverse", 2},
      {P::JustifyContent, "space-between", 7}, {P::AlignContent, "space-around", 9},
      {P::JustifyContent, "space-evenly", 8},  {P::Visibility, "collapse", 1},
      {P::BorderCurve, "continuous", 1},       {P::Overflow, "hidden", 1},
      {P::BackfaceVisibility, "visible", 0},   {P::Direction, "rtl", 1},
      {P::WritingDirection, "auto", 2},        {P::UserSelect, "text", 1},
      {P::ObjectFit, "scale-down", 4},         {P::TextTransform, "capitalize", 3},
      {P::TextOverflow, "ellipsis-middle", 2}, {P::PointerEvents, "box-only", 3},
      {P::TextDecorationStyle, "wavy", 4},     {P::FontSmoothing, "antialiased", 1},
      {P::AnimationName, "bounce", 3},         {P::AnimationName, "none", 0xFF},
      {P::VerticalAlign, "text-bottom", 2},
  };
  for (const Case& c : cases) {
    const DeclaredValue v = parse(c.id, S::str(c.text));
    // A refused keyword ends the test here, before as<Byte>() would read a payload that the
    // failure result does not have.
    ASSERT_TRUE(v.ok()) << c.text;
    EXPECT_EQ(v.as<Byte>().value, c.value) << c.text;
  }
}

// Sticky keeps the Relative kind and differs from the initial value only in its second flag, so
// code that looks at the kind alone cannot tell them apart. Fixed has a kind of its own and sets
// the first flag as well.
TEST(ParseDeclaration, PositionFlags) {
  EXPECT_EQ(parse(PropertyId::Position, S::str("sticky")).as<PositionValue>(),
            (PositionValue{0, 1, PositionKind::Relative}));
  EXPECT_EQ(parse(PropertyId::Position, S::str("fixed")).as<PositionValue>(),
            (PositionValue{1, 0, PositionKind::Fixed}));
  EXPECT_EQ(parse(PropertyId::Position, S::str("absolute")).as<PositionValue>(),
            (PositionValue{0, 0, PositionKind::Absolute}));
}

// On the self properties "auto" gives the same value as null, and the one expected value serves
// both alignSelf and justifySelf. The items properties have nothing to defer to, so alignItems
// refuses "auto". There "normal" stores 0, which stays distinct from the initial 0xFF.
TEST(ParseDeclaration, ItemAlignment) {
  const DeclaredValue unset = parse(PropertyId::AlignSelf, S::null());
  EXPECT_EQ(parse(PropertyId::AlignSelf, S::str("auto")), unset);
  EXPECT_EQ(parse(PropertyId::JustifySelf, S::str("auto")), unset);
  EXPECT_FALSE(parse(PropertyId::AlignItems, S::str("auto")).ok());
  EXPECT_EQ(parse(PropertyId::AlignItems, S::str("normal")).as<ItemAlignmentValue>(),
            (ItemAlignmentValue{0, 0}));
  EXPECT_EQ(parse(PropertyId::JustifyItems, S::str("self-end")).as<ItemAlignmentValue>(),
            (ItemAlignmentValue{0, 6}));
}

// The first field marks a physical side and the second holds the alignment. "left" and "start"
// share alignment 1 and differ only in the flag, so dropping the flag would make them equal.
TEST(ParseDeclaration, TextAlignPhysicalFlag) {
  EXPECT_EQ(parse(PropertyId::TextAlign, S::str("left")).as<TextAlignValue>(), (TextAlignValue{1, 1}));
  EXPECT_EQ(parse(PropertyId::TextAlign, S::str("start")).as<TextAlignValue>(), (TextAlignValue{0, 1}));
  EXPECT_EQ(parse(PropertyId::TextAlign, S::str("right")).as<TextAlignValue>(), (TextAlignValue{1, 3}));
  EXPECT_EQ(parse(PropertyId::TextAlign, S::str("justify")).as<TextAlignValue>(), (TextAlignValue{0, 4}));
}

// A bare number is taken as a length, but the same digits as text are refused because text needs a
// unit or a percent sign. Percentages are stored as fractions, so "50%" becomes 0.5.
TEST(ParseDeclaration, NumbersReachLayoutWithoutText) {
  EXPECT_EQ(parse(PropertyId::Width, S::num(120)),
            (DeclaredValue{ValueKind::Dimension, Dimension::length(120)}));
  EXPECT_FALSE(parse(PropertyId::Width, S::str("120")).ok());
  EXPECT_EQ(parse(PropertyId::Width, S::str("50%")),
            (DeclaredValue{ValueKind::Dimension, Dimension::percent(0.5f)}));
  EXPECT_EQ(parse(PropertyId::MarginTop, S::num(-4)),
            (DeclaredValue{ValueKind::LengthPercentageAuto, LengthPercentageAuto::length(-4)}));
  EXPECT_EQ(parse(PropertyId::Gap, S::num(8)),
            (DeclaredValue{ValueKind::LengthPercentage, LengthPercentage::length(8)}));
  // The leading 1 marks the value as set, which keeps a given length apart from the initial state
  // of the start and end properties.
  EXPECT_EQ(parse(PropertyId::End, S::num(3)),
            (DeclaredValue{ValueKind::OptionalLengthPercentageAuto,
                           OptionalLengthPercentageAuto{1, LengthPercentageAuto::length(3)}}));
  // zIndex accepts negative numbers but no text at all.
  EXPECT_EQ(parse(PropertyId::ZIndex, S::num(-2)).as<Number>().value, -2);
  EXPECT_FALSE(parse(PropertyId::ZIndex, S::str("2")).ok());
}

// Out-of-range numbers are either pulled to the nearest limit or refused, depending on the
// property. Opacity is held to 0 through 1 and border widths to 0 or more, and NaN becomes 0 in
// both.
TEST(ParseDeclaration, ClampedNumbers) {
  EXPECT_EQ(parse(PropertyId::Opacity, S::num(1.5f)).as<Number>().value, 1.0f);
  EXPECT_EQ(parse(PropertyId::Opacity, S::num(-2)).as<Number>().value, 0.0f);
  EXPECT_EQ(parse(PropertyId::Opacity, S::num(NAN)).as<Number>().value, 0.0f);
  EXPECT_EQ(parse(PropertyId::BorderTopWidth, S::num(-3)).as<Number>().value, 0.0f);
  EXPECT_EQ(parse(PropertyId::BorderWidth, S::num(NAN)).as<Number>().value, 0.0f);
  // A radius is never negative: refused, so the invalid-value warning names it.
  EXPECT_FALSE(parse(PropertyId::BorderRadius, S::num(-3)).ok());
  EXPECT_FALSE(parse(PropertyId::BorderTopLeftRadius, S::num(-0.5f)).ok());
  EXPECT_FALSE(parse(PropertyId::BorderRadius, S::num(NAN)).ok());
  EXPECT_EQ(parse(PropertyId::BorderRadius, S::num(0)).as<Number>().value, 0.0f);
  // A clamped width still counts as set: -1 gives {1, 0}, not the unset value.
  EXPECT_EQ(parse(PropertyId::BorderStartWidth, S::num(-1)).as<OptionalFloat>(), (OptionalFloat{1, 0}));
  EXPECT_EQ(parse(PropertyId::BorderTopLeftRadius, S::num(6)).as<OptionalFloat>(), (OptionalFloat{1, 6}));
  // borderWidth takes numbers only, while the outline properties also read lengths from text. 1rem
  // resolves to 16 here, outlineWidth stops at 0, and outlineOffset keeps its sign.
  EXPECT_FALSE(parse(PropertyId::BorderWidth, S::str("1px")).ok());
  EXPECT_EQ(parse(PropertyId::OutlineWidth, S::str("-2px")).as<Number>().value, 0.0f);
  EXPECT_EQ(parse(PropertyId::OutlineWidth, S::str("1rem")).as<Number>().value, 16.0f);
  EXPECT_EQ(parse(PropertyId::OutlineOffset, S::str("-2px")).as<Number>().value, -2.0f);
}

// For the outline, "hidden" and "none" give the same value. The first field is 1 for outlineStyle
// and 0 for borderStyle, so the two properties' results differ even for a shared keyword.
TEST(ParseDeclaration, LineStyles) {
  EXPECT_EQ(parse(PropertyId::BorderStyle, S::str("dotted")).as<LineStyleValue>(), (LineStyleValue{0, 2}));
  EXPECT_EQ(parse(PropertyId::OutlineStyle, S::str("hidden")).as<LineStyleValue>(), (LineStyleValue{1, 0}));
  EXPECT_EQ(parse(PropertyId::OutlineStyle, S::str("none")).as<LineStyleValue>(), (LineStyleValue{1, 0}));
}

TEST(ParseDeclaration, Colors) {
  // Short hex doubles each digit, so #0f08 expands to 00 FF 00 88, packed with red in the highest
  // byte and alpha in the lowest. The leading 1 separates a parsed colour from the initial {0, 0}.
  EXPECT_EQ(parse(PropertyId::BackgroundColor, S::str("#0f08")).as<ColorValue>(),
            (ColorValue{1, 0x00FF0088}));
  // The percentages add up to 60, so they are rescaled to 50 and 50 and the result's alpha is
  // multiplied by 0.6. Red and blue become 127.5, rounded to 0x80, and alpha becomes 0.6 * 255 =
  // 153, which is 0x99.
  EXPECT_EQ(parse(PropertyId::CaretColor, S::str("color-mix(in srgb, red 30%, blue 30%)")).as<ColorValue>(),
            (ColorValue{1, 0x80008099}));
  // Colours come from text only, so a number is not read as a packed value. "currentcolor" is
  // refused for color because parse_value resolves it before calling the parser.
  EXPECT_FALSE(parse(PropertyId::Color, S::num(0xFF)).ok());
  EXPECT_FALSE(parse(PropertyId::Color, S::str("currentcolor")).ok());
}

// Iteration counts are truncated and clamped to 32 bits: 2.7 gives 2, negatives and NaN give 0,
// and 1e12 saturates at 4294967295.
TEST(ParseDeclaration, CountsAndRates) {
  using P = PropertyId;
  EXPECT_EQ(parse(P::AnimationIterationCount, S::num(2.7f)).as<OptionalIndex>(), (OptionalIndex{1, 2}));
  EXPECT_EQ(parse(P::AnimationIterationCount, S::num(-1)).as<OptionalIndex>(), (OptionalIndex{1, 0}));
  EXPECT_EQ(parse(P::AnimationIterationCount, S::num(NAN)).as<OptionalIndex>(), (OptionalIndex{1, 0}));
  EXPECT_EQ(parse(P::AnimationIterationCount, S::num(1e12f)).as<OptionalIndex>(),
            (OptionalIndex{1, 4294967295u}));
  // Infinite is stored as an unset count, the same as the initial value, so a reader must check
  // the flag before using the number; a set count of 0 is something else.
  EXPECT_EQ(parse(P::AnimationIterationCount, S::str("infinite")), parse(P::AnimationIterationCount, S::null()));
  EXPECT_FALSE(parse(P::AnimationIterationCount, S::str("2")).ok());
  // A frame rate of zero or less falls back to unset instead of failing.
  EXPECT_EQ(parse(P::AnimationFrameRate, S::num(0)).as<OptionalFloat>(), (OptionalFloat{0, 0}));
  EXPECT_EQ(parse(P::AnimationFrameRate, S::num(-5)).as<OptionalFloat>(), (OptionalFloat{0, 0}));
  EXPECT_EQ(parse(P::AnimationFrameRate, S::num(30)).as<OptionalFloat>(), (OptionalFloat{1, 30}));
  EXPECT_FALSE(parse(P::AnimationFrameRate, S::str("30")).ok());
  // Unlike the iteration count, a line count refuses negatives and NaN. Zero is accepted and stays
  // marked as set, and fractions are cut, so 3.9 gives 3.
  EXPECT_FALSE(parse(P::NumberOfLines, S::num(-1)).ok());
  EXPECT_FALSE(parse(P::NumberOfLines, S::num(NAN)).ok());
  EXPECT_EQ(parse(P::NumberOfLines, S::num(0)).as<OptionalIndex>(), (OptionalIndex{1, 0}));
  EXPECT_EQ(parse(P::NumberOfLines, S::num(3.9f)).as<OptionalIndex>(), (OptionalIndex{1, 3}));
}

// Three ways of treating a negative length sit side by side: the decoration thickness clamps it to
// 0, the underline offset keeps it, and the stroke width refuses it. "from-font" and "auto" give
// the unset value for the first two.
TEST(ParseDeclaration, OptionalLengths) {
  using P = PropertyId;
  EXPECT_EQ(parse(P::TextDecorationThickness, S::str("from-font")).as<OptionalFloat>(), (OptionalFloat{}));
  EXPECT_EQ(parse(P::TextDecorationThickness, S::str("-2px")).as<OptionalFloat>(), (OptionalFloat{1, 0}));
  EXPECT_EQ(parse(P::TextUnderlineOffset, S::str("-2px")).as<OptionalFloat>(), (OptionalFloat{1, -2}));
  EXPECT_EQ(parse(P::TextUnderlineOffset, S::str("auto")).as<OptionalFloat>(), (OptionalFloat{}));
  EXPECT_FALSE(parse(P::StrokeWidth, S::num(-1)).ok());
  EXPECT_FALSE(parse(P::StrokeWidth, S::str("-1px")).ok());
  // Points convert at 96/72 pixels each, so 3pt becomes 4.
  EXPECT_EQ(parse(P::StrokeWidth, S::str("3pt")).as<OptionalFloat>(), (OptionalFloat{1, 4}));
  // Vertical alignment is stored as a fraction: 0.5 for the centre and 1 for the bottom. Here
  // "auto" is a set 0, not the unset value it gives for the underline offset.
  EXPECT_EQ(parse(P::TextAlignVertical, S::str("center")).as<OptionalFloat>(), (OptionalFloat{1, 0.5f}));
  EXPECT_EQ(parse(P::TextAlignVertical, S::str("bottom")).as<OptionalFloat>(), (OptionalFloat{1, 1}));
  EXPECT_EQ(parse(P::TextAlignVertical, S::str("auto")).as<OptionalFloat>(), (OptionalFloat{1, 0}));
}

// Null succeeds only for ids inside the property table; 200 lies past its 158 entries and must be
// refused before it is used as an index.
TEST(ParseDeclaration, OutOfRangeIdIsRefused) {
  EXPECT_FALSE(parse_declaration(PropertyId(200), S::null()).ok());
}

// Checking every id catches a name that is duplicated or missing from the reverse lookup. The
// lookup is case-sensitive, so "Display" finds nothing although "display" does.
TEST(PropertyNames, RoundTrip) {
  for (size_t i = 0; i < kPropertyCount; ++i)
    EXPECT_EQ(property_from_name(property_name(PropertyId(i))), PropertyId(i));
  EXPECT_EQ(property_name(PropertyId::VerticalAlign), "verticalAlign");
  EXPECT_EQ(property_name(PropertyId::BorderTopStartRadius), "borderTopStartRadius");
  EXPECT_FALSE(property_from_name("Display"));
  EXPECT_FALSE(property_from_name("nope"));
}

// Lists are reference counted and shared between copies, while a grid line name is duplicated for
// each value.
TEST(DeclaredValue, CopiesShareListsAndCopyOwnedData) {
  const DeclaredValue shadows = parse(PropertyId::BoxShadow, S::str("1px 2px red, 3px 4px blue"));
  ASSERT_TRUE(shadows.ok());
  const DeclaredValue copy = shadows;
  EXPECT_EQ(copy.as<ListRef<css::Shadow>>().get(), shadows.as<ListRef<css::Shadow>>().get());
  // The two references are shadows and copy. Another live copy, or an as() that returned the list
  // reference by value, would raise the count.
  EXPECT_EQ(shadows.as<ListRef<css::Shadow>>().use_count(), 2u);
  const DeclaredValue line = parse(PropertyId::GridRow, S::str("main"));
  const DeclaredValue line_copy = line;
  EXPECT_EQ(line_copy, line);
  // The copy compares equal by content, yet its name sits at a different address, so either value
  // can be destroyed without leaving the other with a dangling name.
  EXPECT_NE(line_copy.as<GridPlacementPair>().start.name.data(),
            line.as<GridPlacementPair>().start.name.data());
}

}  // namespace
}  // namespace qel_core::style
