/*
 * Checks toolbars, toolbar groups and separators as built views, with buttons as the items. The
 * fixture builds each component under a parent, through whose context an item finds the roving
 * group; the tests then fire focus events and keys and read back bound keys, focus requests and
 * tab entries. The terminal idiom has to be set before a separator is built, because
 * separator_view checks text mode once, while building. Parts that depend on layout are driven by
 * handing frames to the built elements.
 */
#include "qel_base/toolbar/toolbar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_base/button/button.h"
#include "qel_base/roving/group.h"
#include "qel_base/roving/group_context.h"
#include "qel_base/terminal/draw.h"
#include "qel_base/testing/group_fixture.h"

namespace qel_base::toolbar {
namespace {

namespace c = qel_core::components;
namespace m = qel_core::messages;
namespace r = qel_core::reactive;
namespace st = qel_core::style;
using qel_core::records::EventKind;

class ToolbarTest : public testing::GroupFixture {
 protected:
  // Looks only for the presence of a direction, not its value; that is enough because `along`
  // declares one for the horizontal axis alone.
  static bool is_row(const c::ElementBuilder& root) {
    return has_declaration(root.style.entries, st::PropertyId::FlexDirection);
  }
};

TEST_F(ToolbarTest, TheAxisIsReadOnceAndDecidesDirectionKeysAndSeparators) {
  struct Case {
    std::vector<std::pair<std::string_view, std::string_view>> props;
    bool row;
    std::vector<std::string> keys;
    bool separator_is_rule;
  };
  // An unset axis must behave exactly as "horizontal".
  const Case cases[] = {
      {{}, true, {"left", "right", "home", "end"}, false},
      {{{"axis", "\"horizontal\""}}, true, {"left", "right", "home", "end"}, false},
      {{{"axis", "\"vertical\""}}, false, {"up", "down", "home", "end"}, true},
  };
  use_idiom(qel_core::ambient::Idiom::Terminal);
  for (const Case& test : cases) {
    Made bar = build(kToolbarTypeName, nullptr, test.props);
    EXPECT_EQ(role_of(bar.root), pressable::kRoleToolbar);
    EXPECT_EQ(is_row(bar.root), test.row);
    EXPECT_EQ(orientation_of(bar.root), test.row ? 1 : 0);
    Made first = item(button::kTypeName, *bar.component, 100);
    // Built between the two buttons, so a separator that joined the roving group would come
    // between them in the key order.
    Made separator = build(kSeparatorTypeName, bar.component);
    Made second = item(button::kTypeName, *bar.component, 102);
    // The horizontal rule holds the measuring line; the vertical line one
    // text.
    ASSERT_EQ(separator.root.children.size(), 1u);
    // The rule's child is the measuring line, which holds the one-space line and the live text;
    // the vertical cell is a single text. Comparing with == also fails when a vertical line has
    // two children.
    EXPECT_EQ(separator.root.children[0].children.size() == 2, test.separator_is_rule);
    fire(first.root, EventKind::Focus);
    EXPECT_EQ(bound_keys(), test.keys);
    // The second key of each table is the forward one, "right" or "down", so from item 100 the
    // focus should go to 102.
    press(test.keys[1]);
    EXPECT_EQ(focus_requests(), std::vector<uint32_t>{102}) << "the separator is no item";
    fire(second.root, EventKind::Focus);
    // Blurred so that no item of this bar is left focused when the next case builds its own.
    fire(second.root, EventKind::Blur);
    // A later axis changes nothing of the built view.
    set(*bar.component, "axis", test.row ? "\"vertical\"" : "\"horizontal\"");
    EXPECT_EQ(is_row(bar.root), test.row);
    EXPECT_EQ(orientation_of(bar.root), test.row ? 1 : 0);
  }
}

TEST_F(ToolbarTest, BadPropsFailWithTheDecodersMessages) {
  Made bar = build(kToolbarTypeName);
  const struct {
    std::string_view name;
    std::string_view json;
    std::string_view message;
  } cases[] = {
      {"axis", "\"diagonal\"", "expected one of \"vertical\" | \"horizontal\", got \"diagonal\""},
      {"disabled", "1", "expected a boolean, got 1"},
      {"children", "1", "unknown prop `children`"},
      {"orientation", "\"vertical\"", "unknown prop `orientation`"},
  };
  for (const auto& test : cases) {
    const qel_util::JsonValue value = *qel_util::json::parse(test.json);
    auto done = bar.component->set_named_prop(test.name, &value);
    ASSERT_FALSE(done) << test.name;
    // Only the tail of the message is compared, so text placed before it may vary.
    EXPECT_TRUE(done.error().ends_with(test.message)) << done.error();
  }
  // A cleared axis is horizontal again.
  set(*bar.component, "axis", "\"vertical\"");
  // A null pointer clears the prop, which then reads as its default.
  ASSERT_TRUE(bar.component->set_named_prop("axis", nullptr));
  EXPECT_EQ(*pressable::read_prop<m::Axis>(pressable::prop_handle(*bar.component, "axis"), false), m::Axis::Horizontal);
  for (std::string_view name : {"disabled", "axis"}) {
    const qel_util::JsonValue value = *qel_util::json::parse("true");
    // `true` would be a valid value for a boolean `disabled`, so that refusal comes from the
    // separator lacking the prop, not from a type mismatch.
    EXPECT_FALSE(build(kSeparatorTypeName).component->set_named_prop(name, &value)) << "a separator takes no prop";
  }
}

TEST_F(ToolbarTest, DisabledCombinesTheToolbarTheGroupAndTheItem) {
  struct Case {
    bool toolbar, group, own;
    bool in_group, direct;
  };
  // The expected values follow two rules: `in_group` is toolbar or group or own, `direct` is
  // toolbar or own. In the third case the group alone is disabled, so the inside button is
  // disabled and the direct one is not.
  const Case cases[] = {
      {false, false, false, false, false}, {true, false, false, true, true},   {false, true, false, true, false},
      {false, false, true, true, true},    {true, true, false, true, true},
  };
  for (const Case& test : cases) {
    Made bar = build(kToolbarTypeName);
    Made group = build(kGroupTypeName, bar.component, {{"accessibilityLabel", "\"Edit\""}});
    EXPECT_EQ(role_of(group.root), pressable::kRoleGroup);
    EXPECT_TRUE(is_row(group.root)) << "a group in a horizontal toolbar lies along it";
    Made inside = item(button::kTypeName, *group.component, 100);
    Made direct = item(button::kTypeName, *bar.component, 101);
    set(*bar.component, "disabled", test.toolbar ? "true" : "false");
    set(*group.component, "disabled", test.group ? "true" : "false");
    set(*inside.component, "disabled", test.own ? "true" : "false");
    set(*direct.component, "disabled", test.own ? "true" : "false");
    // All props were set after the views were built, so these reads also show that each level
    // reaches the items live.
    EXPECT_EQ(state_of(inside.root).disabled, test.in_group) << test.toolbar << test.group << test.own;
    EXPECT_EQ(state_of(direct.root).disabled, test.direct) << test.toolbar << test.group << test.own;
    const bool none_enabled = test.in_group && test.direct;
    // A tab stop must exist while either button is enabled, which holds in the first and third
    // cases; in the third only the direct button can hold it.
    EXPECT_EQ(tab_entry(inside.root) == 1 || tab_entry(direct.root) == 1, !none_enabled)
        << "all disabled: no tab stop";
  }
  // Outside any toolbar a group is a plain labelled view.
  Made alone = build(kGroupTypeName);
  EXPECT_EQ(role_of(alone.root), pressable::kRoleGroup);
  EXPECT_FALSE(is_row(alone.root));
  // Without an outer context group_view provides none of its own, so even under the group's owner
  // the lookup is empty.
  testing::under(alone.component->props_owner(), [] { EXPECT_FALSE(roving::lookup_group_context()); });
}

TEST_F(ToolbarTest, FocusReturnsToTheLastItemAndLeavesOneThatDisablesItself) {
  Made bar = build(kToolbarTypeName);
  std::vector<Made> buttons;
  for (uint32_t i = 0; i < 3; ++i) buttons.push_back(item(button::kTypeName, *bar.component, 100 + i));
  // Before any focus the first item holds the tab stop.
  EXPECT_EQ(tab_entry(buttons[0].root), 1);
  fire(buttons[0].root, EventKind::Focus);
  press("right");
  fire(buttons[1].root, EventKind::Focus);
  fire(buttons[1].root, EventKind::Blur);
  EXPECT_EQ(tab_entry(buttons[1].root), 1) << "Tab back lands on the last focused button";
  EXPECT_EQ(tab_entry(buttons[0].root), roving::kOffTabStop);
  // Takes and drops the request that pressing "right" made, so the next comparison sees only what
  // disabling causes.
  focus_requests();

  // The focused middle button disables itself: the next one takes the
  // focus; at the end the previous one does.
  fire(buttons[1].root, EventKind::Focus);
  set(*buttons[1].component, "disabled", "true");
  EXPECT_EQ(focus_requests(), std::vector<uint32_t>{102});
  fire(buttons[2].root, EventKind::Focus);
  set(*buttons[2].component, "disabled", "true");
  // Button 101 is already disabled, so the search backwards passes over it and reaches 100.
  EXPECT_EQ(focus_requests(), std::vector<uint32_t>{100});
}

TEST_F(ToolbarTest, ASeparatorOutsideTextModeIsAnEmptyUnfocusableView) {
  Made bar = build(kToolbarTypeName, nullptr, {{"axis", "\"vertical\""}});
  // The null parent covers a separator with no toolbar around it. The cast gives both list entries
  // one pointer type, which the deduction of the list needs.
  for (const registry::TableComponent* parent : {bar.component, static_cast<registry::TableComponent*>(nullptr)}) {
    Made separator = build(kSeparatorTypeName, parent);
    EXPECT_TRUE(separator.root.children.empty());
    EXPECT_TRUE(separator.root.style.entries.empty());
    EXPECT_FALSE(separator.root.style.binding);
    // The entry that keeps it off the tab order is added before the text mode check, so the empty
    // view has it too.
    EXPECT_EQ(tab_entry(separator.root), 0);
    const c::ElementProps props = applied(separator.root);
    EXPECT_EQ(entry(props, m::PropKind::AccessibilityGroup, pressable::kRoleSubKind), nullptr);
  }
}

TEST_F(ToolbarTest, TextModeHorizontalRuleFillsTheCellsOfItsWidth) {
  use_idiom(qel_core::ambient::Idiom::Terminal);  // cells 9 wide
  Made bar = build(kToolbarTypeName, nullptr, {{"axis", "\"vertical\""}});
  Made separator = build(kSeparatorTypeName, bar.component);
  EXPECT_TRUE(has_declaration(separator.root.style.entries, st::PropertyId::MinHeight));
  // The frames go to this holder, not to the separator, because the measuring line is what turns a
  // width into the cell count.
  const c::ElementBuilder& holder = separator.root.children.at(0);
  const c::ElementBuilder& line = holder.children.at(1);
  EXPECT_EQ(text_of(holder.children.at(0)), " ");
  const struct {
    float width;
    // With 9-wide cells, 89.955 is 9.995 cells and still counts as 10, so a tiny shortfall loses
    // no cell. A negative width gives 0 instead of wrapping in the unsigned count.
    size_t cells;
  } cases[] = {{90.0f, 10}, {89.955f, 10}, {0.0f, 0}, {-9.0f, 0}, {27.0f, 3}};
  for (const auto& test : cases) {
    lay_out(holder, 0, test.width);
    const std::string text = text_of(line);
    // The size is in bytes: each rule character takes three in UTF-8, so 10 cells make 30.
    EXPECT_EQ(text.size(), test.cells * 3) << test.width;
    EXPECT_EQ(text, terminal::rule_text(test.cells));
  }
}

TEST_F(ToolbarTest, TextModeVerticalLineHidesAtTheRowsStart) {
  use_idiom(qel_core::ambient::Idiom::Terminal);  // cells 9 wide
  Made bar = build(kToolbarTypeName);
  Made separator = build(kSeparatorTypeName, bar.component);
  EXPECT_TRUE(has_declaration(separator.root.style.entries, st::PropertyId::MinWidth)) << "keeps its cell";
  ASSERT_EQ(separator.root.children.size(), 1u);
  EXPECT_EQ(text_of(separator.root.children[0]), kVerticalCell);
  auto hidden = [&] {
    // Asks the style source again on each call, since it reads the edge flag that the last layout
    // wrote; the entries are empty while the cell is visible.
    auto entries = separator.root.style.binding->entries();
    EXPECT_TRUE(entries);
    return entries && has_declaration(*entries, st::PropertyId::Visibility);
  };
  const struct {
    float x;
    // The limit is two cells, 2 * 9 = 18, compared strictly: 17.9 hides and 18 shows. The closing
    // 9 comes after visible positions, so the cell must also hide again.
    bool hidden;
  } cases[] = {{0, true}, {17.9f, true}, {18, false}, {36, false}, {9, true}};
  for (const auto& test : cases) {
    lay_out(separator.root, test.x, 9);
    EXPECT_EQ(hidden(), test.hidden) << test.x;
  }
}

}  // namespace
}  // namespace qel_base::toolbar
