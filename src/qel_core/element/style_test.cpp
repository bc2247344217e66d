/*
 * Exercises element styles from building to compiled result. Small helpers assemble styles by
 * hand. The tests then pass them through resolve_rules, lower_declaration, merge_under, flatten,
 * combine, background_hsla and the cache, and compare the outcome with values parsed from text or
 * with what utility classes compile into. Colour conversion is checked both on hand-picked values
 * and against a recorded table. The tests share one constant theme, and otherwise each builds its
 * own styles.
 */
#include "qel_core/element/style.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "qel_core/style/parse_declaration.h"
#include "qel_core/style/utility/apply.h"
#include "qel_util/panic.h"
#include "testing/capturing_logger.h"

namespace qel_core::element {
namespace {

namespace u = style::utility;
using style::PropertyId;

// The text goes through the ordinary parser for `p`, and the result is not checked here, so a typo
// in a test's text would reach the style as a failed declaration.
StyleDeclaration typed(PropertyId p, std::string_view text) {
  return typed_declaration(p, style::parse_declaration(p, style::StyleInput::str(text)));
}

// The property, numbers, word, token and shadows keep their defaults, so a form that reads one of
// them needs it set afterwards. A byte left out is 0, which for PartColor, for one, means the
// Shadow target.
StyleDeclaration tagged(DeclarationTag tag, std::uint8_t byte = 0) {
  StyleDeclaration d;
  d.tag = tag;
  d.byte = byte;
  return d;
}

StyleDeclaration marker(std::string token) { return group_marker(token); }

StyleDeclaration light_dark(PropertyId p, Hsla light, Hsla dark) { return light_dark_color(p, {light, dark}); }

// Unlike push_rule it takes a selector, in the field order own states, group states, group index,
// dark. The group index is not checked here: a test that uses one also fills group_names itself.
// rules_make_unique comes first because the rule list may be shared with another style.
void add(ElementStyle& s, StyleSelector sel, StyleDeclaration d) { rules_make_unique(s).push_back({sel, std::move(d)}); }

// Built on the first call and then reused; as it is const, no test can change what another one
// resolves against.
const u::UtilityTheme& theme() {
  static const u::UtilityTheme t = u::default_utility_theme();
  return t;
}

// Hues are fractions of a turn, so 1/3 is 120 degrees, pure green. Its alpha of 0.5 gives 0.5 ×
// 255 = 127.5, rounded up to 128, or 0x80.
TEST(HslaToRgba, ConvertsAndClamps) {
  struct Case {
    Hsla in;
    std::uint32_t out;
  };
  // The rows for hue −0.25 and 1.25 expect what the function itself gives for 0.75 and 0.25. They
  // show that a hue wraps round the circle, where clamping would turn both into red. Saturation 2
  // and alpha 3 do clamp, to 1, which leaves plain cyan.
  const Case cases[] = {
      {{0, 1, 0.5f, 1}, 0xFF0000FF},
      {{1.0f / 3, 1, 0.5f, 0.5f}, 0x00FF0080},  // 127.5 rounds up
      {{2.0f / 3, 1, 0.5f, 1}, 0x0000FFFF},
      {{-0.25f, 1, 0.5f, 1}, hsla_to_rgba({0.75f, 1, 0.5f, 1})},
      {{1.25f, 1, 0.5f, 1}, hsla_to_rgba({0.25f, 1, 0.5f, 1})},
      {{0, 0, 1, 1}, 0xFFFFFFFF},
      {{0.5f, 2, 0.5f, 3}, 0x00FFFFFF},  // out-of-range inputs clamp
      {{0, 0, 0, 0}, 0x00000000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hsla_to_rgba(c.in), c.out) << c.in.h << " " << c.in.s << " " << c.in.l << " " << c.in.a;
  }
  // And back: pure red is hue 0, saturation 1, lightness 0.5.
  const Hsla red = rgba_to_hsla(0xFF0000FF);
  // Exact comparison works here because 0, 1 and 0.5 are all representable as floats without
  // rounding.
  EXPECT_EQ(red.h, 0);
  EXPECT_EQ(red.s, 1);
  EXPECT_EQ(red.l, 0.5f);
  EXPECT_EQ(red.a, 1);
}

// The same marker twice still defines the group once.
TEST(ResolveRules, GroupMarkersDefineGroupsAndMakeNoRules) {
  ElementStyle s;
  push_rule(s, marker("item"));
  push_rule(s, marker("item"));
  const u::CompiledClassesRef c = resolve_rules(theme(), s);
  EXPECT_TRUE(c->rules.empty());
  EXPECT_EQ(c->group_names, std::vector<std::string>{"item"});
  // No rule of this element reads a state, yet the group states must be tracked: the group
  // selectors of its descendants read them from this element.
  EXPECT_NE(c->tracked_states & u::kGroupTrackedStates, 0);
}

// The hover rule sits between two unconditional ones, yet width and height end up in one rule.
// That rule comes first because its selector appeared first, and hover follows.
TEST(ResolveRules, OneRulePerSelectorWithItsDeclarationsInOrder) {
  ElementStyle s;
  add(s, {}, typed(PropertyId::Width, "10px"));
  add(s, {u::kStateHover, 0, 0, 0}, typed(PropertyId::Opacity, "0.5"));
  add(s, {}, typed(PropertyId::Height, "20px"));
  const u::CompiledClassesRef c = resolve_rules(theme(), s);
  ASSERT_EQ(c->rules.size(), 2u);
  const u::CompiledRule& always = c->rules[0];
  EXPECT_TRUE(always.variant_keys.empty());
  ASSERT_EQ(always.items().size(), 2u);
  EXPECT_EQ(always.items()[0].as_property()->property, PropertyId::Width);
  EXPECT_EQ(always.items()[1].as_property()->property, PropertyId::Height);
  EXPECT_EQ(c->rules[1].conditions.states, u::kStateHover);
}

TEST(ResolveRules, ConditionsInTheirFixedOrder) {
  ElementStyle s;
  // Set by hand because `add` does not fill it; the selector's group 1 below means the name at
  // index 0.
  s.group_names = {"item"};
  // Group hover on "item" with the own hover: the group variant first.
  add(s, {u::kStateHover, u::kStateHover, 1, 0}, typed(PropertyId::Width, "1px"));
  // Focus and hover given in any order list hover first.
  add(s, {std::uint16_t(u::kStateFocus | u::kStateHover), 0, 0, 0}, typed(PropertyId::Height, "1px"));
  // The fourth field alone is set, so this rule depends on dark mode and on no state.
  add(s, {0, 0, 0, 1}, typed(PropertyId::MinWidth, "1px"));
  add(s, {u::kStateInvalid, 0, 0, 0}, typed(PropertyId::MaxWidth, "1px"));
  const u::CompiledClassesRef c = resolve_rules(theme(), s);
  ASSERT_EQ(c->rules.size(), 4u);
  // Looks a rule up by its property, so the checks below do not rest on the order of the rules;
  // this works because each rule above sets a different one. On a miss it records a failure and
  // returns the first rule, which exists since the count was asserted, so that the reference stays
  // valid.
  auto find = [&](PropertyId p) -> const u::CompiledRule& {
    for (const u::CompiledRule& r : c->rules) {
      if (r.items()[0].as_property()->property == p) return r;
    }
    ADD_FAILURE() << "no rule of " << style::property_name(p);
    return c->rules[0];
  };
  const u::CompiledRule& group = find(PropertyId::Width);
  // One selector with two conditions gives two keys. The group key has rank 1 and carries the
  // inner hover as its own key, 34, together with the group name; the element's own hover follows
  // as a separate key with rank 34.
  ASSERT_EQ(group.variant_keys.size(), 2u);
  EXPECT_EQ(group.variant_keys[0].rank, 1);  // a group variant wrapping hover
  EXPECT_EQ(group.variant_keys[0].key, 34);
  EXPECT_EQ(group.variant_keys[0].name, std::optional<std::string>("item"));
  EXPECT_EQ(group.variant_keys[1].rank, 34);
  EXPECT_EQ(group.conditions.group, std::optional<std::string>("item"));
  EXPECT_EQ(group.conditions.group_states, u::kStateHover);
  const u::CompiledRule& both = find(PropertyId::Height);
  ASSERT_EQ(both.variant_keys.size(), 2u);
  // The mask was written focus first, but a bit mask keeps no order, so the keys come out by rank:
  // hover at 34, then focus at 35.
  EXPECT_EQ(both.variant_keys[0].rank, 34);
  EXPECT_EQ(both.variant_keys[1].rank, 35);
  const u::CompiledRule& dark = find(PropertyId::MinWidth);
  EXPECT_EQ(dark.conditions.dark, 1);
  ASSERT_EQ(dark.variant_keys.size(), 1u);
  EXPECT_EQ(dark.variant_keys.back().rank, 64);
  // Only the invalid bit: no condition, the state mask still carried.
  const u::CompiledRule& invalid = find(PropertyId::MaxWidth);
  EXPECT_TRUE(invalid.variant_keys.empty());
  EXPECT_EQ(invalid.conditions.states, u::kStateInvalid);
}

// The bits build up from one declaration to the next and 0 clears them. Traced: 1 gives underline,
// 2 joins it to make both lines, 0 gives none, and the last 2 starts afresh as line-through alone.
// Each declaration leaves its own item, hence four items in a single rule.
TEST(ResolveRules, DecorationLinesAccumulateUnderOneSelector) {
  ElementStyle s;
  for (std::uint8_t b : {1, 2, 0, 2}) push_rule(s, tagged(DeclarationTag::DecorationLine, b));
  const u::CompiledClassesRef c = resolve_rules(theme(), s);
  ASSERT_EQ(c->rules.size(), 1u);
  const auto items = c->rules[0].items();
  ASSERT_EQ(items.size(), 4u);
  const char* expected[] = {"underline", "underline line-through", "none", "line-through"};
  for (std::size_t i = 0; i < 4; ++i) {
    // Comparing with the parser's result shows that the bits lower to the same value as the
    // written keywords.
    EXPECT_EQ(items[i].as_property()->value,
              style::parse_declaration(PropertyId::TextDecorationLine, style::StyleInput::str(expected[i])))
        << i;
  }
}

TEST(ResolveRules, LightDarkColoursAndPaints) {
  const Hsla red{0, 1, 0.5f, 1}, blue{2.0f / 3, 1, 0.5f, 1};
  ElementStyle same;
  // Equal light and dark colours need no choice between schemes, so they lower to an ordinary
  // property item, the same as a parsed `#ff0000`.
  push_rule(same, light_dark(PropertyId::BackgroundColor, red, red));
  const u::CompiledClassesRef one = resolve_rules(theme(), same);
  ASSERT_EQ(one->rules.size(), 1u);
  EXPECT_EQ(one->rules[0].items()[0].as_property()->value,
            style::parse_declaration(PropertyId::BackgroundColor, style::StyleInput::str("#ff0000")));
  // A different dark colour: one rule whose item holds both colours; the
  // scheme in force picks one when the rule is applied.
  ElementStyle pair;
  push_rule(pair, light_dark(PropertyId::BackgroundColor, red, blue));
  const u::CompiledClassesRef two = resolve_rules(theme(), pair);
  ASSERT_EQ(two->rules.size(), 1u);
  // The rule itself applies in both schemes; the choice between the colours lies in its item, not
  // in a dark condition.
  EXPECT_EQ(two->rules[0].conditions.dark, u::kEither);
  ASSERT_EQ(two->rules[0].items().size(), 1u);
  EXPECT_EQ(two->rules[0].items()[0].kind, u::ItemKind::LightDarkProperty);
  EXPECT_TRUE(two->dependence & u::kDependsDark) << "a scheme change must restyle the node";
  // Applies the item to a fresh computed style, so the colour read back can come only from this
  // item. The visual-parts accumulator is null because a background colour is stored in the
  // computed style itself.
  auto background = [&](std::uint8_t dark) {
    style::ComputedStyle cs = style::make_computed_style();
    u::StyleExtras extras;
    u::apply_declaration_item(two->rules[0].items()[0], dark, false, 0, 8, cs, extras, nullptr);
    return cs.background_color;
  };
  EXPECT_EQ(background(0), 0xff0000ffu);
  EXPECT_EQ(background(1), 0x0000ffffu);
  // `fill` takes a paint.
  ElementStyle fill;
  push_rule(fill, light_dark(PropertyId::Fill, red, red));
  const u::CompiledClassesRef f = resolve_rules(theme(), fill);
  // Only the kind is compared: what matters is that the colour takes the form parsing gives a
  // paint.
  EXPECT_EQ(f->rules[0].items()[0].as_property()->value.kind,
            style::parse_declaration(PropertyId::Fill, style::StyleInput::str("#ff0000")).kind);
}

// Each declaration form lowered on its own: the visual parts it makes, as
// "kind payload" lines.
TEST(LowerDeclaration, PartForms) {
  // Each call builds its list anew, so a declared list and an expected one are matched by their
  // content and not by being the same object.
  auto shadow_list = [] {
    css::Shadow s;
    s.x = 1;
    s.y = 2;
    s.blur = 3;
    s.color = 0x000000ffu;
    return style::share_list(std::vector<css::Shadow>{s});
  };
  // The number lands in numbers[0], the only amount these forms read; `word` comes last because
  // few rows need it.
  auto with = [](DeclarationTag tag, std::uint8_t byte, float number = 0, std::uint16_t word = 0) {
    StyleDeclaration d = tagged(tag, byte);
    d.numbers[0] = number;
    d.word = word;
    return d;
  };
  using V = u::VisualKind;
  struct Case {
    const char* name;
    StyleDeclaration declaration;
    std::vector<u::VisualValue> parts;
  };
  // The shadow forms read their list from `shadows`, which `with` does not set, so they are
  // prepared outside the table.
  StyleDeclaration boxes = tagged(DeclarationTag::ShadowList);
  boxes.shadows = shadow_list();
  StyleDeclaration texts = tagged(DeclarationTag::TextShadowList);
  texts.shadows = shadow_list();
  // Operation 12 makes the same visual kind as a pixel translation and differs only in its unit, 1
  // for a fraction. For the corner, word 0x0100 splits into flags 0 (low byte) and 1 (high byte).
  // The 9 passed to the corner and radial forms must not show up in the geometry, since only the
  // angle forms use the number. Word 0x0402 sets flag 2 and clears flag 4.
  const Case cases[] = {
      {"box shadows", boxes, {{V::BoxShadowList, shadow_list()}}},
      {"text shadows", texts, {{V::TextShadowList, shadow_list()}}},
      {"no shadow list: an empty one", tagged(DeclarationTag::ShadowList),
       {{V::BoxShadowList, style::share_list(std::vector<css::Shadow>{})}}},
      {"translate x in pixels", with(DeclarationTag::Transform, 0, 5), {{V::TranslateX, u::UnitValue{0, 5}}}},
      {"translate y by a fraction", with(DeclarationTag::Transform, 12, 0.5f), {{V::TranslateY, u::UnitValue{1, 0.5f}}}},
      {"scale on both axes", with(DeclarationTag::Transform, 2, 1.5f), {{V::ScaleX, 1.5f}, {V::ScaleY, 1.5f}}},
      {"scale y", with(DeclarationTag::Transform, 4, 2), {{V::ScaleY, 2.0f}}},
      {"rotate", with(DeclarationTag::Transform, 5, 45), {{V::Rotate, 45.0f}}},
      {"skew y", with(DeclarationTag::Transform, 9, 10), {{V::SkewY, 10.0f}}},
      {"perspective", with(DeclarationTag::Transform, 10, 800), {{V::Perspective, style::OptionalFloat{1, 800}}}},
      {"a linear gradient at an angle", with(DeclarationTag::GradientForm, 0, 1.25f),
       {{V::GradientGeometry, u::GradientGeometry{0, 0, 0, 1.25f, 0.5f, 0.5f}}}},
      {"towards a corner", with(DeclarationTag::GradientForm, 1, 9, 0x0100),
       {{V::GradientGeometry, u::GradientGeometry{1, 0, 1, 0, 0.5f, 0.5f}}}},
      {"radial", with(DeclarationTag::GradientForm, 2, 9),
       {{V::GradientGeometry, u::GradientGeometry{2, 3, 0, 0.5f, 0.5f, 0.5f}}}},
      {"conic", with(DeclarationTag::GradientForm, 3, 0.75f),
       {{V::GradientGeometry, u::GradientGeometry{3, 0, 0, 0.75f, 0.5f, 0.5f}}}},
      {"the from stop's position", with(DeclarationTag::GradientStopPosition, 0, 0.1f),
       {{V::GradientFromPosition, 0.1f}}},
      {"the via stop's position", with(DeclarationTag::GradientStopPosition, 1, 0.5f), {{V::GradientViaPosition, 0.5f}}},
      {"any other byte: the to stop", with(DeclarationTag::GradientStopPosition, 7, 0.9f),
       {{V::GradientToPosition, 0.9f}}},
      {"no filter", with(DeclarationTag::FilterClear, 0), {{V::FilterClear, std::uint8_t{0}}}},
      {"font variant flags", with(DeclarationTag::FontVariant, 0, 0, 0x0402),
       {{V::FontVariant, u::FontVariantFlags{2, 4}}}},
      {"an animation preset", with(DeclarationTag::AnimationPreset, 1), {{V::AnimationPreset, std::uint8_t{1}}}},
      {"no preset", with(DeclarationTag::AnimationPreset, 255), {{V::AnimationPreset, std::uint8_t{255}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    u::Declarations items;
    lower_declaration(theme(), c.declaration, items);
    // The sizes must agree before the loop indexes both lists; scaling both axes, for instance,
    // makes two parts. A failed assertion here leaves the whole test, so later rows are not tried.
    ASSERT_EQ(items.size(), c.parts.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      // Asserted first because as_visual is dereferenced on the next line.
      ASSERT_EQ(items[i].kind, u::ItemKind::Visual);
      EXPECT_TRUE(u::value_equal(*items[i].as_visual(), c.parts[i])) << i;
    }
  }
}

// A part colour: one visual of its target when both colours are equal,
// else a light/dark pair that applies the colour of the scheme in force.
TEST(LowerDeclaration, PartColoursByTargetAndScheme) {
  const Hsla red{0, 1, 0.5f, 1}, blue{2.0f / 3, 1, 0.5f, 1};
  using V = u::VisualKind;
  // `stop` tells how the colour is stored: gradient targets hold it inside a StopColor, the others
  // as a bare packed colour.
  struct Case {
    PartColorTarget target;
    V kind;
    bool stop;
  };
  const Case cases[] = {{PartColorTarget::Shadow, V::BoxShadowColor, false},
                        {PartColorTarget::InsetShadow, V::InsetShadowColor, false},
                        {PartColorTarget::TextShadow, V::TextShadowColor, false},
                        {PartColorTarget::Ring, V::RingColor, false},
                        {PartColorTarget::RingOffset, V::RingOffsetColor, false},
                        {PartColorTarget::InsetRing, V::InsetRingColor, false},
                        {PartColorTarget::GradientFrom, V::GradientFromColor, true},
                        {PartColorTarget::GradientVia, V::GradientViaColor, true},
                        {PartColorTarget::GradientTo, V::GradientToColor, true}};
  // Reads the colour from either payload form, so one check serves all nine targets. A payload of
  // neither form makes std::get throw, which fails the test.
  auto colour_of = [](const u::VisualValue& v) {
    if (const auto* s = std::get_if<u::StopColor>(&v.payload)) return s->color;
    return std::get<css::PackedColor>(v.payload);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.target));
    StyleDeclaration d = tagged(DeclarationTag::PartColor, static_cast<std::uint8_t>(c.target));
    d.colors = {red, red};
    u::Declarations one;
    lower_declaration(theme(), d, one);
    ASSERT_EQ(one.size(), 1u);
    ASSERT_EQ(one[0].kind, u::ItemKind::Visual);
    EXPECT_EQ(one[0].as_visual()->kind, c.kind);
    EXPECT_EQ(std::holds_alternative<u::StopColor>(one[0].as_visual()->payload), c.stop);
    EXPECT_EQ(colour_of(*one[0].as_visual()), 0xff0000ffu);

    // The same declaration with only its colours changed, so the different kind of item comes from
    // the colours alone.
    d.colors = {red, blue};
    u::Declarations pair;
    lower_declaration(theme(), d, pair);
    ASSERT_EQ(pair.size(), 1u);
    ASSERT_EQ(pair[0].kind, u::ItemKind::LightDarkVisual);
    // Both schemes are read from the same lowered item, which shows that a scheme change needs no
    // new lowering.
    for (std::uint8_t dark : {0, 1}) {
      // A new accumulator for each scheme, so a filled slot can come only from the item applied
      // below.
      u::VisualPartsAccumulator acc(0, 8);
      style::ComputedStyle cs = style::make_computed_style();
      u::StyleExtras extras;
      u::apply_declaration_item(pair[0], dark, false, 0, 8, cs, extras, &acc);
      // Checked before the slot is dereferenced; an empty one would mean that the colour went to
      // another target or nowhere.
      ASSERT_TRUE(acc.slot(c.kind).has_value());
      EXPECT_EQ(colour_of(*acc.slot(c.kind)), dark ? 0x0000ffffu : 0xff0000ffu);
    }
  }
}

// Forms that lower to a property: the origin of a transform, a grid
// template of equal fractions, and a grid placement from one line.
TEST(LowerDeclaration, PropertyForms) {
  // Each axis has its own unit: word 0x0100 has low byte 0, so x is 4 pixels, and high byte 1, so
  // y is 0.25 of the height, written 25%.
  StyleDeclaration origin = tagged(DeclarationTag::TransformOrigin);
  origin.numbers = {4, 0.25f, 0, 0};
  origin.word = 0x0100;  // x in pixels, y a fraction
  StyleDeclaration columns = tagged(DeclarationTag::GridRepeat);
  columns.property = PropertyId::GridTemplateColumns;
  columns.word = 3;
  StyleDeclaration column = tagged(DeclarationTag::GridLineSpan);
  column.property = PropertyId::GridColumn;
  // The one word serves as both start and end line, so 2 lowers to `2 / 2`.
  column.word = 2;
  struct Case {
    const char* name;
    StyleDeclaration declaration;
    PropertyId property;
    const char* text;
  };
  const Case cases[] = {
      {"transform origin", origin, PropertyId::TransformOrigin, "4px 25%"},
      {"three equal columns", columns, PropertyId::GridTemplateColumns, "repeat(3, 1fr)"},
      {"from line 2 to line 2", column, PropertyId::GridColumn, "2 / 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    u::Declarations items;
    lower_declaration(theme(), c.declaration, items);
    ASSERT_EQ(items.size(), 1u);
    // Zero tracks, line 0 or an origin that is not a number: nothing.
    StyleDeclaration refused = c.declaration;
    // One altered copy covers all three forms. Word 0 is what refuses the two grid forms; for the
    // origin it only means pixels on both axes, and the NaN in x is what refuses it.
    refused.word = 0;
    refused.numbers[0] = std::numeric_limits<float>::quiet_NaN();
    u::Declarations none;
    lower_declaration(theme(), refused, none);
    EXPECT_TRUE(none.empty());
    const u::PropertyItem* p = items[0].as_property();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->property, c.property);
    const style::DeclaredValue expected = style::parse_declaration(c.property, style::StyleInput::str(c.text));
    // Makes sure the expected text itself parsed; otherwise the comparison below would be against
    // a failure value and prove nothing.
    ASSERT_TRUE(expected.ok());
    EXPECT_EQ(p->value, expected);
  }
}

// The text-flow forms lower to exactly what their utility classes compile
// into, so class resolution applies a style's wrapping as it applies a
// class string's: no wrap, wrap (which also ends pretty wrapping), pretty.
TEST(LowerDeclaration, TextWrappingLowersAsItsUtilityClasses) {
  struct Case {
    const char* utility;
    StyleDeclaration declaration;
  };
  const Case cases[] = {
      {"text-nowrap", text_wrap(true)},
      {"text-wrap", text_wrap(false)},
      {"text-pretty", text_pretty()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utility);
    u::Declarations items;
    lower_declaration(theme(), c.declaration, items);
    // Named, not a temporary, because the span taken from it below views the items it owns.
    const u::ClassCompileResult compiled = u::compile_class(theme(), c.utility);
    ASSERT_EQ(compiled.kind, u::ClassCompileResult::Kind::Rules);
    const std::span<const u::DeclarationItem> expected = compiled.first.items();
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t i = 0; i < items.size(); ++i) EXPECT_TRUE(u::item_equal(items[i], expected[i])) << i;
  }
  // Under a hover selector they make a rule of their own, in rule order.
  ElementStyle s;
  push_rule(s, text_pretty());
  // The differing selectors keep the two wrapping declarations apart; under one selector they
  // would share a rule.
  add(s, {.own_states = 2}, text_wrap(true));
  const u::CompiledClassesRef compiled = resolve_rules(theme(), s);
  ASSERT_EQ(compiled->rules.size(), 2u);
  EXPECT_EQ(compiled->rules[1].items().size(), 1u);
  EXPECT_TRUE(u::item_equal(compiled->rules[1].items()[0], u::compile_class(theme(), "text-nowrap").first.items()[0]));
}

// Ordinary float comparison would get both special cases wrong for this purpose: it calls −0 and 0
// equal, and a NaN unequal even to itself, so a style holding one would not match its own copy.
TEST(ColourPairEqual, ComparesEveryFloatBitForBit) {
  const HslaPair a{{0.5f, 1, 0.5f, 1}, {0.5f, 1, 0.25f, 1}};
  HslaPair b = a;
  EXPECT_TRUE(colour_pair_equal(a, b));
  b.dark.h = -0.0f;
  HslaPair zero = a;
  zero.dark.h = 0.0f;
  EXPECT_FALSE(colour_pair_equal(zero, b)) << "-0 differs from 0";
  HslaPair nan = a;
  nan.light.s = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(colour_pair_equal(nan, nan)) << "the same NaN";
  EXPECT_FALSE(colour_pair_equal(nan, a));
  // Two styles that differ only there are different cache keys.
  ElementStyle x, y;
  // The two styles differ only in the sign of a zero hue in the dark colour, and that alone must
  // keep them apart.
  push_rule(x, light_dark(PropertyId::BackgroundColor, zero.light, zero.dark));
  push_rule(y, light_dark(PropertyId::BackgroundColor, b.light, b.dark));
  EXPECT_FALSE(styles_equal(x, y));
}

// A font size token that the theme does not know and a spring without damping yield no
// declarations, and a selector left with none gets no rule, whether it is unconditional or hover.
TEST(ResolveRules, DeclarationsThatLowerToNothingMakeNoRule) {
  ElementStyle s;
  StyleDeclaration unknown = tagged(DeclarationTag::FontSizeToken);
  unknown.token = "no-such-size";
  push_rule(s, unknown);
  StyleDeclaration spring = tagged(DeclarationTag::Spring);
  spring.numbers = {100, 0, 1, 0};  // damping 0 is not a spring
  add(s, {u::kStateHover, 0, 0, 0}, spring);
  EXPECT_TRUE(resolve_rules(theme(), s)->rules.empty());
  // A border width brings the current-colour default of the border colour.
  ElementStyle border;
  push_rule(border, typed(PropertyId::BorderWidth, "2px"));
  // Held in a variable because `items` only views the rules inside this record.
  const auto resolved = resolve_rules(theme(), border);
  const auto items = resolved->rules[0].items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].kind, u::ItemKind::CurrentColorDefault);
}

TEST(MergeUnder, GroupsAreRenumberedIntoTheTarget) {
  ElementStyle target;
  target.group_names = {"b"};
  // Makes a fresh style for each merge, since merge_under consumes its source.
  auto source = [] {
    ElementStyle s;
    s.group_names = {"a"};
    add(s, {0, u::kStateHover, 1, 0}, typed(PropertyId::Opacity, "0.5"));
    return s;
  };
  merge_under(target, {}, source());
  merge_under(target, {}, source());
  // In the source, "a" is group 1, but the target already has "b" there, so "a" is appended and
  // the rule becomes group 2. The second merge finds "a" present and reuses its index, so no third
  // name appears.
  EXPECT_EQ(target.group_names, (std::vector<std::string_view>{"b", "a"}));
  ASSERT_EQ(target.rules->size(), 2u);
  EXPECT_EQ((*target.rules)[0].selector.group, 2);
  EXPECT_EQ((*target.rules)[1].selector.group, 2);
}

TEST(MergeUnder, StatesAccumulateAndDarkSticks) {
  struct Case {
    // `rule` is the selector inside the source and its group index counts the source's names;
    // `under` is the condition merged under and counts the target's.
    StyleSelector rule, under;
    std::vector<std::string_view> source_names;
    StyleSelector out;
  };
  const Case cases[] = {
      // Own states 2 under 4 give 6.
      {{2, 0, 0, 0}, {4, 0, 0, 0}, {}, {6, 0, 0, 0}},
      // Group hover over a rule of group active on the same group: 3.
      {{0, 1, 1, 0}, {0, 2, 1, 0}, {"item"}, {0, 3, 1, 0}},
      // On another group: only the selector's states.
      {{0, 1, 1, 0}, {0, 2, 1, 0}, {"other"}, {0, 2, 1, 0}},
      {{0, 0, 0, 1}, {0, 0, 0, 0}, {}, {0, 0, 0, 1}},
      {{0, 0, 0, 0}, {0, 0, 0, 1}, {}, {0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    ElementStyle target;
    // The target's group 1 is "item" in every row, so source_names decides whether a rule's group
    // 1 means the same group. If so, the states join: 1 | 2 = 3. If not, the single group index
    // goes to the condition, along with its states alone.
    target.group_names = {"item"};
    ElementStyle source;
    source.group_names = c.source_names;
    add(source, c.rule, typed(PropertyId::Opacity, "1"));
    merge_under(target, c.under, std::move(source));
    ASSERT_EQ(target.rules->size(), 1u);
    EXPECT_EQ((*target.rules)[0].selector, c.out) << c.out.own_states << " " << c.out.group_states;
  }
}

TEST(MergeUnder, DynamicSourcesKeepTheirGroupNameUntilRun) {
  auto source = std::make_shared<const DynamicStyleSource>(
      [](ElementStyle& s) { push_rule(s, typed(PropertyId::Opacity, "0.5")); });
  ElementStyle nested;
  nested.dynamic_sources.push_back(source);
  ElementStyle target;
  target.group_names = {"card"};
  // The source has not run, so there are no rules yet to put the condition on. It has to travel
  // with the source and take effect when that runs.
  merge_under(target, {0, u::kStateHover, 1, 0}, std::move(nested));
  EXPECT_EQ(target.dynamic_sources.size(), 1u);
  // Run into a style whose names differ: "card" is looked up there.
  ElementStyle running;
  // Index 1 is "x" in this style. Had the condition kept its number from `target`, it would now
  // point at the wrong group; looked up by name, "card" is appended and becomes group 2.
  running.group_names = {"x"};
  running.dynamic_sources = target.dynamic_sources;
  const ElementStyle flat = flatten(running);
  EXPECT_TRUE(flat.dynamic_sources.empty());
  EXPECT_EQ(flat.group_names, (std::vector<std::string_view>{"x", "card"}));
  ASSERT_EQ(flat.rules->size(), 1u);
  EXPECT_EQ((*flat.rules)[0].selector, (StyleSelector{0, u::kStateHover, 2, 0}));
}

TEST(MergeUnder, StopsPastTwoHundredFiftyFiveGroups) {
  // group_names holds views, so the strings need an owner that outlives the styles. All are added
  // before the first view is taken, because growing the vector could move them.
  static std::vector<std::string> names;
  for (int i = 0; i < 256; ++i) names.push_back("g" + std::to_string(i));
  // Runs in a child process, so the stop does not end the test program. The first 255 merges fill
  // the list; the 256th brings one name too many and must end with this message.
  EXPECT_DEATH(
      {
        ElementStyle target;
        for (int i = 0; i < 256; ++i) {
          ElementStyle s;
          s.group_names = {names[i]};
          add(s, {0, 1, 1, 0}, typed(PropertyId::Opacity, "1"));
          merge_under(target, {}, std::move(s));
        }
      },
      "fewer than 255 group names");
}

TEST(Combine, EmptySidesAndInlineDeclarations) {
  ElementStyle a;
  push_rule(a, typed(PropertyId::Width, "1px"));
  const ElementStyle empty;
  // Compares the pointers: with one side empty the result shares the other's rule list instead of
  // copying it.
  EXPECT_EQ(combine(a, empty).rules, a.rules);
  EXPECT_EQ(combine(empty, a).rules, a.rules);

  // Must exist before `combine` runs, so that the warning is captured.
  qel_testing::CapturingLogger log;
  ElementStyle x, y;
  auto inline_of = [](std::vector<style::StyleValue> v) { return std::make_shared<const InlineList>(std::move(v)); };
  // `x` has no rules, and `empty()` does not count inline declarations, yet its height must still
  // survive the combination.
  x.inline_declarations = inline_of({style::DeclarationEntry{
      PropertyId::Height, style::parse_declaration(PropertyId::Height, style::StyleInput::num(5))}});
  // Stands for a typed declaration whose value failed to parse: it is dropped, and the warning
  // names its property.
  y.inline_declarations = inline_of({style::DeclarationEntry{PropertyId::Width, style::DeclaredValue::failure()}});
  push_rule(y, typed(PropertyId::Opacity, "1"));
  const ElementStyle c = combine(x, y);
  ASSERT_TRUE(c.inline_declarations);
  ASSERT_EQ(c.inline_declarations->size(), 1u);
  EXPECT_EQ(std::get<style::DeclarationEntry>((*c.inline_declarations)[0]).property, PropertyId::Height);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"WARN qel_core::element::builder: invalid value for style `width`"}));
}

TEST(BackgroundHsla, LastUnconditionalColourWins) {
  ElementStyle s;
  push_rule(s, typed(PropertyId::BackgroundColor, "#00ff00"));
  push_rule(s, typed(PropertyId::BackgroundColor, "#ff0000"));
  // Comes last but depends on hover, so it must not win over the red before it.
  add(s, {u::kStateHover, 0, 0, 0}, typed(PropertyId::BackgroundColor, "#0000ff"));
  const std::optional<HslaPair> p = background_hsla(s);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->light.h, 0);
  EXPECT_EQ(p->light.s, 1);
  EXPECT_EQ(p->light.l, 0.5f);
  EXPECT_EQ(p->dark.a, 1);
  // Transparent black counts as nothing, and the inline list is not read.
  ElementStyle clear;
  push_rule(clear, typed(PropertyId::BackgroundColor, "#00000000"));
  // This red would be returned if the inline list were consulted, so an empty result shows that it
  // is not.
  clear.inline_declarations = std::make_shared<const InlineList>(InlineList{style::DeclarationEntry{
      PropertyId::BackgroundColor, style::parse_declaration(PropertyId::BackgroundColor, style::StyleInput::str("red"))}});
  EXPECT_FALSE(background_hsla(clear));
}

// A style prop's declaration list: its last background colour, one colour
// for both schemes; transparent black, or no background at all, gives
// nothing.
TEST(BackgroundHsla, TheLastPlainBackgroundOfADeclarationList) {
  auto background = [](std::string_view text) -> style::StyleValue {
    return style::DeclarationEntry{PropertyId::BackgroundColor,
                                   style::parse_declaration(PropertyId::BackgroundColor, style::StyleInput::str(text))};
  };
  const style::StyleValue opacity = style::DeclarationEntry{
      PropertyId::Opacity, style::parse_declaration(PropertyId::Opacity, style::StyleInput::num(0.5f))};
  struct Case {
    const char* what;
    InlineList list;
    std::optional<std::uint32_t> want;
  };
  // The opacity entry stands after the background in one row and between two in another, so the
  // search has to pass over other properties and not just look at the last entry.
  const Case cases[] = {
      {"none", {opacity}, std::nullopt},
      {"one", {background("#ff0000"), opacity}, 0xFF0000FFu},
      {"the last of two", {background("#00ff00"), opacity, background("#0000ff")}, 0x0000FFFFu},
      {"transparent black", {background("#00000000")}, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<HslaPair> got = background_hsla(c.list);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
    if (!got) continue;
    // Compared as a packed colour, so small float differences in the HSL form do not matter.
    EXPECT_EQ(hsla_to_rgba(got->light), *c.want) << c.what;
    // Pairs the light colour with itself, which holds only if the dark colour matches it bit for
    // bit.
    EXPECT_TRUE(colour_pair_equal(*got, {got->light, got->light})) << c.what << ": both schemes alike";
  }
}

TEST(ElementStyleCache, EqualStylesShareOneRecordAndTheCacheEmptiesWhole) {
  ElementStyleCache cache;
  ElementStyle a, b;
  push_rule(a, typed(PropertyId::Width, "1px"));
  push_rule(b, typed(PropertyId::Width, "1px"));
  // `a` and `b` are built separately, so they share a record because their content is equal, not
  // because they are the same object.
  EXPECT_EQ(cache.compiled(theme(), a).get(), cache.compiled(theme(), b).get());
  push_rule(b, typed(PropertyId::Height, "1px"));
  EXPECT_NE(cache.compiled(theme(), a).get(), cache.compiled(theme(), b).get());
  // Four lookups leave two entries: the first two share one, `a` is found again, and only the
  // changed `b` adds another.
  EXPECT_EQ(cache.size(), 2u);
  // Enough distinct widths to pass the limit of 4095. The cache may reach 4096 entries; the next
  // insertion finds it over the limit and empties it first, leaving one. Hence the bound of kLimit
  // + 1 below.
  for (int i = 0; i < 5000; ++i) {
    ElementStyle s;
    push_rule(s, typed(PropertyId::Width, std::to_string(i) + "px"));
    (void)cache.compiled(theme(), s);
  }
  EXPECT_LE(cache.size(), ElementStyleCache::kLimit + 1);
}

// The HSL conversion against an outside judge: the colours a browser
// computes for 430 hsl() colours (hues all round, every saturation and
// lightness step, alphas), recorded once in testdata/hsl_chromium.txt.
TEST(HslaOutsideCheck, TheConversionGivesTheBrowsersComputedColours) {
  // The path starts from the source directory, so the test does not depend on where it is run
  // from.
  std::ifstream in(std::string(QEL_SOURCE_DIR) + "/src/qel_core/element/testdata/hsl_chromium.txt");
  ASSERT_TRUE(in) << "the record is missing";
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    float h = 0, s = 0, l = 0, a = 0;
    // Unsigned because shifting a red of 255 by 24 bits would not fit in a signed int.
    unsigned r = 0, g = 0, b = 0, alpha = 0;
    fields >> h >> s >> l >> a >> r >> g >> b >> alpha;
    const std::uint32_t want = (r << 24) | (g << 16) | (b << 8) | alpha;
    // The record gives hue in degrees and saturation and lightness in percent, so they are scaled
    // to the fractions Hsla holds: 120 degrees becomes 1/3. Alpha is already a fraction. The match
    // must be exact in every channel.
    EXPECT_EQ(hsla_to_rgba({h / 360.0f, s / 100.0f, l / 100.0f, a}), want) << line;
    ++checked;
  }
  // Guards against a truncated or empty record, with which the loop would pass after checking
  // little or nothing.
  EXPECT_EQ(checked, 430);
}

}  // namespace
}  // namespace qel_core::element
