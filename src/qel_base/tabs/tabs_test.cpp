/*
 * Checks the tab list by building it with a few tabs, setting props or sending focus and key
 * events, and then reading back the built trees, the queued events and the focus requests. The
 * helpers in the fixture class evaluate bindings on demand, so one tree can be asked again after
 * each change. Tabs made by `make_tabs` have known node ids, which is how the tests name the Tab
 * that is followed or focused. The remaining tests cover nested lists, the spring's duration and
 * refused props.
 */
#include "qel_base/tabs/tabs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "qel_base/testing/group_fixture.h"
#include "qel_core/components/flow/flow_child.h"
#include "qel_core/frame/transitions/timing.h"

namespace qel_base::tabs {
namespace {

namespace c = qel_core::components;
namespace m = qel_core::messages;
namespace r = qel_core::reactive;
namespace st = qel_core::style;
using qel_core::records::EventKind;

// Holds one list with its tabs, and helpers that look inside a built tree. The static helpers take
// the tree as an argument, so they also serve lists built apart from `list_`.
class TabsTest : public testing::GroupFixture {
 protected:
  static const c::Show& show_of(const c::ElementBuilder& tabs) {
    // Relies on the conditional indicator being the list's first child. `at` and `std::get` throw
    // when the shape differs, so a changed layout fails the test and is not misread.
    return std::get<c::Show>(std::get<c::FlowPayload>(tabs.children.at(0).payload).child);
  }
  static bool indicator_present(const c::ElementBuilder& tabs) {
    // Alternative 0 holds a testable condition; another alternative counts as absent. The
    // condition is evaluated on each call, so a prop given after the build is seen.
    auto on = show_of(tabs).condition.index() == 0 ? std::get<c::ConditionRef>(show_of(tabs).condition)->test()
                                                     : std::expected<bool, r::Failure>(false);
    EXPECT_TRUE(on);
    return on && *on;
  }
  static c::ElementBuilder indicator_of(const c::ElementBuilder& tabs) {
    // Renders without testing the condition, and makes a new indicator on each call. A test that
    // wants to watch one indicator change must keep the returned one.
    c::RenderResult made = show_of(tabs).children->render();
    EXPECT_TRUE(made);
    return std::move(made->at(0));
  }
  // The node the indicator follows: its follow handle's node id, 0 for
  // none; and whether it is displayed.
  static uint32_t followed(const c::ElementBuilder& indicator) {
    const c::ElementProps props = applied(indicator);
    const m::PropValue* v = entry(props, m::PropKind::FollowHandle);
    EXPECT_NE(v, nullptr);
    const auto* handle = v ? std::get_if<r::ValueRef>(&v->payload) : nullptr;
    // A missing handle and an empty one both give 0, which cannot be mistaken for a Tab, since
    // their nodes start at 100.
    if (handle == nullptr || !*handle) return 0;
    return *c::node_handle_cell(*handle);
  }
  static bool displayed(const c::ElementBuilder& indicator) {
    auto entries = indicator.style.binding->entries();
    EXPECT_TRUE(entries);
    // The computed style declares `Display` just to hide the indicator, so the presence of the
    // property is enough and its value is not compared.
    return !(entries && has_declaration(*entries, st::PropertyId::Display));
  }
  static float motion_ms(const c::ElementBuilder& indicator) {
    const c::ElementProps props = applied(indicator);
    const m::PropValue* v = entry(props, m::PropKind::FollowTarget);
    EXPECT_NE(v, nullptr);
    // Differs from both real results, 0 for a jump and about 362 for the spring.
    if (v == nullptr) return -1;
    // The cast must name the type that the indicator stored, because the pointer itself no longer
    // carries it.
    return std::static_pointer_cast<const m::TransitionSpec>(std::get<std::shared_ptr<const void>>(v->payload))->duration;
  }
  // A Tabs with `n` Tabs, their elements nodes 100, 101 ...
  void make_tabs(std::vector<std::pair<std::string_view, std::string_view>> props, size_t n) {
    list_ = build(kTabsTypeName, nullptr, std::move(props));
    tabs_.clear();
    // The list is built first because each Tab is made under its component. Build order becomes
    // item order, so three tabs have nodes 100, 101 and 102 from first to last.
    for (uint32_t i = 0; i < n; ++i) tabs_.push_back(item(kTabTypeName, *list_.component, 100 + i));
  }
  std::vector<size_t> tab_stops() {
    std::vector<size_t> out;
    // Collects the index of every Tab whose entry is 1 and does not stop at the first, so a second
    // tab stop would fail the comparison.
    for (size_t i = 0; i < tabs_.size(); ++i)
      if (tab_entry(tabs_[i].root) == 1) out.push_back(i);
    return out;
  }

  // Declared before `tabs_`: members are destroyed in reverse order, so the tabs go before the
  // list they were built under.
  Made list_;
  std::vector<Made> tabs_;
};

TEST_F(TabsTest, TheIndicatorExistsOnlyWithAClassOrAStyleAndNeverInTextMode) {
  // The second and third cases mark the difference between the props: an empty style object counts
  // as not given, an empty class string as given.
  const struct {
    std::vector<std::pair<std::string_view, std::string_view>> props;
    bool present;
  } cases[] = {
      {{}, false},
      {{{"indicatorStyle", "{}"}}, false},
      {{{"indicatorClass", "\"\""}}, true},
      {{{"indicatorClass", "\"h-1 bg-blue-500\""}}, true},
      {{{"indicatorStyle", "{\"height\": 2}"}}, true},
  };
  for (const auto& test : cases) {
    Made list = build(kTabsTypeName, nullptr, test.props);
    EXPECT_EQ(role_of(list.root), pressable::kRoleTablist);
    EXPECT_EQ(indicator_present(list.root), test.present);
  }
  // Given later, the conditional child appears.
  Made later = build(kTabsTypeName);
  set(*later.component, "indicatorStyle", "{\"height\": 2}");
  EXPECT_TRUE(indicator_present(later.root));

  // Set before the build, because the list reads the mode once while it is being built.
  use_idiom(qel_core::ambient::Idiom::Terminal);
  Made text = build(kTabsTypeName, nullptr, {{"indicatorClass", "\"h-1\""}});
  EXPECT_FALSE(indicator_present(text.root));
  EXPECT_TRUE(has_declaration(text.root.style.entries, st::PropertyId::FlexDirection));
  EXPECT_TRUE(has_declaration(text.root.style.entries, st::PropertyId::ColumnGap)) << "two cells between tabs";
}

TEST_F(TabsTest, TheIndicatorAndTheTabStopFollowTheFirstSelectedTab) {
  make_tabs({{"indicatorClass", "\"h-1\""}}, 3);
  // Rendered once while nothing is selected and then kept, so the checks below show that its
  // bindings follow later changes.
  const c::ElementBuilder indicator = indicator_of(list_.root);
  EXPECT_EQ(followed(indicator), 0u);
  EXPECT_FALSE(displayed(indicator)) << "no Tab selected";
  EXPECT_EQ(tab_stops(), std::vector<size_t>{0}) << "the first enabled Tab";
  set(*tabs_[0].component, "disabled", "true");
  EXPECT_EQ(tab_stops(), std::vector<size_t>{1});

  set(*tabs_[2].component, "selected", "true");
  set(*tabs_[1].component, "selected", "true");
  // Tab 2 was selected before Tab 1, yet Tab 1 is followed: position in the list decides, not the
  // order of selection.
  EXPECT_EQ(followed(indicator), 101u) << "two selected: the first in item order";
  EXPECT_TRUE(displayed(indicator));
  EXPECT_EQ(tab_stops(), std::vector<size_t>{1});
  EXPECT_EQ(state_of(tabs_[1].root).selected, 1);
  EXPECT_EQ(role_of(tabs_[1].root), pressable::kRoleTab);
  set(*tabs_[1].component, "selected", "false");
  EXPECT_EQ(followed(indicator), 102u);
  EXPECT_EQ(tab_stops(), std::vector<size_t>{2});
  set(*tabs_[2].component, "disabled", "true");
  // Tabs 0 and 2 are disabled by now, which leaves Tab 1 as the one enabled Tab, although it is
  // not selected.
  EXPECT_EQ(tab_stops(), std::vector<size_t>{1}) << "a disabled selected Tab is no tab stop";

  // A press (click or keyboard) only proposes: the Tab reports "press".
  take_events();
  fire(tabs_[0].root, EventKind::Press);
  EXPECT_EQ(take_events(), std::vector<std::string>{"press null"});
}

TEST_F(TabsTest, ArrowsFollowTheOrientationWrapAndPressTheTabTheyReach) {
  // `keys` are the keys expected while a Tab has focus, and `next` is the one among them that the
  // test uses to move forward.
  const struct {
    std::string_view orientation;
    std::vector<std::string> keys;
    std::string_view next;
    int64_t accessible_orientation;
  } cases[] = {
      {"null", {"left", "up", "right", "down", "home", "end"}, "down", 2},
      {"\"horizontal\"", {"left", "right", "home", "end"}, "right", 1},
      {"\"vertical\"", {"up", "down", "home", "end"}, "down", 0},
  };
  for (const auto& test : cases) {
    make_tabs({{"orientation", test.orientation}}, 3);
    EXPECT_EQ(orientation_of(list_.root), test.accessible_orientation) << test.orientation;
    set(*tabs_[1].component, "disabled", "true");
    // The last Tab takes the focus, so the first forward step has to wrap. It also comes before
    // the bound keys are examined.
    fire(tabs_[2].root, EventKind::Focus);
    std::vector<std::string> keys = bound_keys();
    // Both lists are sorted, so the order of binding does not matter.
    std::sort(keys.begin(), keys.end());
    std::vector<std::string> wanted = test.keys;
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(keys, wanted) << test.orientation;
    // Empties the queued events and focus requests, so that the checks below see just what the key
    // press causes.
    take_events();
    focus_requests();
    press(test.next);
    EXPECT_EQ(focus_requests(), std::vector<uint32_t>{100}) << "wraps to the first, past nothing";
    EXPECT_EQ(take_events(), std::vector<std::string>{"press null"}) << "arriving presses";
    // The key press merely requests focus; the test has to send the focus event itself before the
    // next step can start from Tab 0.
    fire(tabs_[0].root, EventKind::Focus);
    press(test.next);
    EXPECT_EQ(focus_requests(), std::vector<uint32_t>{102}) << "the disabled Tab is skipped";
    fire(tabs_[2].root, EventKind::Focus);
    fire(tabs_[2].root, EventKind::Blur);
    // A later orientation changes no key and not the accessible one.
    set(*list_.component, "orientation", "\"vertical\"");
    // The list read its orientation once when it was built, so the horizontal case still reports 1
    // after the prop becomes vertical.
    EXPECT_EQ(orientation_of(list_.root), test.accessible_orientation) << test.orientation;
  }
}

TEST_F(TabsTest, ATabRegistersWithTheInnermostTabs) {
  Made outer = build(kTabsTypeName);
  Made inner = build(kTabsTypeName, outer.component);
  Made tab = item(kTabTypeName, *inner.component, 100);
  std::optional<TabsContext> outer_context, inner_context;
  // Each lookup runs under the props owner of one list, where that list provided its context.
  testing::under(outer.component->props_owner(), [&] { outer_context = lookup_tabs_context(); });
  testing::under(inner.component->props_owner(), [&] { inner_context = lookup_tabs_context(); });
  ASSERT_TRUE(outer_context && inner_context);
  // The inner list's context hides the outer one, so the Tab is counted in the inner group and the
  // outer group stays empty.
  EXPECT_NE(outer_context->group, inner_context->group);
  EXPECT_TRUE(outer_context->group->items->items.empty());
  EXPECT_EQ(inner_context->group->items->items.size(), 1u);
  // Outside any Tabs a Tab is a plain pressable tab.
  Made alone = build(kTabTypeName);
  EXPECT_EQ(role_of(alone.root), pressable::kRoleTab);
  EXPECT_EQ(tab_entry(alone.root), -1) << "no roving item";
  take_events();
  fire(alone.root, EventKind::Press);
  EXPECT_EQ(take_events(), std::vector<std::string>{"press null"});
}

TEST_F(TabsTest, TheIndicatorSpringsUnlessMotionIsReduced) {
  // The temporary list lives until the end of the full expression, so its component still exists
  // while the duration is read.
  const float settle = motion_ms(indicator_of(build(kTabsTypeName, nullptr, {{"indicatorClass", "\"x\""}}).root));
  EXPECT_NEAR(settle, 362.156f, 362.156f * 0.001f);
  // Derives the constants again from a response of 0.28 s and a damping fraction of 0.85: (2π /
  // 0.28)² is about 503.55 and 4π · 0.85 / 0.28 about 38.148. The tolerance of a thousandth
  // absorbs their rounding.
  EXPECT_NEAR(qel_core::frame::transitions::spring_settling_ms(std::pow(2 * std::numbers::pi_v<float> / 0.28f, 2.0f),
                                                              4 * std::numbers::pi_v<float> * 0.85f / 0.28f, 1.0f),
              settle, settle * 0.001f);
  EXPECT_EQ(indicator_motion(true).duration, 0.0f) << "reduced motion: a jump";
}

TEST_F(TabsTest, BadPropsFailWithTheirMessages) {
  Made list = build(kTabsTypeName);
  Made tab = build(kTabTypeName);
  // `children` is refused for both types even though both attach children, since it is not a prop
  // that can be set by name.
  const struct {
    registry::TableComponent* component;
    std::string_view name;
    std::string_view json;
    std::string_view message;
  } cases[] = {
      {list.component, "orientation", "\"sideways\"", "expected one of \"vertical\" | \"horizontal\", got \"sideways\""},
      {list.component, "children", "1", "unknown prop `children`"},
      {tab.component, "selected", "\"yes\"", "expected a boolean, got \"yes\""},
      {tab.component, "children", "1", "unknown prop `children`"},
  };
  for (const auto& test : cases) {
    const qel_util::JsonValue value = *qel_util::json::parse(test.json);
    auto done = test.component->set_named_prop(test.name, &value);
    ASSERT_FALSE(done) << test.name;
    // Compares just the end of the message, which leaves room for a prefix.
    EXPECT_TRUE(done.error().ends_with(test.message)) << done.error();
  }
}

}  // namespace
}  // namespace qel_base::tabs
