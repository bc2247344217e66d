/*
 * Builds small accordions under a clocked fixture, fires presses at the triggers, and checks the
 * queued events, the accessibility state, the styles and whether panel content is mounted. The
 * fixture class holds one root and its three sections; tests reach them by index and change them
 * by setting props, given as JSON text. A press leaves the open list as it was, so tests write
 * `value` themselves wherever a section has to open or close. Events pile up until take_events()
 * collects them, so its place between steps decides what a check sees.
 */
#include "qel_base/accordion/accordion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_base/testing/clocked_fixture.h"

namespace qel_base::accordion {
namespace {

namespace c = qel_core::components;
namespace st = qel_core::style;
namespace ex = qel_core::executor;
namespace rec = qel_core::records;
namespace pr = qel_base::pressable;
using qel_core::records::EventKind;

// An Accordion of items a, b and c, each with a trigger and a panel, built
// the way the element tree places them.
class AccordionTest : public testing::ClockedFixture {
 protected:
  // One item with the two pieces built under it, kept together so that a test can press, set and
  // inspect them by the same index.
  struct Section {
    Made item, trigger, panel;
  };
  // Replaces the whole tree. A test may call it repeatedly, but clearing sections_ ends any
  // reference taken into it earlier, so references must be taken again afterwards. The panel props
  // go to all three panels alike.
  void make_accordion(std::vector<std::pair<std::string_view, std::string_view>> props,
                      std::vector<std::pair<std::string_view, std::string_view>> panel_props = {}) {
    root_ = build(kAccordionTypeName, nullptr, std::move(props));
    sections_.clear();
    for (std::string_view value : {"\"a\"", "\"b\"", "\"c\""}) {
      Section s;
      s.item = build(kItemTypeName, root_.component, {{"value", value}});
      // The trigger and the panel are siblings under the item, and the item is under the root.
      // Each finds its context through the parent component passed here.
      s.trigger = build(kTriggerTypeName, s.item.component);
      s.panel = build(kPanelTypeName, s.item.component, panel_props);
      s.panel.component->has_children(true);
      sections_.push_back(std::move(s));
    }
  }
  // at() throws for a section that does not exist, so a wrong index fails the test instead of
  // reading past the vector.
  void press(size_t section) { fire(sections_.at(section).trigger.root, EventKind::Press); }
  // "abc" with a letter for each open item, "-" for each closed one, as the
  // triggers' expanded states tell.
  std::string open_items() {
    std::string out;
    // The letter comes from the section's position, not from its item's value, so two items of one
    // value still show as two letters.
    for (size_t i = 0; i < sections_.size(); ++i)
      out += state_of(sections_[i].trigger.root).expanded == 1 ? static_cast<char>('a' + i) : '-';
    return out;
  }
  // The panel's content: mounted or not; and its declarations.
  static bool mounted(const c::ElementBuilder& panel) { return holds(show_of(panel.children.at(0))); }
  // When the binding gives no entries, the test is marked failed but goes on with an empty list,
  // so the error is never dereferenced.
  static st::StyleEntries styles(const c::ElementBuilder& panel) {
    auto entries = panel.style.binding->entries();
    EXPECT_TRUE(entries);
    return entries ? *entries : st::StyleEntries{};
  }
  // Declared before sections_ and so destroyed after it: the pieces go before the root they were
  // built under.
  Made root_;
  std::vector<Section> sections_;
};

TEST_F(AccordionTest, APressProposesTheNextOpenList) {
  // `open` is checked both before and after the press, and `proposed` is the list inside the
  // event. In the last row, pressing section 1 with b, a, b open removes only the b at index 0 and
  // proposes a, b, a list in which that item is still open.
  const struct {
    const char* what;
    std::string_view multiple;
    std::string_view value;
    std::string open;
    size_t pressed;
    std::string proposed;
  } cases[] = {
      {"single: another item replaces the open one", "false", "[\"a\"]", "a--", 1, "[\"b\"]"},
      {"single: the open item closes", "false", "[\"a\"]", "a--", 0, "[]"},
      {"multiple: another item joins", "true", "[\"a\"]", "a--", 1, "[\"a\",\"b\"]"},
      {"multiple: the open item leaves, the rest in order", "true", "[\"a\", \"b\"]", "ab-", 0, "[\"b\"]"},
      {"single with two open: a third replaces both", "false", "[\"a\", \"b\"]", "ab-", 2, "[\"c\"]"},
      {"single with two open: one closes alone", "false", "[\"a\", \"b\"]", "ab-", 1, "[\"a\"]"},
      {"only the first occurrence leaves", "true", "[\"b\", \"a\", \"b\"]", "ab-", 1, "[\"a\",\"b\"]"},
  };
  for (const auto& test : cases) {
    make_accordion({{"multiple", test.multiple}, {"value", test.value}});
    EXPECT_EQ(open_items(), test.open) << test.what;
    // Empties the queue after the build, so that the next take holds the press's event alone.
    take_events();
    press(test.pressed);
    EXPECT_EQ(take_events(), std::vector<std::string>{"change {\"value\":" + test.proposed + "}"}) << test.what;
    EXPECT_EQ(open_items(), test.open) << test.what << ": the press alone opens nothing";
  }
}

TEST_F(AccordionTest, TheApplicationsAnswerOpensAndANewPressProposesAgain) {
  make_accordion({});
  // Both presses start from the current `value`, which is still empty, and not from the earlier
  // proposal. That is why the second one proposes b again instead of an empty list.
  press(1);
  press(1);
  EXPECT_EQ(take_events(), (std::vector<std::string>{"change {\"value\":[\"b\"]}", "change {\"value\":[\"b\"]}"}))
      << "not written back: the same proposal again";
  EXPECT_EQ(open_items(), "---");
  set(*root_.component, "value", "[\"b\"]");
  EXPECT_EQ(open_items(), "-b-");
  EXPECT_TRUE(mounted(sections_[1].panel.root));
  EXPECT_FALSE(mounted(sections_[0].panel.root));
  // Now that b is in the list, the same press removes it. The empty proposal is not written back,
  // so the list still holds b when the third item takes that value below, and both sections show
  // open.
  press(1);
  EXPECT_EQ(take_events(), std::vector<std::string>{"change {\"value\":[]}"});
  // Two items of one value open together.
  set(*sections_[2].item.component, "value", "\"b\"");
  EXPECT_EQ(open_items(), "-bc");
}

TEST_F(AccordionTest, TheRootsDisabledWinsOverTheItems) {
  make_accordion({{"disabled", "true"}});
  // No item sets `disabled` here, so the 1 on each trigger comes from the root.
  for (const Section& s : sections_) EXPECT_EQ(state_of(s.trigger.root).disabled, 1);
  set(*sections_[0].item.component, "disabled", "false");
  EXPECT_EQ(state_of(sections_[0].trigger.root).disabled, 1) << "an item's false does not override the root";
  set(*root_.component, "disabled", "false");
  EXPECT_EQ(state_of(sections_[0].trigger.root).disabled, 0);
  set(*sections_[0].item.component, "disabled", "true");
  EXPECT_EQ(state_of(sections_[0].trigger.root).disabled, 1);
  EXPECT_EQ(state_of(sections_[1].trigger.root).disabled, 0) << "only its own trigger";
  // The accessibility state and the flag on the element are separate outputs, so both are checked.
  // The null test has to come before the payload is read.
  const c::ElementProps props = applied(sections_[0].trigger.root);
  const m::PropValue* flag = entry(props, m::PropKind::WebViewVideoGroup, pr::kDisabledSubKind);
  ASSERT_NE(flag, nullptr);
  EXPECT_TRUE(std::get<bool>(flag->payload)) << "the element cannot be pressed";
}

TEST_F(AccordionTest, PiecesOutsideTheirParentsActClosedAndEnabled) {
  // Two different gaps are covered: `inner` has an item but that item has no Accordion, while
  // `trigger` has no item at all. Both must act the same.
  Made item = build(kItemTypeName, nullptr, {{"value", "\"a\""}});
  Made inner = build(kTriggerTypeName, item.component);
  Made trigger = build(kTriggerTypeName);
  Made panel = build(kPanelTypeName);
  for (const Made* t : {&inner, &trigger}) {
    EXPECT_EQ(state_of(t->root).expanded, 0);
    EXPECT_EQ(state_of(t->root).disabled, 0);
    EXPECT_EQ(role_of(t->root), pr::kRoleButton);
    fire(t->root, EventKind::Press);
  }
  EXPECT_TRUE(take_events().empty()) << "a press does nothing";
  EXPECT_FALSE(mounted(panel.root));
  EXPECT_EQ(role_of(panel.root), pr::kRoleRegion);
}

TEST_F(AccordionTest, HeadersCarryTheirLevel) {
  // The pair is whether a level is set, then the level. No prop gives 3, 0 gives an unset level,
  // and the largest 32-bit value passes through unchanged.
  const struct {
    std::vector<std::pair<std::string_view, std::string_view>> props;
    m::AccessibilityLevel level;
  } cases[] = {
      {{}, {true, 3}},
      {{{"level", "0"}}, {false, 0}},
      {{{"level", "5"}}, {true, 5}},
      {{{"level", "4294967295"}}, {true, 4294967295u}},
  };
  for (const auto& test : cases) {
    Made header = build(kHeaderTypeName, nullptr, test.props);
    EXPECT_EQ(role_of(header.root), pr::kRoleHeader);
    const c::ElementProps props = applied(header.root);
    const m::PropValue* v = entry(props, m::PropKind::AccessibilityGroup, pr::kLevelSubKind);
    ASSERT_NE(v, nullptr);
    // The payload is an untyped pointer and the cast does not check it, so the sub-kind looked up
    // above must be the one that carries an AccessibilityLevel.
    EXPECT_EQ(*std::static_pointer_cast<const m::AccessibilityLevel>(std::get<std::shared_ptr<const void>>(v->payload)),
              test.level);
  }
  // Starts from 1 so that the 3 found after clearing can be neither the old value nor the unset
  // level that 0 gives.
  Made cleared = build(kHeaderTypeName, nullptr, {{"level", "1"}});
  auto done = cleared.component->set_named_prop("level", nullptr);
  ASSERT_TRUE(done);
  const c::ElementProps props = applied(cleared.root);
  EXPECT_EQ(std::static_pointer_cast<const m::AccessibilityLevel>(
                std::get<std::shared_ptr<const void>>(entry(props, m::PropKind::AccessibilityGroup, pr::kLevelSubKind)->payload))
                ->level,
            3u) << "a cleared level is 3";
}

TEST_F(AccordionTest, PanelStylesFollowRevealOpenAndPresence) {
  using P = st::PropertyId;
  // With reveal, a closed panel adds height and pointer events, and visibility only once it is no
  // longer present. Without reveal, closing declares `display` alone. The vectors are compared in
  // order, so the order of the declarations is pinned too.
  const struct {
    bool reveal, open, present;
    std::vector<P> declared;
  } cases[] = {
      {true, true, true, {P::Overflow}},
      {true, true, false, {P::Overflow}},
      {true, false, true, {P::Overflow, P::Height, P::PointerEvents}},
      {true, false, false, {P::Overflow, P::Height, P::PointerEvents, P::Visibility}},
      {false, true, false, {}},
      {false, false, true, {P::Display}},
  };
  for (const auto& test : cases) {
    std::vector<P> declared;
    for (const st::StyleValue& value : closed_styles(test.reveal, test.open, test.present))
      declared.push_back(std::get<st::DeclarationEntry>(value).property);
    EXPECT_EQ(declared, test.declared) << test.reveal << test.open << test.present;
  }
}

TEST_F(AccordionTest, APanelWithoutRevealUnmountsAtOnceAndOneWithRevealAfterTheSpring) {
  make_accordion({{"value", "[\"a\"]"}});
  // Refers into sections_, so it must not be used after the second make_accordion() below.
  const c::ElementBuilder& plain = sections_[0].panel.root;
  EXPECT_TRUE(mounted(plain));
  set(*root_.component, "value", "[]");
  EXPECT_FALSE(mounted(plain)) << "at once";
  EXPECT_TRUE(has_declaration(styles(plain), st::PropertyId::Display));

  make_accordion({{"value", "[\"a\"]"}}, {{"reveal", "true"}});
  const c::ElementBuilder& moving = sections_[0].panel.root;
  *c::node_handle_cell(moving.props.extras->node_handle) = 300;
  set(*root_.component, "value", "[]");
  EXPECT_TRUE(mounted(moving)) << "the closing motion runs";
  // This is the closed but still present row of the styles table: the height is declared while the
  // visibility has to wait for the motion to end.
  EXPECT_TRUE(has_declaration(styles(moving), st::PropertyId::Height));
  EXPECT_FALSE(has_declaration(styles(moving), st::PropertyId::Visibility));
  // The two steps bracket the end of the motion: still mounted at 263 ms, gone at 265 ms. A change
  // to the default spring or to its settling rule moves this point.
  advance_ms(263);
  EXPECT_TRUE(mounted(moving));
  advance_ms(2);
  EXPECT_FALSE(mounted(moving)) << "settled: unmounted";
  EXPECT_TRUE(has_declaration(styles(moving), st::PropertyId::Visibility));

  // Kept mounted: hidden, never unmounted.
  make_accordion({{"value", "[\"a\"]"}}, {{"reveal", "true"}, {"keepMounted", "true"}});
  const c::ElementBuilder& kept = sections_[0].panel.root;
  EXPECT_TRUE(mounted(sections_[1].panel.root)) << "a closed kept panel still holds its content";
  set(*root_.component, "value", "[]");
  // Well past the 265 ms at which the panel above was unmounted, so content that is still there
  // was kept and is not merely late.
  advance_ms(300);
  EXPECT_TRUE(mounted(kept));
  EXPECT_TRUE(has_declaration(styles(kept), st::PropertyId::Visibility));
}

TEST_F(AccordionTest, TextModeDrawsTheGlyphAndIndentsThePanel) {
  use_idiom(qel_core::ambient::Idiom::Terminal);
  make_accordion({{"value", "[\"b\"]"}});
  // Looks the text up anew on each call, so the same lambda sees the glyph change after the list
  // is set.
  auto glyph = [&](size_t i) { return text_of(sections_[i].trigger.root.children.at(0).children.at(0)); };
  EXPECT_EQ(glyph(0), "\u25B8 ");
  EXPECT_EQ(glyph(1), "\u25BE ");
  set(*root_.component, "value", "[\"a\"]");
  EXPECT_EQ(glyph(0), "\u25BE ");
  EXPECT_EQ(glyph(1), "\u25B8 ");
  // In text mode the first child is a line of two parts, the indent and the filling part, and the
  // content sits one level further down. mounted() looks at the first child directly and so does
  // not fit here.
  const c::ElementBuilder& line = sections_[0].panel.root.children.at(0);
  EXPECT_EQ(text_of(line.children.at(0)), "  ");
  EXPECT_TRUE(holds(show_of(line.children.at(1).children.at(0)))) << "the content in the filling part";
}

TEST_F(AccordionTest, BadPropsFailWithTheirMessages) {
  make_accordion({});
  // The index in the first message counts from zero: the number 3 is the third element and is
  // reported as [2].
  const struct {
    registry::TableComponent* component;
    std::string_view name;
    std::string_view json;
    std::string_view message;
  } cases[] = {
      {root_.component, "value", "[\"a\", \"b\", 3]", "`value`: [2]: expected a string, got 3"},
      {root_.component, "value", "\"a\"", "`value`: expected an array, got \"a\""},
      {sections_[0].item.component, "value", "3", "`value`: expected a string, got 3"},
      {root_.component, "children", "1", "unknown prop `children`"},
      {sections_[0].trigger.component, "expanded", "true", "unknown prop `expanded`"},
      {sections_[0].panel.component, "revealSpring", "1", "expected a spring: `{ stiffness, damping, mass }`, got 1"},
  };
  for (const auto& test : cases) {
    const qel_util::JsonValue value = *qel_util::json::parse(test.json);
    auto done = test.component->set_named_prop(test.name, &value);
    // Stops the test when a bad prop is accepted, because error() may be read only from a failed
    // result. The message is then matched by its end, which leaves room for text in front of it.
    ASSERT_FALSE(done) << test.name;
    EXPECT_TRUE(done.error().ends_with(test.message)) << done.error();
  }
}

}  // namespace
}  // namespace qel_base::accordion
