/*
 * Checks the check control in three layers: the pure functions for state, proposal and glyph, then
 * the element tree that a view builds, then the colours of the text-mode tones. The control tests
 * build the view once and afterwards only set props, rereading the same root, so they fail if a
 * value was copied at build time instead of being read from its prop. Presses go in through the
 * fixture and come out as recorded event strings. The tone test stands apart from the fixture and
 * installs its own runtime.
 */
#include "qel_base/checkbox/checkbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_base/ambient/tokens.h"
#include "qel_base/testing/control_fixture.h"

namespace qel_base::checkbox {
namespace {

namespace c = qel_core::components;
namespace m = qel_core::messages;
namespace r = qel_core::reactive;
using qel_core::records::EventKind;

// The table holds all four combinations of the two flags, so no pairing is left to inference.
TEST(CheckboxModel, StateProposalAndGlyphs) {
  struct Case {
    bool checked;
    bool indeterminate;
    CheckState state;
    bool proposed;
    std::string_view mark;
    // The brackets are muted only while unchecked; a checked or indeterminate row has plain ones.
    terminal::Tone bracket_tone;
  } cases[] = {
      {false, false, CheckState::Unchecked, true, " ", terminal::Tone::Muted},
      {true, false, CheckState::Checked, false, "\u2713", terminal::Tone::Plain},
      // Indeterminate wins over checked, and a press then proposes true.
      {true, true, CheckState::Indeterminate, true, "\u2013", terminal::Tone::Plain},
      {false, true, CheckState::Indeterminate, true, "\u2013", terminal::Tone::Plain},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_state(c.checked, c.indeterminate), c.state);
    EXPECT_EQ(proposed_value(c.checked, c.indeterminate), c.proposed);
    EXPECT_EQ(glyph(c.state, 0).text, "[");
    EXPECT_EQ(glyph(c.state, 1).text, c.mark);
    EXPECT_EQ(glyph(c.state, 2).text, "]");
    EXPECT_EQ(glyph(c.state, 0).tone, c.bracket_tone);
    // The unchecked mark is a space, yet it must still carry the muted tone rather than the mark
    // tone.
    EXPECT_EQ(glyph(c.state, 1).tone, c.state == CheckState::Unchecked ? terminal::Tone::Muted : terminal::Tone::Mark);
  }
}

class CheckboxTest : public testing::ControlFixture {};

// The props add up through this test: nothing set earlier is reset, so the later expectations hold
// for the combination.
TEST_F(CheckboxTest, GraphicalFormFollowsCheckedAndIndeterminate) {
  registry::TableComponent& box = make(kTypeName);
  std::optional<c::ElementBuilder> root = box.view();
  ASSERT_TRUE(root);
  ASSERT_EQ(root->children.size(), 2u) << "the indicator box, then the children";
  const c::ElementBuilder& indicator = root->children[0];
  EXPECT_TRUE(std::holds_alternative<c::ChildrenOutletPayload>(root->children[1].payload));
  ASSERT_EQ(indicator.children.size(), 1u) << "the slot's optional child";

  EXPECT_EQ(role_of(*root), pressable::kRoleCheckbox);
  // The accessibility value uses the numbers of CheckState: 0 unchecked, 1 checked, 2
  // indeterminate.
  EXPECT_EQ(state_of(*root).checked, 0);
  set(box, "checked", "true");
  EXPECT_EQ(state_of(*root).checked, 1);
  EXPECT_EQ(state_of(indicator).checked, 1) << "the indicator box is in the checked state";
  set(box, "indeterminate", "true");
  // `checked` is still true here, so 2 shows that indeterminate wins in the built tree as it does
  // in check_state.
  EXPECT_EQ(state_of(*root).checked, 2) << "mixed";
  EXPECT_EQ(state_of(indicator).checked, 2);
  set(box, "invalid", "true");
  set(box, "disabled", "true");
  // The whole record is compared, so a field that is set without cause fails the test just as a
  // missing one does.
  EXPECT_EQ(state_of(*root), (m::AccessibilityState{.disabled = 1, .invalid = 1, .checked = 2}));
  set(box, "role", "\"switch\"");
  // The role is a prop as well and changes on the root already built.
  EXPECT_EQ(role_of(*root), pressable::kRoleSwitch);
}

// The indicator box's only child is there while the application gives
// content for the "indicator" slot, and goes when it is taken away; the
// report of another slot name changes nothing.
TEST_F(CheckboxTest, TheIndicatorSlotIsPlacedOnlyWhileItHasContent) {
  registry::TableComponent& box = make(kTypeName);
  std::optional<c::ElementBuilder> root = box.view();
  ASSERT_TRUE(root);
  // The one child is a conditional, present in the tree even while the slot is empty; whether it
  // shows anything is decided by its condition.
  ASSERT_EQ(root->children[0].children.size(), 1u);
  const auto* flow = std::get_if<c::FlowPayload>(&root->children[0].children[0].payload);
  ASSERT_NE(flow, nullptr);
  const auto* show = std::get_if<c::Show>(&flow->child);
  ASSERT_NE(show, nullptr);
  const auto* condition = std::get_if<c::ConditionRef>(&show->condition);
  ASSERT_NE(condition, nullptr);
  EXPECT_EQ(show->fallback, nullptr) << "nothing while the slot is empty";
  // Runs the condition afresh at each call, so each step sees the latest slot report.
  auto given = [&] {
    std::expected<bool, r::Failure> on = (*condition)->test();
    EXPECT_TRUE(on);
    return on.value_or(false);
  };
  // The steps depend on each other. After "indicator" is filled, clearing "fallback" must leave it
  // shown; after it is cleared, filling "indicat" must leave it hidden, which a comparison by
  // prefix would get wrong.
  struct Step {
    std::string_view name;
    bool filled;
    bool shown;
  } steps[] = {
      {"indicator", true, true}, {"fallback", false, true}, {"indicator", false, false},
      {"indicat", true, false},  {"indicator", true, true},
  };
  EXPECT_FALSE(given()) << "no content at first";
  for (const Step& step : steps) {
    box.slot_filled(step.name, step.filled);
    EXPECT_EQ(given(), step.shown) << step.name << " " << step.filled;
  }
  // The last step left the slot filled, so this renders what the condition now lets through: a
  // single outlet carrying the slot's own name.
  c::RenderResult placed = show->children->render();
  ASSERT_TRUE(placed);
  ASSERT_EQ(placed->size(), 1u);
  const auto* outlet = std::get_if<c::SlotOutletPayload>(&(*placed)[0].payload);
  ASSERT_NE(outlet, nullptr);
  EXPECT_EQ(outlet->name.view(), "indicator");
}

// Three presses cover the three rules of the proposal: unchecked gives true, checked gives false,
// and indeterminate gives true although `checked` is true.
TEST_F(CheckboxTest, APressProposesAndChangesNothing) {
  registry::TableComponent& box = make(kTypeName);
  std::optional<c::ElementBuilder> root = box.view();
  ASSERT_TRUE(root);
  // This press proposes true but leaves `checked` false; only the set call that follows makes it
  // true.
  fire(*root, EventKind::Press);
  set(box, "checked", "true");
  fire(*root, EventKind::Press);
  set(box, "indeterminate", "true");
  fire(*root, EventKind::Press);
  // Events are compared as one ordered list, so a press that fires twice or not at all is caught
  // too.
  EXPECT_EQ(take_events(), (std::vector<std::string>{"change {\"checked\":true}", "change {\"checked\":false}",
                                                     "change {\"checked\":true}"}));
  EXPECT_EQ(state_of(*root).checked, 2) << "the press wrote no signal";
}

// The idiom is chosen before the control is made, so the view is built in its text form from the
// start.
TEST_F(CheckboxTest, TextModeDrawsBracketsAndTheMarkInItsColour) {
  use_idiom(qel_core::ambient::Idiom::Terminal);
  registry::TableComponent& box = make(kTypeName);
  std::optional<c::ElementBuilder> root = box.view();
  ASSERT_TRUE(root);
  ASSERT_EQ(root->children.size(), 2u);
  const c::ElementBuilder& row = root->children[0];
  ASSERT_EQ(row.children.size(), 4u) << "three glyph parts and a space";
  EXPECT_EQ(text_of(row.children[3]), " ");
  // Joins the three glyph parts anew at each call, which lets the one row built above be checked
  // after each prop change.
  auto texts = [&] { return text_of(row.children[0]) + text_of(row.children[1]) + text_of(row.children[2]); };
  EXPECT_EQ(texts(), "[ ]");
  set(box, "checked", "true");
  EXPECT_EQ(texts(), "[\u2713]");
  auto mark = terminal::tone_style(terminal::Tone::Mark);
  ASSERT_TRUE(mark);
  // The control is checked at this point; an unchecked mark would have the muted style instead.
  EXPECT_TRUE(qel_core::element::styles_equal(element_style_of(row.children[1]), *mark)) << "the mark in its colour";
  set(box, "indeterminate", "true");
  EXPECT_EQ(texts(), "[\u2013]");
  // The label part grows into the rest of the row and holds the children.
  ASSERT_EQ(root->children[1].children.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<c::ChildrenOutletPayload>(root->children[1].children[0].payload));
}

// Each tone is its colour as one light/dark pair (the theme's token, or the
// mark colour in both schemes), and only the strong tone adds a weight.
TEST(TerminalTones, EachToneIsItsColourPairAndOnlyTheStrongOneIsBold) {
  namespace el = qel_core::element;
  r::ReactiveRuntime rt;
  // tone_style and current_tokens take no runtime argument, so the local runtime has to be the
  // current one before the loop uses them.
  r::set_current_runtime(&rt);
  ASSERT_TRUE(qel_core::ambient::set_tokens(rt, std::make_shared<const qel_core::tokens::Tokens>()));
  ASSERT_TRUE(qel_core::ambient::set_environment(rt, qel_core::ambient::AmbientEnvironment{}));
  auto token = [](std::string_view name) { return el::hsla_pair((*ambient::current_tokens())->color(name).value()); };
  // The hue is a fraction of a full turn, so 217 degrees becomes about 0.603. Both halves are
  // equal because the mark does not change with the scheme.
  const el::HslaPair mark{{217.0f / 360.0f, 0.91f, 0.6f, 1.0f}, {217.0f / 360.0f, 0.91f, 0.6f, 1.0f}};
  struct Case {
    terminal::Tone tone;
    el::HslaPair colour;
    bool bold;
  };
  const Case cases[] = {{terminal::Tone::Plain, token("foreground"), false},
                        {terminal::Tone::Strong, token("foreground"), true},
                        {terminal::Tone::Muted, token("muted-foreground"), false},
                        {terminal::Tone::Mark, mark, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.tone));
    auto style = terminal::tone_style(c.tone);
    ASSERT_TRUE(style);
    ASSERT_TRUE(style->rules);
    const el::RuleList& rules = *style->rules;
    // The colour is the first rule in each style; the strong tone alone has a second one, the
    // weight.
    ASSERT_EQ(rules.size(), c.bold ? 2u : 1u);
    EXPECT_EQ(rules[0].declaration.tag, el::DeclarationTag::LightDarkColor);
    EXPECT_EQ(rules[0].declaration.property, qel_core::style::PropertyId::Color);
    EXPECT_TRUE(el::colour_pair_equal(rules[0].declaration.colors, c.colour));
    if (c.bold) EXPECT_EQ(rules[1].declaration.property, qel_core::style::PropertyId::FontWeight);
  }
  // Pairs the light colour with itself and expects a mismatch. Were the dark half ignored by the
  // comparison, or equal in the theme, the colour checks above would prove less than they seem to.
  EXPECT_FALSE(el::colour_pair_equal(token("foreground"), {token("foreground").light, token("foreground").light}))
      << "the theme's foreground differs between the schemes";
  // The runtime is a local of this test, so the current pointer is cleared before it goes out of
  // scope.
  r::set_current_runtime(nullptr);
}

}  // namespace
}  // namespace qel_base::checkbox
