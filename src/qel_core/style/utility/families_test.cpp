// The utility families against the examples of their grammars: each case
// is a utility text and the exact declarations it compiles to, or none.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "qel_core/style/box_values.h"
#include "qel_core/style/parse_value.h"
#include "qel_core/style/utility/builders.h"
#include "qel_core/style/utility/declaration_items.h"
#include "qel_core/style/utility/test_helpers.h"
#include "qel_core/style/utility/values.h"
#include "testing/capturing_logger.h"

namespace qel_core::style::utility {
namespace {

using namespace style::utility::testing;
using P = PropertyId;
using V = VisualKind;

// The base of most builders below: they differ in how they make the value and end in this property
// item.
DeclarationItem prop(P p, DeclaredValue v) { return DeclarationItem::property(p, std::move(v)); }
DeclarationItem num(P p, float n) { return prop(p, number(p, n)); }
// The expected value comes from the real property parser, so the tests can state plain CSS text. A
// text the parser refuses becomes an unset value here, and a table row with the same bad keyword
// would compare equal to it; that is why some tests also look for ValueKind::Unset.
DeclarationItem txt(P p, std::string_view t) { return prop(p, parse_value(p, StyleInput::str(t))); }
DeclarationItem col(P p, css::PackedColor c) { return prop(p, color(c)); }
// An explicit reset, which is still a declaration: max-w-none and text-current expect one item
// with an unset value, not an empty list.
DeclarationItem nul(P p) { return prop(p, DeclaredValue::unset()); }
// Kinds that carry no data, such as BackgroundNone, use the empty payload. For the others the
// argument is written in its exact type, as in 2.0f or uint8_t(0x8F), because the payload is read
// back by type.
DeclarationItem vis(V k, VisualValue::Payload pl = {}) {
  return DeclarationItem::visual(k, std::move(pl));
}
// A separate item kind from prop. flex, for example, expects a plain Display item followed by a
// default for the row direction, and outline-dashed a plain style followed by a default width.
DeclarationItem dflt(P p, DeclaredValue v) {
  return DeclarationItem::default_value(p, std::move(v));
}
// Takes no fraction, unlike cc below. It goes with the border and outline widths, which name no
// colour of their own: border-2 expects the width 2 and then this item for BorderColor.
DeclarationItem ccd(P p) { return DeclarationItem::current_color_default(p); }
// The fraction is the opacity after the slash: border-current/50 expects 0.5 and border-x-current
// expects 1 on both sides.
DeclarationItem cc(P p, float f) { return DeclarationItem::current_color(p, f); }
DeclarationItem ccv(ColorTarget t, float f) { return DeclarationItem::current_color_visual(t, f); }
// The number is a fraction of one, not a percentage: gap-[50%] is 0.5 and -top-full is -1.
DeclarationItem pct(P p, float f) {
  return prop(p, spacing_style_value(p, {SpacingValue::Form::Fraction, f}));
}
DeclarationItem automatic(P p) {
  return prop(p, spacing_style_value(p, {SpacingValue::Form::Auto, 0}));
}
// What the flag means depends on the kind: 0 or 1 for Wrap, an axis such as kVertical for
// SpaceReverse and ChildSpacing, and a plain 0 for CaretColor, which uses the colour argument
// instead. Arguments a kind does not need keep their defaults.
DeclarationItem flow(TextFlowKind k, uint8_t flag, DeclaredValue amount = {},
                     css::PackedColor c = 0) {
  TextFlow f;
  f.kind = k;
  f.flag = flag;
  f.amount = std::move(amount);
  f.color = c;
  return DeclarationItem::text_flow(std::move(f));
}

// The text is only borrowed, so whatever it points to must live as long as the case. Literals do
// by themselves; names put together at run time need storage of their own, as in
// other_static_rows.
struct Case {
  std::string_view text;
  std::optional<Declarations> expected;  // none: no match
};

// Three outcomes are told apart: no match expected, a match missing, and a match with the wrong
// content. The loop goes on after a failure, so one bad utility does not hide the ones after it,
// and the class text is printed with each message.
void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::optional<Declarations> got = utility(c.text);
    if (!c.expected) {
      EXPECT_FALSE(got) << c.text << " should not match";
      continue;
    }
    // Reported without ending the test, and skipped before the result is dereferenced below.
    if (!got) {
      ADD_FAILURE() << c.text << " did not match";
      continue;
    }
    // The sizes are compared on their own because this form prints both counts, while the equality
    // check below reports just true or false.
    EXPECT_EQ(got->size(), c.expected->size()) << c.text;
    EXPECT_TRUE(declarations_equal(*got, *c.expected)) << c.text;
  }
}

// Gives an empty list a type. list({}) in a case is a present but empty result, meaning the
// utility is accepted and sets nothing, as with transform; a bare {} would make the optional empty
// and mean no match.
Declarations list(std::initializer_list<DeclarationItem> items) { return Declarations(items); }
const std::optional<Declarations> none = std::nullopt;

// A sample of the fixed names taken through the general utility helper. The full list is checked
// against static_utility itself in TheWholeTable below.
TEST(StaticUtilities, Vocabulary) {
  for (std::string_view name : {"place-self-auto", "place-content-between"}) {
    std::optional<Declarations> d = utility(name);
    // Asserted, not expected, because the loop below dereferences d.
    ASSERT_TRUE(d && d->size() == 2) << name;
    for (const DeclarationItem& item : *d) EXPECT_NE(property(item).value.kind, ValueKind::Unset);
  }
  // Several names share one result on purpose: inline and inline-block both expect the block
  // display, and overflow-x-hidden expects the hidden value of the single Overflow property. Sides
  // of a gradient are given as an angle, so to-r is 1.5707964, a quarter turn in radians, while
  // the corner to-br uses the two flags and leaves the angle at 0. The last three cases show that
  // a name must match to the letter: a capital, a trailing space or extra text is no match.
  check({
      {"inline", list({txt(P::Display, "block")})},
      {"inline-block", list({txt(P::Display, "block")})},
      {"flex",
       list({txt(P::Display, "flex"), dflt(P::FlexDirection, text(P::FlexDirection, "row"))})},
      {"inline-flex",
       list({txt(P::Display, "flex"), dflt(P::FlexDirection, text(P::FlexDirection, "row"))})},
      {"inline-grid", list({txt(P::Display, "grid")})},
      {"content-normal", list({txt(P::AlignContent, "stretch")})},
      {"justify-normal", list({txt(P::JustifyContent, "normal")})},
      {"justify-items-end", list({txt(P::JustifyItems, "end")})},
      {"justify-self-end", list({txt(P::JustifySelf, "flex-end")})},
      {"self-end", list({txt(P::AlignSelf, "flex-end")})},
      {"place-items-center", list({txt(P::AlignItems, "center"), txt(P::JustifyItems, "center")})},
      {"text-balance", list({flow(TextFlowKind::Wrap, 0)})},
      {"text-nowrap", list({flow(TextFlowKind::Wrap, 1)})},
      {"decoration-from-font", list({txt(P::TextDecorationThickness, "auto")})},
      {"outline-hidden", list({txt(P::OutlineStyle, "none")})},
      {"overflow-x-hidden", list({txt(P::Overflow, "hidden")})},
      {"transform", list({})},
      {"bg-gradient-to-r", list({vis(V::GradientGeometry, GradientGeometry{0, 0, 0, 1.5707964f})})},
      {"bg-linear-to-r", list({vis(V::GradientGeometry, GradientGeometry{0, 0, 0, 1.5707964f})})},
      {"bg-linear-to-br", list({vis(V::GradientGeometry, GradientGeometry{1, 1, 1, 0})})},
      {"bg-radial", list({vis(V::GradientGeometry, GradientGeometry{2, 3, 0, 0})})},
      {"line-clamp-none",
       list({prop(P::NumberOfLines, DeclaredValue(ValueKind::LineCount, OptionalIndex{1, 0}))})},
      {"flex-1", list({num(P::FlexGrow, 1), num(P::FlexShrink, 1), num(P::FlexBasis, 0)})},
      {"flex-none", list({num(P::FlexGrow, 0), num(P::FlexShrink, 0), txt(P::FlexBasis, "auto")})},
      {"truncate",
       list({prop(P::NumberOfLines, DeclaredValue(ValueKind::LineCount, OptionalIndex{1, 1})),
             txt(P::TextOverflow, "ellipsis"), flow(TextFlowKind::Wrap, 1),
             txt(P::Overflow, "hidden")})},
      {"outline-dashed",
       list({txt(P::OutlineStyle, "dashed"), dflt(P::OutlineWidth, number(P::OutlineWidth, 3)),
             ccd(P::OutlineColor)})},
      {"text-current", list({nul(P::Color)})},
      {"aspect-auto", list({nul(P::AspectRatio)})},
      {"tabular-nums", list({vis(V::FontVariant, FontVariantFlags{0x08, 0x10})})},
      {"normal-nums", list({vis(V::FontVariant, FontVariantFlags{0x00, 0xFE})})},
      {"grayscale", list({vis(V::FilterFunction,
                              FilterSlot{css::FilterKind::Grayscale, 1, kElementFilter, 3})})},
      {"backdrop-sepia",
       list({vis(V::FilterFunction, FilterSlot{css::FilterKind::Sepia, 1, kBackdropFilter, 8})})},
      {"transition", list({vis(V::TransitionGroups, uint8_t(0x8F))})},
      {"ease-initial", list({vis(V::Easing, CubicBezierValue{0.25f, 0.1f, 0.25f, 1})})},
      {"animate-none", list({vis(V::AnimationPreset, uint8_t(255))})},
      {"space-y-reverse", list({flow(TextFlowKind::SpaceReverse, kVertical)})},
      {"shadow-none", list({vis(V::BoxShadowList, empty_shared_list())})},
      {"Flex", none},
      {"flex ", none},
      {"hidden-and-twenty-two!", none},
  });
}

TEST(StaticUtilities, KeywordsTheParserRefusesResetTheProperty) {
  // Every keyword of the table is one the property parser takes; a refused
  // one would silently reset the property.
  for (std::string_view name :
       {"flow-root", "sticky", "text-start", "align-text-top", "antialiased", "glass-clear",
        "corner-squircle", "object-scale-down", "grid-flow-col-dense", "col-span-full",
        "auto-cols-fr", "decoration-wavy", "border-hidden", "box-content", "collapse"}) {
    // One item is taken and only its kind is checked, not its value. That is enough here, since a
    // refused keyword shows up as Unset, and the values of these names are compared in
    // TheWholeTable.
    DeclarationItem item = only(name);
    EXPECT_NE(property(item).value.kind, ValueKind::Unset) << name;
  }
}

// Covers the steps around the prefix table: bare names, the leading minus, texts that stop short,
// and prefixes that begin alike.
TEST(Dispatch, BareUtilitiesAndNegatives) {
  // The first two cases expect whatever the spelled-out form gives, so they tie ring to ring-1 and
  // rounded-t to rounded-t-sm without stating the values. A minus works only for prefixes that
  // accept it: -m-4 is -16, four steps of 4 pixels, but -p-4 is no match. to-red-500 and top-4
  // must not be mixed up, and inset-s-4 must reach its own row even though inset stands earlier in
  // the table and begins the same way.
  check({
      {"ring", utility("ring-1")},
      {"rounded-t", utility("rounded-t-sm")},
      {"rounded", list({num(P::BorderRadius, 4)})},
      {"border", list({num(P::BorderWidth, 1), ccd(P::BorderColor)})},
      {"border-x",
       list({num(P::BorderLeftWidth, 1), num(P::BorderRightWidth, 1), ccd(P::BorderColor)})},
      {"outline",
       list({num(P::OutlineWidth, 1), dflt(P::OutlineStyle, text(P::OutlineStyle, "solid")),
             ccd(P::OutlineColor)})},
      {"grow", list({num(P::FlexGrow, 1)})},
      {"blur",
       list({vis(V::FilterFunction, FilterSlot{css::FilterKind::Blur, 8, kElementFilter, 0})})},
      {"-ring", none},
      {"-border", none},
      {"-p-4", none},
      {"-m-4", list({num(P::Margin, -16)})},
      {"-z-10", list({num(P::ZIndex, -10)})},
      {"", none},
      {"p-", none},
      {"p", none},
      {"qq-4", none},
      {"P-4", none},
      // Reaches "perspective", not "pe"; 500 is no key of the scale.
      {"perspective-500", none},
      {"perspective-normal", list({vis(V::Perspective, OptionalFloat{1, 500})})},
      {"to-red-500", list({vis(V::GradientToColor, StopColor{0xFB2C36FFu, 0})})},
      {"top-4", list({num(P::Top, 16)})},
      {"inset-s-4",
       list({prop(P::Start, spacing_style_value(P::Start, {SpacingValue::Form::Pixels, 16}))})},
      {"[font-feature-settings:'ss01'_1]", list({txt(P::FontFeatureSettings, "'ss01' 1")})},
      {"[font-feature-settings:'ss01'", none},
  });
  // A theme of its own, so taking an entry out of the shadow scale does not touch the one the
  // other tests use. Bare shadow then stops matching, which shows that its default is looked up in
  // the theme and is not a constant.
  UtilityTheme no_default = default_utility_theme();
  no_default.shadow.erase("");
  EXPECT_FALSE(compile_utility(no_default, "shadow"));
  // With the common theme the bare inset-shadow has no default either, although inset-shadow with
  // a value works.
  EXPECT_FALSE(compile_utility(theme(), "inset-shadow"));
}

// Tests the text rewrite alone first and then its effect on a whole class, at a root size of 20
// and at the usual 16.
TEST(Dispatch, RemRewriting) {
  UtilityTheme t = default_utility_theme();
  t.rem = 20;
  // 1.5 times 20 is 30, and the unit changes from rem to px. The next cases are left as they are:
  // rem must be the whole unit, so rems and remx do not count, and neither does a number inside
  // quotes or straight after a backslash.
  EXPECT_EQ(rewrite_rem("p-[1.5rem]", 20), "p-[30px]");
  EXPECT_EQ(rewrite_rem("m-[2rems]", 20), "m-[2rems]");
  EXPECT_EQ(rewrite_rem("m-[2remx]", 20), "m-[2remx]");
  EXPECT_EQ(rewrite_rem("text-['1rem']", 20), "text-['1rem']");
  EXPECT_EQ(rewrite_rem("m-[\\1rem]", 20), "m-[\\1rem]");
  // The same rule end to end: 2rem at a root size of 20 is 40 pixels.
  std::optional<Declarations> d = compile_utility(t, "m-[2rem]");
  ASSERT_TRUE(d);
  EXPECT_TRUE(declarations_equal(*d, list({num(P::Margin, 40)})));
  // At 16 the rewrite step does not apply, so the length reader itself has to turn 2rem into 32
  // pixels.
  std::optional<Declarations> at16 = utility("m-[2rem]");
  ASSERT_TRUE(at16);
  EXPECT_TRUE(declarations_equal(*at16, list({num(P::Margin, 32)})));
}

// The whole static vocabulary, name by name: a wrong property, keyword or
// order in any row of the table fails here.
struct KeywordRow {
  std::string_view name;
  P property;
  // The CSS text handed to the property parser, which often differs from the end of the name:
  // justify-end expects flex-end, and content-between expects space-between.
  std::string_view keyword;
};
// Names that come down to one property and one keyword belong here; those with several
// declarations, visual values or resets go into other_static_rows. A name may stand in just one of
// the two lists, and a new static utility has to be added to one of them, or the count at the end
// of TheWholeTable no longer agrees. Look-alike families can differ: justify-items-end expects
// end, while justify-self-end expects flex-end.
const KeywordRow kKeywordRows[] = {
      {"block", P::Display, "block"},
      {"inline", P::Display, "block"},
      {"inline-block", P::Display, "block"},
      {"grid", P::Display, "grid"},
      {"inline-grid", P::Display, "grid"},
      {"flow-root", P::Display, "flow-root"},
      {"hidden", P::Display, "none"},
      {"visible", P::Visibility, "visible"},
      {"invisible", P::Visibility, "hidden"},
      {"collapse", P::Visibility, "hidden"},
      {"static", P::Position, "static"},
      {"fixed", P::Position, "fixed"},
      {"absolute", P::Position, "absolute"},
      {"relative", P::Position, "relative"},
      {"sticky", P::Position, "sticky"},
      {"box-border", P::BoxSizing, "border-box"},
      {"box-content", P::BoxSizing, "content-box"},
      {"overflow-visible", P::Overflow, "visible"},
      {"overflow-hidden", P::Overflow, "hidden"},
      {"overflow-clip", P::Overflow, "hidden"},
      {"overflow-x-hidden", P::Overflow, "hidden"},
      {"overflow-y-hidden", P::Overflow, "hidden"},
      {"flex-row", P::FlexDirection, "row"},
      {"flex-row-reverse", P::FlexDirection, "row-reverse"},
      {"flex-col", P::FlexDirection, "column"},
      {"flex-col-reverse", P::FlexDirection, "column-reverse"},
      {"flex-wrap", P::FlexWrap, "wrap"},
      {"flex-wrap-reverse", P::FlexWrap, "wrap-reverse"},
      {"flex-nowrap", P::FlexWrap, "nowrap"},
      {"justify-start", P::JustifyContent, "flex-start"},
      {"justify-end", P::JustifyContent, "flex-end"},
      {"justify-center", P::JustifyContent, "center"},
      {"justify-between", P::JustifyContent, "space-between"},
      {"justify-around", P::JustifyContent, "space-around"},
      {"justify-evenly", P::JustifyContent, "space-evenly"},
      {"justify-stretch", P::JustifyContent, "stretch"},
      {"justify-normal", P::JustifyContent, "normal"},
      {"content-start", P::AlignContent, "flex-start"},
      {"content-end", P::AlignContent, "flex-end"},
      {"content-center", P::AlignContent, "center"},
      {"content-between", P::AlignContent, "space-between"},
      {"content-around", P::AlignContent, "space-around"},
      {"content-evenly", P::AlignContent, "space-evenly"},
      {"content-stretch", P::AlignContent, "stretch"},
      {"content-normal", P::AlignContent, "stretch"},
      {"items-start", P::AlignItems, "flex-start"},
      {"items-end", P::AlignItems, "flex-end"},
      {"items-center", P::AlignItems, "center"},
      {"items-baseline", P::AlignItems, "baseline"},
      {"items-stretch", P::AlignItems, "stretch"},
      {"self-auto", P::AlignSelf, "auto"},
      {"self-start", P::AlignSelf, "flex-start"},
      {"self-end", P::AlignSelf, "flex-end"},
      {"self-center", P::AlignSelf, "center"},
      {"self-stretch", P::AlignSelf, "stretch"},
      {"self-baseline", P::AlignSelf, "baseline"},
      {"justify-items-start", P::JustifyItems, "start"},
      {"justify-items-end", P::JustifyItems, "end"},
      {"justify-items-center", P::JustifyItems, "center"},
      {"justify-items-stretch", P::JustifyItems, "stretch"},
      {"justify-items-normal", P::JustifyItems, "normal"},
      {"justify-self-auto", P::JustifySelf, "auto"},
      {"justify-self-start", P::JustifySelf, "flex-start"},
      {"justify-self-end", P::JustifySelf, "flex-end"},
      {"justify-self-center", P::JustifySelf, "center"},
      {"justify-self-stretch", P::JustifySelf, "stretch"},
      {"grid-cols-none", P::GridTemplateColumns, "none"},
      {"grid-rows-none", P::GridTemplateRows, "none"},
      {"col-auto", P::GridColumn, "auto"},
      {"row-auto", P::GridRow, "auto"},
      {"col-span-full", P::GridColumn, "1 / -1"},
      {"row-span-full", P::GridRow, "1 / -1"},
      {"grid-flow-row", P::GridAutoFlow, "row"},
      {"grid-flow-col", P::GridAutoFlow, "column"},
      {"grid-flow-dense", P::GridAutoFlow, "row dense"},
      {"grid-flow-row-dense", P::GridAutoFlow, "row dense"},
      {"grid-flow-col-dense", P::GridAutoFlow, "column dense"},
      {"auto-cols-auto", P::GridAutoColumns, "auto"},
      {"auto-cols-min", P::GridAutoColumns, "min-content"},
      {"auto-cols-max", P::GridAutoColumns, "max-content"},
      {"auto-cols-fr", P::GridAutoColumns, "minmax(0, 1fr)"},
      {"auto-rows-auto", P::GridAutoRows, "auto"},
      {"auto-rows-min", P::GridAutoRows, "min-content"},
      {"auto-rows-max", P::GridAutoRows, "max-content"},
      {"auto-rows-fr", P::GridAutoRows, "minmax(0, 1fr)"},
      {"text-left", P::TextAlign, "left"},
      {"text-center", P::TextAlign, "center"},
      {"text-right", P::TextAlign, "right"},
      {"text-justify", P::TextAlign, "justify"},
      {"text-start", P::TextAlign, "start"},
      {"text-end", P::TextAlign, "end"},
      {"uppercase", P::TextTransform, "uppercase"},
      {"lowercase", P::TextTransform, "lowercase"},
      {"capitalize", P::TextTransform, "capitalize"},
      {"normal-case", P::TextTransform, "none"},
      {"italic", P::FontStyle, "italic"},
      {"not-italic", P::FontStyle, "normal"},
      {"underline", P::TextDecorationLine, "underline"},
      {"line-through", P::TextDecorationLine, "line-through"},
      {"no-underline", P::TextDecorationLine, "none"},
      {"decoration-solid", P::TextDecorationStyle, "solid"},
      {"decoration-double", P::TextDecorationStyle, "double"},
      {"decoration-dotted", P::TextDecorationStyle, "dotted"},
      {"decoration-dashed", P::TextDecorationStyle, "dashed"},
      {"decoration-wavy", P::TextDecorationStyle, "wavy"},
      {"decoration-auto", P::TextDecorationThickness, "auto"},
      {"decoration-from-font", P::TextDecorationThickness, "auto"},
      {"underline-offset-auto", P::TextUnderlineOffset, "auto"},
      {"antialiased", P::FontSmoothing, "antialiased"},
      {"subpixel-antialiased", P::FontSmoothing, "auto"},
      {"align-baseline", P::VerticalAlign, "baseline"},
      {"align-middle", P::VerticalAlign, "middle"},
      {"align-text-top", P::VerticalAlign, "text-top"},
      {"align-text-bottom", P::VerticalAlign, "text-bottom"},
      {"border-none", P::BorderStyle, "none"},
      {"border-solid", P::BorderStyle, "solid"},
      {"border-dashed", P::BorderStyle, "dashed"},
      {"border-dotted", P::BorderStyle, "dotted"},
      {"border-hidden", P::BorderStyle, "hidden"},
      {"outline-none", P::OutlineStyle, "none"},
      {"outline-hidden", P::OutlineStyle, "none"},
      {"corner-round", P::BorderCurve, "circular"},
      {"corner-squircle", P::BorderCurve, "continuous"},
      {"glass", P::GlassEffect, "regular"},
      {"glass-clear", P::GlassEffect, "clear"},
      {"glass-none", P::GlassEffect, "none"},
      {"object-contain", P::ObjectFit, "contain"},
      {"object-cover", P::ObjectFit, "cover"},
      {"object-fill", P::ObjectFit, "fill"},
      {"object-none", P::ObjectFit, "none"},
      {"object-scale-down", P::ObjectFit, "scale-down"},
      {"backface-visible", P::BackfaceVisibility, "visible"},
      {"backface-hidden", P::BackfaceVisibility, "hidden"},
};

// Builds the rows that a name, property and keyword cannot describe. The fixed rows come first as
// literals; the place, gradient and outline families are then put together from their parts, so
// that each combination is written once.
std::vector<Case> other_static_rows() {
  // A limit of 0 is a real value and not a reset: line-clamp-none expects the index 0 marked as
  // present, and truncate expects 1.
  auto lines = [](int n) { return prop(P::NumberOfLines, DeclaredValue(ValueKind::LineCount, OptionalIndex{1, uint32_t(n)})); };
  const DeclarationItem row_default = dflt(P::FlexDirection, text(P::FlexDirection, "row"));
  // The transition values are bit masks. Colors, opacity, transform and shadow are 0x01, 0x02,
  // 0x04 and 0x08 on their own; plain transition is 0x8F, those four bits together with 0x80, and
  // transition-all is 0xFF. The numeral styles come in opposing pairs: tabular-nums is 0x08 with
  // 0x10 in the second byte, and proportional-nums has the two swapped. The second byte of
  // normal-nums is 0xFE, which leaves out 0x01, the bit of small-caps. animate-none is 255, well
  // apart from the presets 0 to 3.
  std::vector<Case> rows = {
      {"flex", list({txt(P::Display, "flex"), row_default})},
      {"inline-flex", list({txt(P::Display, "flex"), row_default})},
      {"aspect-auto", list({nul(P::AspectRatio)})},
      {"flex-1", list({num(P::FlexGrow, 1), num(P::FlexShrink, 1), num(P::FlexBasis, 0)})},
      {"flex-auto", list({num(P::FlexGrow, 1), num(P::FlexShrink, 1), txt(P::FlexBasis, "auto")})},
      {"flex-initial", list({num(P::FlexGrow, 0), num(P::FlexShrink, 1), txt(P::FlexBasis, "auto")})},
      {"flex-none", list({num(P::FlexGrow, 0), num(P::FlexShrink, 0), txt(P::FlexBasis, "auto")})},
      {"grow", list({num(P::FlexGrow, 1)})},
      {"shrink", list({num(P::FlexShrink, 1)})},
      {"text-current", list({nul(P::Color)})},
      {"text-inherit", list({nul(P::Color)})},
      {"text-wrap", list({flow(TextFlowKind::Wrap, 0)})},
      {"text-balance", list({flow(TextFlowKind::Wrap, 0)})},
      {"whitespace-normal", list({flow(TextFlowKind::Wrap, 0)})},
      {"text-nowrap", list({flow(TextFlowKind::Wrap, 1)})},
      {"whitespace-nowrap", list({flow(TextFlowKind::Wrap, 1)})},
      {"text-pretty", list({flow(TextFlowKind::Pretty, 0)})},
      {"text-ellipsis", list({txt(P::TextOverflow, "ellipsis")})},
      {"text-clip", list({txt(P::TextOverflow, "clip")})},
      {"truncate", list({lines(1), txt(P::TextOverflow, "ellipsis"), flow(TextFlowKind::Wrap, 1),
                         txt(P::Overflow, "hidden")})},
      {"line-clamp-none", list({lines(0)})},
      {"select-none", list({txt(P::UserSelect, "none")})},
      {"select-text", list({txt(P::UserSelect, "text")})},
      {"select-auto", list({txt(P::UserSelect, "auto")})},
      {"pointer-events-auto", list({txt(P::PointerEvents, "auto")})},
      {"pointer-events-none", list({txt(P::PointerEvents, "none")})},
      {"small-caps", list({vis(V::FontVariant, FontVariantFlags{0x01, 0x00})})},
      {"normal-nums", list({vis(V::FontVariant, FontVariantFlags{0x00, 0xFE})})},
      {"oldstyle-nums", list({vis(V::FontVariant, FontVariantFlags{0x02, 0x04})})},
      {"lining-nums", list({vis(V::FontVariant, FontVariantFlags{0x04, 0x02})})},
      {"tabular-nums", list({vis(V::FontVariant, FontVariantFlags{0x08, 0x10})})},
      {"proportional-nums", list({vis(V::FontVariant, FontVariantFlags{0x10, 0x08})})},
      {"text-shadow-none", list({vis(V::TextShadowList, empty_shared_list())})},
      {"bg-none", list({vis(V::BackgroundNone)})},
      {"bg-radial", list({vis(V::GradientGeometry, GradientGeometry{2, 3, 0, 0})})},
      {"bg-conic", list({vis(V::GradientGeometry, GradientGeometry{3, 0, 0, 0})})},
      {"shadow-none", list({vis(V::BoxShadowList, empty_shared_list())})},
      {"inset-shadow-none", list({vis(V::InsetShadowList, empty_shared_list())})},
      {"ring-inset", list({vis(V::RingInset)})},
      {"filter-none", list({vis(V::FilterClear, uint8_t(kElementFilter))})},
      {"backdrop-filter-none", list({vis(V::FilterClear, uint8_t(kBackdropFilter))})},
      {"grayscale", list({vis(V::FilterFunction, FilterSlot{css::FilterKind::Grayscale, 1, kElementFilter, 3})})},
      {"invert", list({vis(V::FilterFunction, FilterSlot{css::FilterKind::Invert, 1, kElementFilter, 5})})},
      {"sepia", list({vis(V::FilterFunction, FilterSlot{css::FilterKind::Sepia, 1, kElementFilter, 7})})},
      {"backdrop-grayscale",
       list({vis(V::FilterFunction, FilterSlot{css::FilterKind::Grayscale, 1, kBackdropFilter, 3})})},
      {"backdrop-invert",
       list({vis(V::FilterFunction, FilterSlot{css::FilterKind::Invert, 1, kBackdropFilter, 5})})},
      {"backdrop-sepia",
       list({vis(V::FilterFunction, FilterSlot{css::FilterKind::Sepia, 1, kBackdropFilter, 8})})},
      {"transform-none", list({vis(V::TransformNone)})},
      {"translate-none", list({vis(V::TranslateNone)})},
      {"scale-none", list({vis(V::ScaleNone)})},
      {"rotate-none", list({vis(V::RotateNone)})},
      {"transform", list({})},
      {"transform-cpu", list({})},
      {"transform-gpu", list({})},
      {"transform-flat", list({})},
      {"transition", list({vis(V::TransitionGroups, uint8_t(0x8F))})},
      {"transition-all", list({vis(V::TransitionGroups, uint8_t(0xFF))})},
      {"transition-colors", list({vis(V::TransitionGroups, uint8_t(0x01))})},
      {"transition-opacity", list({vis(V::TransitionGroups, uint8_t(0x02))})},
      {"transition-transform", list({vis(V::TransitionGroups, uint8_t(0x04))})},
      {"transition-shadow", list({vis(V::TransitionGroups, uint8_t(0x08))})},
      {"transition-none", list({vis(V::TransitionNone)})},
      {"ease-initial", list({vis(V::Easing, CubicBezierValue{0.25f, 0.1f, 0.25f, 1})})},
      {"animate-spin", list({vis(V::AnimationPreset, uint8_t(0))})},
      {"animate-ping", list({vis(V::AnimationPreset, uint8_t(1))})},
      {"animate-pulse", list({vis(V::AnimationPreset, uint8_t(2))})},
      {"animate-bounce", list({vis(V::AnimationPreset, uint8_t(3))})},
      {"animate-none", list({vis(V::AnimationPreset, uint8_t(255))})},
      {"space-x-reverse", list({flow(TextFlowKind::SpaceReverse, kHorizontal)})},
      {"space-y-reverse", list({flow(TextFlowKind::SpaceReverse, kVertical)})},
  };
  // place-*: the same word for the align and then the justify property.
  struct Place {
    std::string_view prefix;
    // The align property is declared before the justify one, and the expected lists below keep
    // that order.
    P align, justify;
    // The class and the CSS keyword can differ: between stands for space-between. Elsewhere in the
    // list the two are the same word.
    std::vector<std::pair<std::string_view, std::string_view>> words;  // suffix, keyword
  };
  // The word lists are not the same for the three families: between belongs to place-content alone
  // and auto to place-self alone. Together they make 5 + 4 + 5 = 14 names.
  const Place places[] = {
      {"place-content-", P::AlignContent, P::JustifyContent,
       {{"start", "start"}, {"end", "end"}, {"center", "center"}, {"between", "space-between"},
        {"stretch", "stretch"}}},
      {"place-items-", P::AlignItems, P::JustifyItems,
       {{"start", "start"}, {"end", "end"}, {"center", "center"}, {"stretch", "stretch"}}},
      {"place-self-", P::AlignSelf, P::JustifySelf,
       {{"auto", "auto"}, {"start", "start"}, {"end", "end"}, {"center", "center"}, {"stretch", "stretch"}}},
  };
  // Static because the returned rows hold views into these strings and would dangle if the strings
  // went away when the function returns.
  static std::vector<std::string> names;  // the cases borrow their texts
  // Room for the names up front, so that adding one does not move the others. A call adds 14 place
  // names, 16 gradient names and 3 outline names, 33 in all. If the vector had to grow past its
  // capacity, the strings would move, and the views already stored in rows could point at freed
  // memory, above all for short strings kept inside the string object.
  names.reserve(64);
  for (const Place& place : places) {
    for (const auto& [suffix, word] : place.words) {
      names.push_back(std::string(place.prefix) + std::string(suffix));
      // The view is taken from the stored string, after the push, and not from the temporary that
      // was joined together.
      rows.push_back({names.back(), list({txt(place.align, word), txt(place.justify, word)})});
    }
  }
  // The gradient keywords: both spellings, sides at an angle, corners by flags.
  const std::pair<std::string_view, float> sides[] = {
      {"t", 0.0f}, {"r", 1.5707964f}, {"b", 3.1415927f}, {"l", 4.712389f}};
  // The two flags say whether the corner is on the right and at the bottom, so tr is 1, 0 and tl
  // is 0, 0.
  const std::tuple<std::string_view, uint8_t, uint8_t> corners[] = {
      {"tr", 1, 0}, {"br", 1, 1}, {"bl", 0, 1}, {"tl", 0, 0}};
  // Both spellings must give the same geometry. With 4 sides and 4 corners this adds 8 names for
  // each spelling, 16 in all.
  for (std::string_view spelling : {"bg-linear-to-", "bg-gradient-to-"}) {
    for (const auto& [side, angle] : sides) {
      names.push_back(std::string(spelling) + std::string(side));
      rows.push_back({names.back(), list({vis(V::GradientGeometry, GradientGeometry{0, 0, 0, angle})})});
    }
    // Corners use 1 in the first field where sides use 0, and keep the angle at 0; the flags alone
    // give the direction.
    for (const auto& [corner, right, bottom] : corners) {
      names.push_back(std::string(spelling) + std::string(corner));
      rows.push_back({names.back(), list({vis(V::GradientGeometry, GradientGeometry{1, right, bottom, 0})})});
    }
  }
  // Choosing a visible outline style also brings a default width of 3 and the current colour as
  // default, so that the outline shows without a width utility. outline-none and outline-hidden
  // carry no such defaults and are plain keyword rows above.
  for (std::string_view style : {"solid", "dotted", "dashed"}) {
    names.push_back("outline-" + std::string(style));
    rows.push_back({names.back(), list({txt(P::OutlineStyle, style),
                                         dflt(P::OutlineWidth, number(P::OutlineWidth, 3)), ccd(P::OutlineColor)})});
  }
  return rows;
}

// Asks static_utility directly, so a name that only a functional utility would answer does not
// pass. The set ties the two lists together: if the listed names are known, none is listed twice
// and the totals agree, then the table holds no name that is missing from the lists.
TEST(StaticUtilities, TheWholeTable) {
  std::set<std::string_view> seen;
  for (const KeywordRow& row : kKeywordRows) {
    std::optional<Declarations> got = static_utility(row.name);
    // Ends the test at the first unknown name, because the lines below dereference the result.
    ASSERT_TRUE(got) << row.name << " is not static";
    EXPECT_TRUE(declarations_equal(*got, list({txt(row.property, row.keyword)}))) << row.name;
    // A keyword the parser refused would reset the property on both sides.
    EXPECT_NE(property((*got)[0]).value.kind, ValueKind::Unset) << row.name;
    // insert reports false for a name already in the set. The same set serves both loops, so a
    // name that stands once in each list is caught as well.
    EXPECT_TRUE(seen.insert(row.name).second) << row.name << " twice";
  }
  std::vector<Case> others = other_static_rows();
  for (const Case& c : others) {
    std::optional<Declarations> got = static_utility(c.text);
    ASSERT_TRUE(got) << c.text << " is not static";
    // Compared before the contents so that a missing or extra declaration shows up as two
    // different counts.
    EXPECT_EQ(got->size(), c.expected->size()) << c.text;
    EXPECT_TRUE(declarations_equal(*got, *c.expected)) << c.text;
    EXPECT_TRUE(seen.insert(c.text).second) << c.text << " twice";
  }
  // Nothing static beyond the names above.
  EXPECT_EQ(seen.size(), static_utility_count());
}

// The order is part of the behaviour and not just a listing, because many prefixes begin with
// another one: gap-x stands before gap, text-shadow before text, ring-offset before ring. A row
// added to the table must be added here at the same place.
TEST(PrefixTable, EveryRowInTableOrder) {
  const std::string_view order[] = {
      "px", "py", "pt", "pr", "pb", "pl", "ps", "pe",
      "p", "mx", "my", "mt", "mr", "mb", "ml", "ms",
      "me", "m", "gap-x", "gap-y", "gap", "space-x", "space-y", "inset-x",
      "inset-y", "inset", "top", "right", "bottom", "left", "inset-s", "inset-e",
      "start", "end", "z", "min-w", "max-w", "min-h", "max-h", "size",
      "w", "h", "basis", "aspect", "flex", "grow", "shrink", "grid-cols",
      "grid-rows", "col-span", "row-span", "col-start", "col-end", "row-start", "row-end", "col",
      "row", "auto-cols", "auto-rows", "font-features", "font", "text-shadow", "text", "tracking",
      "leading", "indent", "line-clamp", "decoration", "underline-offset", "fill", "stroke", "caret",
      "bg-linear", "bg-conic", "bg", "from", "via", "to", "rounded-tl", "rounded-tr",
      "rounded-br", "rounded-bl", "rounded-ss", "rounded-se", "rounded-ee", "rounded-es", "rounded-t", "rounded-r",
      "rounded-b", "rounded-l", "rounded-s", "rounded-e", "rounded", "border-x", "border-y", "border-t",
      "border-r", "border-b", "border-l", "border-s", "border-e", "border", "outline-offset", "outline",
      "inset-ring", "ring-offset", "ring", "inset-shadow", "shadow", "opacity", "mix-blend", "backdrop-blur",
      "backdrop-brightness", "backdrop-contrast", "backdrop-grayscale", "backdrop-hue-rotate", "backdrop-invert", "backdrop-opacity", "backdrop-saturate", "backdrop-sepia",
      "blur", "brightness", "contrast", "grayscale", "hue-rotate", "invert", "saturate", "sepia",
      "drop-shadow", "translate-x", "translate-y", "translate", "rotate-x", "rotate-y", "rotate-z", "rotate",
      "scale-x", "scale-y", "scale", "skew-x", "skew-y", "skew", "perspective", "origin",
      "duration", "delay", "ease", "cursor", "object", "tint", "accent",
  };
  // The loop below indexes both sequences up to the length of order, so a difference in length has
  // to end the test first.
  ASSERT_EQ(prefix_rows().size(), std::size(order));
  for (size_t i = 0; i < std::size(order); ++i) EXPECT_EQ(prefix_rows()[i].prefix, order[i]) << "row " << i;
}

// Checks the two ends of the table, a prefix on each side of the negative list, and the difference
// between a value nobody took and one that was taken and then refused.
TEST(PrefixTable, RowsAndNegativeList) {
  EXPECT_EQ(prefix_rows().size(), 151u);
  EXPECT_EQ(prefix_rows()[0].prefix, "px");
  EXPECT_EQ(prefix_rows()[150].prefix, "accent");
  EXPECT_TRUE(accepts_negative("skew"));
  EXPECT_FALSE(accepts_negative("p"));
  // A prefix with nothing after its dash is not taken by a row.
  EXPECT_FALSE(lookup_prefix(theme(), "p-", false).accepted);
  // The value 4 is fine for p, but p does not accept a minus, so the row does not count as
  // accepted.
  EXPECT_FALSE(lookup_prefix(theme(), "p-4", true).accepted);
  // Here the padding row does take the value, but padding cannot be negative: accepted is true and
  // the declarations stay empty. The caller can thus tell a refused value from an unknown utility.
  PrefixMatch refused = lookup_prefix(theme(), "p-[-4px]", false);
  EXPECT_TRUE(refused.accepted);
  EXPECT_FALSE(refused.declarations);
}

TEST(SpacingUtilities, Values) {
  // The plain scale goes in steps of 4 pixels, so 4 is 16 and 0.5 is 2. Numbers off the scale or
  // written in another way, such as 0.3, 04 and 4.0, do not match. Which forms are allowed depends
  // on the property: auto and negative values work for margins but not for padding, and 1/2 works
  // for inset but not for m or gap. In brackets a unit is required except for zero, and 3pt
  // becomes 4 pixels, since a point is 96/72 of a pixel. Child spacing is stored as a bottom
  // margin for space-y and a right margin for space-x.
  check({
      {"p-4", list({num(P::Padding, 16)})},
      {"px-0", list({num(P::PaddingHorizontal, 0)})},
      {"p-px", list({num(P::Padding, 1)})},
      {"p-0.5", list({num(P::Padding, 2)})},
      {"p-0.3", none},
      {"p-04", none},
      {"p-4.0", none},
      {"p-auto", none},
      {"m-auto", list({automatic(P::Margin)})},
      {"-m-auto", none},
      {"-mt-2", list({num(P::MarginTop, -8)})},
      {"-m-px", list({num(P::Margin, -1)})},
      {"p-full", none},
      {"m-1/2", none},
      {"gap-full", none},
      {"gap-1/2", none},
      {"space-x-1/2", none},
      {"gap-[50%]", list({pct(P::Gap, 0.5f)})},
      {"m-[10px]", list({num(P::Margin, 10)})},
      {"p-[-4px]", none},
      {"gap-[-2px]", none},
      {"m-[-4px]", list({num(P::Margin, -4)})},
      {"inset-1/2",
       list({pct(P::Top, 0.5f), pct(P::Right, 0.5f), pct(P::Bottom, 0.5f), pct(P::Left, 0.5f)})},
      {"-top-full", list({pct(P::Top, -1)})},
      {"inset-x-auto", list({automatic(P::Left), automatic(P::Right)})},
      {"pt-[env(safe-area-inset-top)]", list({txt(P::PaddingTop, "env(safe-area-inset-top)")})},
      // A sum with an inset is a calc(); the rewritten "+" has a space each side.
      {"pt-[calc(env(safe-area-inset-top)+8px)]",
       list({txt(P::PaddingTop, "calc(env(safe-area-inset-top) + 8px)")})},
      {"pt-[env(safe-area-inset-top)+8px]", none},
      {"-mt-[env(safe-area-inset-top)]", none},
      {"space-y-4",
       list({flow(TextFlowKind::ChildSpacing, kVertical, number(P::MarginBottom, 16))})},
      {"-space-x-2",
       list({flow(TextFlowKind::ChildSpacing, kHorizontal, number(P::MarginRight, -8))})},
      {"p-[10]", none},
      {"p-[0]", list({num(P::Padding, 0)})},
      {"p-[3pt]", list({num(P::Padding, 4)})},
      {"p-[2rem]", list({num(P::Padding, 32)})},
      {"p-[length:12px]", list({num(P::Padding, 12)})},
  });
}

TEST(SizingUtilities, Values) {
  // The minus in front and the one inside the brackets cancel out, so -z-[-5] is 5. min-w-dvh
  // takes the screen height even though it sets a width. flex-2 is 2, 1, 0 for grow, shrink and
  // basis. A calc() is worked out at once when it comes to pixels: 100px less 2rem is 100 - 32 =
  // 68, and 10px*2/4 is 5. It needs an operation, spaces on both sides of a plus or on neither,
  // and units that can be combined, so 50%-10px does not match; a division by zero does not
  // either.
  check({
      {"z-10", list({num(P::ZIndex, 10)})},
      {"z-auto", list({num(P::ZIndex, 0)})},
      {"-z-auto", none},
      {"z-1.5", none},
      {"z-[999]", list({num(P::ZIndex, 999)})},
      {"z-[+3]", list({num(P::ZIndex, 3)})},
      {"z-[-5]", list({num(P::ZIndex, -5)})},
      {"-z-[-5]", list({num(P::ZIndex, 5)})},
      {"z-[integer:7]", list({num(P::ZIndex, 7)})},
      {"z-[_7_]", list({num(P::ZIndex, 7)})},
      {"z-[-]", none},
      {"z-[3px]", none},
      {"size-4", list({num(P::Width, 16), num(P::Height, 16)})},
      {"size-screen", none},
      {"w-screen", list({DeclarationItem::screen(1, 0, P::Width)})},
      {"h-screen", list({DeclarationItem::screen(0, 1, P::Height)})},
      {"min-w-dvh", list({DeclarationItem::screen(0, 1, P::MinWidth)})},
      {"basis-1/2", list({pct(P::FlexBasis, 0.5f)})},
      {"basis-auto", list({automatic(P::FlexBasis)})},
      {"basis-full", list({pct(P::FlexBasis, 1)})},
      {"basis-md", list({num(P::FlexBasis, 448)})},
      {"basis-[-10px]", none},
      {"w-[-10px]", none},
      {"aspect-video", list({num(P::AspectRatio, 1.7777778f)})},
      {"aspect-square", list({num(P::AspectRatio, 1)})},
      {"aspect-16/9", list({num(P::AspectRatio, 16.0f / 9.0f)})},
      {"aspect-[4/3]", list({num(P::AspectRatio, 4.0f / 3.0f)})},
      {"aspect-[4_/_3]", list({num(P::AspectRatio, 4.0f / 3.0f)})},
      {"aspect-[1.5]", list({num(P::AspectRatio, 1.5f)})},
      {"aspect-[-1]", none},
      {"flex-2", list({num(P::FlexGrow, 2), num(P::FlexShrink, 1), num(P::FlexBasis, 0)})},
      {"flex-[2]", list({num(P::FlexGrow, 2), num(P::FlexShrink, 1), num(P::FlexBasis, 0)})},
      {"flex-[1_1_auto]",
       list({num(P::FlexGrow, 1), num(P::FlexShrink, 1), automatic(P::FlexBasis)})},
      {"flex-[2_0_10px]",
       list({num(P::FlexGrow, 2), num(P::FlexShrink, 0), num(P::FlexBasis, 10)})},
      {"flex-1.5", none},
      {"grow-3", list({num(P::FlexGrow, 3)})},
      {"shrink-0", list({num(P::FlexShrink, 0)})},
      {"shrink-[0.5]", list({num(P::FlexShrink, 0.5f)})},
      {"grow-0.5", none},
      {"w-1/2", list({pct(P::Width, 0.5f)})},
      {"w-1/0", none},
      {"w-1.5/2", none},
      {"w-[1/2]", none},
      {"w-[50%]", list({pct(P::Width, 0.5f)})},
      {"w-[2em]", none},
      {"w-[calc(100px_-_2rem)]", list({num(P::Width, 68)})},
      {"w-[calc(10px*2/4)]", list({num(P::Width, 5)})},
      {"w-[calc(2*10px)]", list({num(P::Width, 20)})},
      {"w-[calc(10px/0)]", none},
      {"w-[calc(10px)]", none},
      {"w-[calc(10px_+5px)]", none},
      {"w-[calc(10px+5px)]", list({num(P::Width, 15)})},
      {"w-[calc(1px+2px+3px)]", none},
      {"w-[calc(50%-10px)]", none},
      {"w-[37px]", list({num(P::Width, 37)})},
      {"max-w-none", list({nul(P::MaxWidth)})},
      {"h-none", none},
      {"w-fit", list({txt(P::Width, "fit-content")})},
      {"min-w-fit", none},
      {"max-w-prose", list({DeclarationItem::char_width(65, P::MaxWidth)})},
      {"w-md", list({num(P::Width, 448)})},
      {"max-w-auto", none},
  });
}

// A span is stored as the same line on both ends of the placement, so col-span-2 means span 2 for
// the start and for the end.
GridPlacementPair span(int16_t n) {
  GridLine l{GridLineKind::Span, n, {}};
  return {l, l};
}

TEST(GridUtilities, Values) {
  // Made once by the resolver and used as an expected value below. That alone would compare the
  // resolver with itself, so the end of the test also looks inside the template and compares it
  // with parsed CSS text.
  DeclaredValue repeat3 = *resolve_grid_template("3", false);
  // Two kinds of rejection appear here. col-start-0 and grid-cols-[number:3] are no match, but
  // col-[not_valid] and auto-cols-[number:3] match with an empty list, so the class is taken and
  // sets nothing. Lines may count from the end, which makes -col-3 the line -3, whereas a span
  // takes no minus, neither as -col-span-2 nor as -col-start-[span_2].
  check({
      {"grid-cols-3", list({prop(P::GridTemplateColumns, repeat3)})},
      {"grid-cols-0", none},
      {"grid-cols-[200px_1fr]", list({txt(P::GridTemplateColumns, "200px 1fr")})},
      {"grid-cols-[number:3]", none},
      {"col-span-2", list({prop(P::GridColumn, DeclaredValue(ValueKind(3), span(2)))})},
      {"row-span-0", none},
      {"-col-span-2", none},
      {"col-start-2",
       list({prop(P::GridColumnStart,
                  DeclaredValue(ValueKind::GridLine, GridLine{GridLineKind::Line, 2, {}}))})},
      {"-col-start-2",
       list({prop(P::GridColumnStart,
                  DeclaredValue(ValueKind::GridLine, GridLine{GridLineKind::Line, -2, {}}))})},
      {"col-start-auto",
       list({prop(P::GridColumnStart, DeclaredValue(ValueKind::GridLine, GridLine{}))})},
      {"-col-start-auto", none},
      {"col-start-0", none},
      {"col-start-[-3]",
       list({prop(P::GridColumnStart,
                  DeclaredValue(ValueKind::GridLine, GridLine{GridLineKind::Line, -3, {}}))})},
      {"col-start-[span_2]", list({txt(P::GridColumnStart, "span 2")})},
      {"-col-start-[span_2]", none},
      {"col-3", list({prop(P::GridColumn,
                           DeclaredValue(ValueKind(1),
                                         GridPlacementPair{{GridLineKind::Line, 3, {}}, {}}))})},
      {"-col-3", list({prop(P::GridColumn,
                            DeclaredValue(ValueKind(1),
                                          GridPlacementPair{{GridLineKind::Line, -3, {}}, {}}))})},
      {"col-[1_/_3]", list({txt(P::GridColumn, "1 / 3")})},
      {"col-[not_valid]", list({})},
      {"-col-[3]",
       list({prop(
           P::GridColumn,
           DeclaredValue(ValueKind(1), GridPlacementPair{{GridLineKind::Line, -3, {}}, {}}))})},
      {"auto-cols-[minmax(0,_2fr)]", list({txt(P::GridAutoColumns, "minmax(0, 2fr)")})},
      {"auto-cols-2", none},
      {"auto-cols-[number:3]", list({})},
  });
  // A reference into the template that repeat3 shares, so it stays valid while repeat3 is alive,
  // which is to the end of the test.
  const style::GridTemplate& t = repeat3.as<qel_util::Rc<SharedGridTemplate>>()->value;
  // The entry at index 0 is read next, so the count must hold first.
  ASSERT_EQ(t.entries.size(), 1u);
  // std::get throws if the entry is something other than a repeat, which also fails the test.
  const auto& r = std::get<style::TrackRepeat>(t.entries[0]);
  EXPECT_EQ(r.count.count, 3);
  EXPECT_EQ(r.tracks[0].max.kind, TrackBreadthKind::Fr);
  // grid-cols-3 must equal the written-out CSS form, with tracks that may shrink to 0 and share
  // the space evenly.
  EXPECT_TRUE(declarations_equal(*utility("grid-cols-3"),
                                 list({txt(P::GridTemplateColumns, "repeat(3, minmax(0, 1fr))")})));
}

// A factor of the font size. text-lg has 14/9 as its default, which at its font size of 18 comes
// to 28 pixels.
DeclaredValue line_multiplier(float m) {
  return DeclaredValue(ValueKind::LineHeight, LineHeightValue{LineHeightForm::Multiplier, m});
}
// A fixed height. A number after the slash counts in spacing steps of 4 pixels, so text-lg/7
// expects 28 here, and leading-6 expects 24.
DeclaredValue line_pixels(float px) {
  return DeclaredValue(ValueKind::LineHeight, LineHeightValue{LineHeightForm::Pixels, px});
}
// The colour matters only for the Color form; the cases for CurrentColor and None leave it at 0,
// so it must come out as 0 there too.
DeclarationItem paint(P p, PaintForm form, css::PackedColor c = 0) {
  return prop(p, DeclaredValue(ValueKind::Paint, PaintValue{form, c}));
}
// The amount keeps the sign of the class: 0.025 for tracking-wide and -0.025 for -tracking-wide.
DeclarationItem em(float amount) {
  return prop(P::LetterSpacing,
              DeclaredValue(ValueKind::LetterSpacing, RelativeLength{0, 0.0f, 1, amount}));
}

// Packed as red, green, blue and alpha, with alpha in the lowest byte. An opacity replaces that
// byte: /50 is 0.5 × 255 = 127.5, rounded to 128 or 0x80, which gives 0xFB2C3680.
constexpr css::PackedColor kRed500 = 0xFB2C36FFu;
constexpr css::PackedColor kBlue500 = 0x2B7FFFFFu;

TEST(TypographyUtilities, Values) {
  // One prefix can lead to several properties, and the value decides. After text-, the number
  // behind the slash is a line height for a size but an opacity for a colour: text-[14px]/6 is 24
  // pixels, and text-[color:red]/6 is an alpha of 0.06 × 255, about 15 or 0x0F. font-[600] is a
  // weight, but the family-name hint turns the same 600 into a family. Bracketed text takes
  // underscores as spaces, as in Open_Sans. Whether fractions are allowed is also set by the
  // property: stroke-1.5 matches and decoration-1.5 does not.
  check({
      // The property reader takes the CSS form, with quoted feature tags.
      {"font-features-['ss01']", list({txt(P::FontFeatureSettings, "'ss01'")})},
      {"font-features-[ss01]", none},
      {"font-features-ss01", none},
      {"font-bold", list({num(P::FontWeight, 700)})},
      {"font-[600]", list({num(P::FontWeight, 600)})},
      {"font-[-5]", list({txt(P::FontFamily, "-5")})},
      {"font-[Inter]", list({txt(P::FontFamily, "Inter")})},
      {"font-['Open_Sans']", list({txt(P::FontFamily, "Open Sans")})},
      {"font-[family-name:600]", list({txt(P::FontFamily, "600")})},
      {"font-sans", list({nul(P::FontFamily)})},
      {"font-mono", list({txt(P::FontFamily, "monospace")})},
      {"text-lg", list({num(P::FontSize, 18), dflt(P::LineHeight, line_multiplier(14.0f / 9.0f))})},
      {"text-lg/7", list({num(P::FontSize, 18), prop(P::LineHeight, line_pixels(28))})},
      {"text-lg/x", none},
      {"text-[length:-4px]", none},
      {"text-red-500/50", list({col(P::Color, 0xFB2C3680u)})},
      {"text-[#f00]/50", list({col(P::Color, 0xFF000080u)})},
      {"text-[14px]/6", list({num(P::FontSize, 14), prop(P::LineHeight, line_pixels(24))})},
      {"text-[color:red]", list({col(P::Color, 0xFF0000FFu)})},
      {"text-[color:red]/6", list({col(P::Color, 0xFF00000Fu)})},
      {"text-current/50", none},
      {"text-shadow-lg/abc", none},
      {"text-shadow-red-500", list({vis(V::TextShadowColor, kRed500)})},
      {"text-shadow-current/50", list({ccv(ColorTarget::TextShadow, 0.5f)})},
      {"tracking-wide", list({em(0.025f)})},
      {"-tracking-wide", list({em(-0.025f)})},
      {"-tracking-[2px]", list({txt(P::LetterSpacing, "2px")})},
      {"-indent-4", none},
      {"indent-4", list({num(P::TextIndent, 16)})},
      {"indent-1/2", none},
      {"indent-[2em]", list({txt(P::TextIndent, "2em")})},
      // A bracketed value goes to the property reader, which takes no
      // percentage for the indent.
      {"indent-[50%]", none},
      {"leading-[-2px]", none},
      {"leading-6", list({prop(P::LineHeight, line_pixels(24))})},
      {"leading-tight", list({prop(P::LineHeight, line_multiplier(1.25f))})},
      {"leading-[1.5]", list({prop(P::LineHeight, line_multiplier(1.5f))})},
      {"leading-[150%]", list({txt(P::LineHeight, "150%")})},
      {"leading-[20px]", list({prop(P::LineHeight, line_pixels(20))})},
      {"line-clamp-3",
       list({prop(P::NumberOfLines, DeclaredValue(ValueKind::LineCount, OptionalIndex{1, 3}))})},
      {"line-clamp-0",
       list({prop(P::NumberOfLines, DeclaredValue(ValueKind::LineCount, OptionalIndex{1, 0}))})},
      {"line-clamp-2.5", none},
      {"decoration-2", list({num(P::TextDecorationThickness, 2)})},
      {"decoration-current/50", list({cc(P::TextDecorationColor, 0.5f)})},
      {"decoration-[3px]", list({num(P::TextDecorationThickness, 3)})},
      {"decoration-[50%]", none},
      {"decoration-1.5", none},
      {"decoration-red-500", list({col(P::TextDecorationColor, kRed500)})},
      {"-underline-offset-2", list({num(P::TextUnderlineOffset, -2)})},
      {"underline-offset-1.5", none},
      {"fill-current/50", none},
      {"fill-current", list({paint(P::Fill, PaintForm::CurrentColor)})},
      {"fill-none", list({paint(P::Fill, PaintForm::None)})},
      {"fill-blue-500", list({paint(P::Fill, PaintForm::Color, kBlue500)})},
      {"stroke-1.5", list({num(P::StrokeWidth, 1.5f)})},
      {"stroke-[3pt]", list({num(P::StrokeWidth, 4)})},
      {"stroke-[length:2rem]", list({num(P::StrokeWidth, 32)})},
      {"stroke-[-1px]", none},
      {"stroke-red-500", list({paint(P::Stroke, PaintForm::Color, kRed500)})},
      {"caret-current", list({ccv(ColorTarget::Caret, 1)})},
      {"caret-red-500", list({flow(TextFlowKind::CaretColor, 0, {}, kRed500)})},
  });
  // Each layer's alpha replaced by 0.2 × 255 rounded, then the opacity.
  Declarations d = *utility("text-shadow-lg/20");
  // Both items are read below, the shadow list first and the opacity second.
  ASSERT_EQ(d.size(), 2u);
  const auto& layers = payload<ListRef<css::Shadow>>(visual(d[0]))->items;
  ASSERT_EQ(layers.size(), 3u);
  // The mask leaves the alpha byte, and 0.2 × 255 is 51.
  for (const css::Shadow& s : layers) EXPECT_EQ(s.color & 0xFF, 51u);
  // The opacity is also kept as a fraction in an item of its own, next to the layers that already
  // have it in their alpha.
  EXPECT_EQ(payload<float>(visual(d[1])), 0.2f);
}

TEST(BackgroundUtilities, Values) {
  // Degrees become radians, so 45 is 0.7853982, and the minus carries over to the angle. The
  // bracketed form lands in a different visual kind from the plain one, although the geometry is
  // the same. For from-, a percentage is a stop position and anything else must be a colour; 10.5%
  // needs brackets, and a bare 10 or a length does not match. In a stop colour the second field is
  // 0 for a theme colour and 1 for the hex colour.
  check({
      {"bg-linear-45", list({vis(V::GradientGeometry, GradientGeometry{0, 0, 0, 0.7853982f})})},
      {"-bg-linear-45", list({vis(V::GradientGeometry, GradientGeometry{0, 0, 0, -0.7853982f})})},
      {"bg-linear-[45deg]",
       list({vis(V::GradientGeometryBracketed, GradientGeometry{0, 0, 0, 0.7853982f})})},
      {"bg-conic-90",
       list({vis(V::GradientGeometry, GradientGeometry{3, 0, 0, 1.5707964f, 0.5f, 0.5f})})},
      {"bg-current/50", list({cc(P::BackgroundColor, 0.5f)})},
      {"bg-red-500/50", list({col(P::BackgroundColor, 0xFB2C3680u)})},
      {"bg-[#ff0000]/50", list({col(P::BackgroundColor, 0xFF000080u)})},
      {"bg-[url(x.png)]", none},
      {"bg-[color-mix(in_srgb,currentColor_50%,transparent)]",
       list({txt(P::BackgroundColor, "color-mix(in srgb,currentColor 50%,transparent)")})},
      {"from-10%", list({vis(V::GradientFromPosition, 0.1f)})},
      {"from-10.5%", none},
      {"from-10", none},
      {"from-[10px]", none},
      {"from-[12.5%]", list({vis(V::GradientFromPosition, 0.125f)})},
      {"from-red-500", list({vis(V::GradientFromColor, StopColor{kRed500, 0})})},
      {"from-[#f00]", list({vis(V::GradientFromColor, StopColor{0xFF0000FFu, 1})})},
      {"via-current", list({ccv(ColorTarget::GradientVia, 1)})},
      {"to-blue-500", list({vis(V::GradientToColor, StopColor{kBlue500, 0})})},
  });
  // Only the flag is checked, because the exact packed colour depends on the conversion. An
  // oklch() colour is bracketed like the hex one but is not marked as plain.
  std::optional<Declarations> from_oklch = utility("from-[oklch(0.6_0.2_30)]");
  ASSERT_TRUE(from_oklch);
  EXPECT_EQ(payload<StopColor>(visual((*from_oklch)[0])).plain, 0);
  // With and without the image: hint the gradient must end up as an inline entry for the
  // background image. The parsed gradient itself is not compared here.
  for (std::string_view g :
       {"bg-[linear-gradient(red,blue)]", "bg-[image:linear-gradient(red,blue)]"}) {
    DeclarationItem item = only(g);
    EXPECT_EQ(item.kind, ItemKind::InlineEntry) << g;
    EXPECT_EQ(item.property_set(), P::BackgroundImage) << g;
  }
}

TEST(BackgroundUtilities, InvalidGradientWarns) {
  // Set up before the utility is compiled, so that the warning lands in its lines.
  qel_testing::CapturingLogger log;
  EXPECT_FALSE(utility("bg-[linear-gradient(nonsense)]"));
  // One warning and no more; the check also guards the index below.
  ASSERT_EQ(log.lines.size(), 1u);
  // The message names the whole class and then the text inside the brackets, so the source of a
  // bad gradient can be found from the log.
  EXPECT_EQ(log.lines[0],
            "WARN qel_core::style::utility: invalid gradient in class "
            "`bg-[linear-gradient(nonsense)]`: linear-gradient(nonsense)");
}

TEST(BorderUtilities, Values) {
  // A width brings the default current colour along, always on the BorderColor property even when
  // the width is for one axis or side, as in border-x-2 and border-s-2. A colour utility sets just
  // the colour. Groups are written out into their parts: border-x into left and right, rounded-t
  // into the two top corners. rounded-[10] fails for want of a unit, and neither widths nor radii
  // may be negative.
  check({
      {"rounded-lg", list({num(P::BorderRadius, 8)})},
      {"rounded-t-lg", list({num(P::BorderTopLeftRadius, 8), num(P::BorderTopRightRadius, 8)})},
      {"rounded-full", list({num(P::BorderRadius, 9999)})},
      {"rounded-none", list({num(P::BorderRadius, 0)})},
      {"rounded-[12px]", list({num(P::BorderRadius, 12)})},
      {"rounded-[1rem]", list({num(P::BorderRadius, 16)})},
      {"rounded-[10]", none},
      {"rounded-xyz", none},
      {"rounded-[-4px]", none},
      {"border-[-1px]", none},
      {"rounded-es-md", list({num(P::BorderBottomStartRadius, 6)})},
      {"border-2", list({num(P::BorderWidth, 2), ccd(P::BorderColor)})},
      {"border-x-2",
       list({num(P::BorderLeftWidth, 2), num(P::BorderRightWidth, 2), ccd(P::BorderColor)})},
      {"border-1.5", none},
      {"border-[1.5px]", list({num(P::BorderWidth, 1.5f), ccd(P::BorderColor)})},
      {"border-[length:3px]", list({num(P::BorderWidth, 3), ccd(P::BorderColor)})},
      {"border-red-500", list({col(P::BorderColor, kRed500)})},
      {"border-t-red-500/50", list({col(P::BorderTopColor, 0xFB2C3680u)})},
      {"border-x-current", list({cc(P::BorderLeftColor, 1), cc(P::BorderRightColor, 1)})},
      {"border-current/50", list({cc(P::BorderColor, 0.5f)})},
      {"border-s-2", list({num(P::BorderStartWidth, 2), ccd(P::BorderColor)})},
      {"border-e-red-500", list({col(P::BorderEndColor, kRed500)})},
  });
}

TEST(EffectUtilities, Values) {
  // ring- followed by a number or length sets a width, and followed by a colour sets the colour,
  // each as one item. An outline width carries a default style and colour besides. Opacity counts
  // in hundredths and stops at 1, so 150 gives 1. Blend mode names are case sensitive.
  check({
      {"outline-2",
       list({num(P::OutlineWidth, 2), dflt(P::OutlineStyle, text(P::OutlineStyle, "solid")),
             ccd(P::OutlineColor)})},
      {"outline-[3px]",
       list({num(P::OutlineWidth, 3), dflt(P::OutlineStyle, text(P::OutlineStyle, "solid")),
             ccd(P::OutlineColor)})},
      {"outline-[50%]", none},
      {"outline-red-500", list({col(P::OutlineColor, kRed500)})},
      {"-outline-offset-2", list({num(P::OutlineOffset, -2)})},
      {"ring-2", list({vis(V::RingWidth, 2.0f)})},
      {"ring-[3px]", list({vis(V::RingWidth, 3.0f)})},
      {"ring-[#f00]", list({vis(V::RingColor, 0xFF0000FFu)})},
      {"ring-blue-500/50", list({vis(V::RingColor, 0x2B7FFF80u)})},
      {"ring-offset-2", list({vis(V::RingOffsetWidth, 2.0f)})},
      {"inset-ring-current", list({ccv(ColorTarget::InsetRing, 1)})},
      {"shadow-red-500", list({vis(V::BoxShadowColor, kRed500)})},
      {"opacity-50", list({num(P::Opacity, 0.5f)})},
      {"opacity-150", list({num(P::Opacity, 1)})},
      {"opacity-[0.3]", list({num(P::Opacity, 0.3f)})},
      {"mix-blend-multiply", list({prop(P::MixBlendMode, text(P::MixBlendMode, "multiply"))})},
      {"mix-blend-Multiply", none},
  });
  Declarations md = *utility("shadow-md/20");
  // With an opacity after the slash there are two items, the layers at index 0 and the opacity at
  // index 1.
  ASSERT_EQ(md.size(), 2u);
  for (const css::Shadow& s : payload<ListRef<css::Shadow>>(visual(md[0]))->items) {
    EXPECT_EQ(s.color & 0xFF, 51u);
  }
  EXPECT_EQ(payload<float>(visual(md[1])), 0.2f);
  Declarations lg = *utility("shadow-lg/50");
  for (const css::Shadow& s : payload<ListRef<css::Shadow>>(visual(lg[0]))->items) {
    // 0.5 × 255 is 127.5, which rounds up to 128.
    EXPECT_EQ(s.color & 0xFF, 128u);
  }
  Declarations arb = *utility("shadow-[0_1px_2px_#000]/50");
  // The opacity works on a bracketed shadow too: #000 starts out opaque, and its alpha byte
  // becomes 0x80 while the colour stays black.
  EXPECT_EQ(payload<ListRef<css::Shadow>>(visual(arb[0]))->items[0].color, 0x00000080u);
  Declarations inset = *utility("inset-shadow-[0_1px_#000]");
  // The text in the brackets does not say inset; the flag on the layer comes from the utility
  // itself.
  EXPECT_EQ(payload<ListRef<css::Shadow>>(visual(inset[0]))->items[0].inset, 1);
}

// The last argument is the place of the function in its target's list, and the two targets number
// their functions differently: the backdrop has opacity at 6, so saturate is 6 for the element but
// 7 for the backdrop, and sepia is 7 and 8.
FilterSlot slot(css::FilterKind k, float amount, uint8_t target, uint8_t s) {
  return FilterSlot{k, amount, target, s};
}

TEST(FilterTransformUtilities, Values) {
  using css::FilterKind;
  // Units differ between the families: hue-rotate is stored in radians, but rotate and skew in
  // degrees, so half a turn is 180. Percent-like numbers are divided by 100, and brightness-50,
  // [.5] and [50%] all mean 0.5. A translate value is marked 1 for a fraction of the size and 0
  // for pixels. The filter opacity is not cut off at 1, unlike the opacity utility. A name without
  // an axis, such as scale-50 or skew-3, writes both axes, x first.
  check({
      {"blur-sm", list({vis(V::FilterFunction, slot(FilterKind::Blur, 8, kElementFilter, 0))})},
      {"backdrop-blur-lg",
       list({vis(V::FilterFunction, slot(FilterKind::Blur, 16, kBackdropFilter, 0))})},
      {"backdrop-blur-none",
       list({vis(V::FilterFunction, slot(FilterKind::Blur, 0, kBackdropFilter, 0))})},
      {"blur-[2px]", list({vis(V::FilterFunction, slot(FilterKind::Blur, 2, kElementFilter, 0))})},
      {"brightness-50",
       list({vis(V::FilterFunction, slot(FilterKind::Brightness, 0.5f, kElementFilter, 1))})},
      {"brightness-[.5]",
       list({vis(V::FilterFunction, slot(FilterKind::Brightness, 0.5f, kElementFilter, 1))})},
      {"brightness-[50%]",
       list({vis(V::FilterFunction, slot(FilterKind::Brightness, 0.5f, kElementFilter, 1))})},
      {"saturate-50",
       list({vis(V::FilterFunction, slot(FilterKind::Saturate, 0.5f, kElementFilter, 6))})},
      {"backdrop-saturate-50",
       list({vis(V::FilterFunction, slot(FilterKind::Saturate, 0.5f, kBackdropFilter, 7))})},
      {"hue-rotate-90",
       list({vis(V::FilterFunction, slot(FilterKind::HueRotate, 1.5707964f, kElementFilter, 4))})},
      {"-hue-rotate-90",
       list({vis(V::FilterFunction, slot(FilterKind::HueRotate, -1.5707964f, kElementFilter, 4))})},
      {"-brightness-50", none},
      {"backdrop-opacity-[1.5]",
       list({vis(V::FilterFunction, slot(FilterKind::Opacity, 1.5f, kBackdropFilter, 6))})},
      {"drop-shadow-none",
       list({vis(V::DropShadowList, share_list(std::vector<css::FilterFunction>{}))})},
      {"drop-shadow-red-500", list({vis(V::DropShadowColor, kRed500)})},
      {"translate-x-4", list({vis(V::TranslateX, UnitValue{0, 16})})},
      {"-translate-x-4", list({vis(V::TranslateX, UnitValue{0, -16})})},
      {"translate-y-1/2", list({vis(V::TranslateY, UnitValue{1, 0.5f})})},
      {"translate-full",
       list({vis(V::TranslateX, UnitValue{1, 1}), vis(V::TranslateY, UnitValue{1, 1})})},
      {"translate-x-[30%]", list({vis(V::TranslateX, UnitValue{1, 0.3f})})},
      {"rotate-45", list({vis(V::Rotate, 45.0f)})},
      {"rotate-z-45", list({vis(V::RotateZ, 45.0f)})},
      {"rotate-[0.5turn]", list({vis(V::Rotate, 180.0f)})},
      {"rotate-[10]", none},
      {"rotate-4.5", none},
      {"skew-x-6", list({vis(V::SkewX, 6.0f)})},
      {"skew-3", list({vis(V::SkewX, 3.0f), vis(V::SkewY, 3.0f)})},
      {"scale-50", list({vis(V::ScaleX, 0.5f), vis(V::ScaleY, 0.5f)})},
      {"scale-150", list({vis(V::ScaleX, 1.5f), vis(V::ScaleY, 1.5f)})},
      {"scale-[150%]", list({vis(V::ScaleX, 1.5f), vis(V::ScaleY, 1.5f)})},
      {"scale-[number:1.5]", list({vis(V::ScaleX, 1.5f), vis(V::ScaleY, 1.5f)})},
      {"scale-1.5", none},
      {"-scale-x-100", list({vis(V::ScaleX, -1.0f)})},
  });
  Declarations md = *utility("drop-shadow-md/50");
  ASSERT_EQ(md.size(), 2u);
  // A reference into the list held by md, which must stay alive for the checks below.
  const auto& entries = payload<ListRef<css::FilterFunction>>(visual(md[0]))->items;
  ASSERT_EQ(entries.size(), 1u);
  // A drop shadow is an entry of the filter list, so it is a filter function and not a
  // css::Shadow.
  EXPECT_EQ(entries[0].kind, FilterKind::DropShadow);
  EXPECT_EQ(entries[0].y, 3.0f);
  EXPECT_EQ(entries[0].color & 0xFF, 128u);
  EXPECT_EQ(payload<float>(visual(md[1])), 0.5f);
  std::optional<Declarations> rad = utility("rotate-[1rad]");
  ASSERT_TRUE(rad);
  // One radian is 180 divided by pi, about 57.29578 degrees. The conversion is rounded, so the
  // test allows a small difference.
  EXPECT_NEAR(payload<float>(visual((*rad)[0])), 57.29578f, 1e-3);
}

TEST(MotionAndMiscUtilities, Values) {
  // Times are stored in milliseconds: 1.5s is 1500, and a bracketed number without a unit is taken
  // as milliseconds already. A cubic-bezier() needs exactly four numbers. A spring takes two or
  // three, and 1 stands in for the third when it is left out. object- accepts its corner words in
  // either order and stores left top, but origin- takes top-left and not left-top. cursor-copy is
  // known and comes out as the default cursor, whereas cursor-hand is not known at all. The
  // current colour works for tint but not for accent.
  check({
      {"perspective-none", list({vis(V::Perspective, OptionalFloat{0, 0})})},
      {"perspective-[800px]", list({vis(V::Perspective, OptionalFloat{1, 800})})},
      {"perspective-[800]", none},
      {"origin-top-left", list({txt(P::TransformOrigin, "top left")})},
      {"origin-left-top", none},
      {"origin-[25%_75%]", list({txt(P::TransformOrigin, "25% 75%")})},
      {"object-top-left", list({txt(P::ObjectPosition, "left top")})},
      {"object-left-top", list({txt(P::ObjectPosition, "left top")})},
      {"duration-150", list({vis(V::TransitionDuration, 150.0f)})},
      {"duration-[1.5s]", list({vis(V::TransitionDuration, 1500.0f)})},
      {"duration-[200ms]", list({vis(V::TransitionDuration, 200.0f)})},
      {"duration-[200]", list({vis(V::TransitionDuration, 200.0f)})},
      {"duration-[-1s]", none},
      {"duration-0.5", none},
      {"delay-0", list({vis(V::TransitionDelay, 0.0f)})},
      {"delay-[0.2s]", list({vis(V::TransitionDelay, 200.0f)})},
      {"ease-in-out", list({vis(V::Easing, CubicBezierValue{0.4f, 0, 0.2f, 1})})},
      {"ease-[cubic-bezier(0.4,0,0.2,1)]",
       list({vis(V::Easing, CubicBezierValue{0.4f, 0, 0.2f, 1})})},
      {"ease-[cubic-bezier(0.4,_0,_0.2,_1)]",
       list({vis(V::Easing, CubicBezierValue{0.4f, 0, 0.2f, 1})})},
      {"ease-spring-[170,26]", list({vis(V::SpringEasing, Spring{170, 26, 1})})},
      {"ease-spring-[1,0,1]", none},
      {"ease-spring-[1]", none},
      {"ease-[cubic-bezier(0,0,1)]", none},
      {"ease-[cubic-bezier(0,0,1,1,1)]", none},
      {"ease-[linear]", none},
      {"cursor-pointer", list({prop(P::Cursor, text(P::Cursor, "pointer"))})},
      {"cursor-[pointer]", list({prop(P::Cursor, text(P::Cursor, "pointer"))})},
      {"cursor-copy", list({prop(P::Cursor, text(P::Cursor, "default"))})},
      {"cursor-hand", none},
      {"tint-current/50", list({cc(P::TintColor, 0.5f)})},
      {"tint-red-500/50", list({col(P::TintColor, 0xFB2C3680u)})},
      {"accent-red-500", list({col(P::AccentColor, kRed500)})},
      {"accent-current", none},
  });
}

}  // namespace
}  // namespace qel_core::style::utility
