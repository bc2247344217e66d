// Radio and RadioGroup: presses and keyboard arrivals propose a radio, the
// group's one tab stop, its arrows along the axis with wrap-around and
// disabled radios skipped, the described-by element the group gives, and
// the text-mode glyphs.
#include "qel_base/radio/radio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qel_base/testing/group_fixture.h"

namespace qel_base::radio {
namespace {

namespace c = qel_core::components;
namespace m = qel_core::messages;
namespace r = qel_core::reactive;
using Lines = std::vector<std::string>;
using qel_core::records::EventKind;

// Holds the group under test and its radios; the helpers for tab stops and proposals work on this
// state, so make_group has to come before tab_stops.
class RadioTest : public testing::GroupFixture {
 protected:
  // A radio of the group whose element is node `node` and whose instance
  // is `node` too, so that its events tell which radio spoke.
  Made radio(uint32_t node, std::vector<std::pair<std::string_view, std::string_view>> props = {},
             const registry::TableComponent* group = nullptr) {
    Made out;
    // The owner decides whether the radio finds a group: under the group's props owner the context
    // lookup succeeds, under the fixture's outer owner it finds none.
    testing::under(group ? group->props_owner() : outer_, [&] {
      out.component = &make(kRadioTypeName);
      // Has to come before view(), because the radio's view copies the instance id into its press
      // and keyboard callbacks.
      out.component->mounted(node);
      for (const auto& [name, json] : props) set(*out.component, name, json);
      std::optional<c::ElementBuilder> root = out.component->view();
      EXPECT_TRUE(root);
      if (root) out.root = std::move(*root);
    });
    // The test writes the node number into the element's handle cell itself, so that a focus
    // request can name this radio. Elements without a node handle are left alone.
    if (out.root.props.extras && out.root.props.extras->node_handle)
      *c::node_handle_cell(out.root.props.extras->node_handle) = node;
    return out;
  }
  // A group and three radios, nodes 100 to 102.
  void make_group(std::string_view axis, std::vector<std::vector<std::pair<std::string_view, std::string_view>>> props) {
    // The group's view has to run first, since it provides the context that the radios look up
    // while they are built.
    group_ = build(kGroupTypeName, nullptr, {{"axis", axis}});
    radios_.clear();
    // Numbering restarts at 100 for every group, so radio i is node 100 + i and a focus request
    // for 102 means the third one.
    for (uint32_t i = 0; i < props.size(); ++i) radios_.push_back(radio(100 + i, props[i], group_.component));
  }
  // "node change {...}" for each event queued, taken.
  Lines proposals() {
    Lines out;
    for (r::PendingComponentEvent& pending : rt_.component_events) {
      // take() moves the data out of the event, so an event can be read once; "?" marks one that
      // had none.
      auto data = pending.event->take();
      out.push_back(std::to_string(pending.instance) + " " + std::string(pending.event->name()) + " " +
                    (data ? qel_util::json::to_string(*data) : "?"));
    }
    // Emptied so that the next call lists just what was queued since this one.
    rt_.component_events.clear();
    return out;
  }
  std::vector<size_t> tab_stops() {
    // A list and not a single index, so that a group with two tab stops, or with none, fails the
    // comparison as well.
    std::vector<size_t> out;
    for (size_t i = 0; i < radios_.size(); ++i)
      if (tab_entry(radios_[i].root) == 1) out.push_back(i);
    return out;
  }
  Made group_;
  std::vector<Made> radios_;
};

TEST_F(RadioTest, APressProposesAnUncheckedRadioEveryTimeAndACheckedOneNever) {
  Made alone = radio(5);
  EXPECT_EQ(role_of(alone.root), 19);
  EXPECT_EQ(tab_entry(alone.root), -1) << "outside a group: no roving item";
  fire(alone.root, EventKind::Press);
  // The second press comes with `checked` still false, as no application has answered the first.
  fire(alone.root, EventKind::Press);
  EXPECT_EQ(proposals(), (Lines{"5 change {\"checked\":true}", "5 change {\"checked\":true}"}))
      << "nothing changes by itself, so it proposes again";
  EXPECT_EQ(state_of(alone.root).checked, 0);
  set(*alone.component, "checked", "true");
  EXPECT_EQ(state_of(alone.root).checked, 1);
  EXPECT_EQ(state_of(alone.root).selected, 1);
  // The prop is now true, so the same press on the same element queues nothing.
  fire(alone.root, EventKind::Press);
  EXPECT_EQ(proposals(), Lines{});
}

TEST_F(RadioTest, TheTabStopIsTheCheckedRadioAndArrowsWrapProposingWhatTheyReach) {
  // The middle radio is checked, so a tab stop that simply took the first enabled radio would give
  // 0 and fail.
  make_group("\"vertical\"", {{}, {{"checked", "true"}}, {}});
  EXPECT_EQ(role_of(group_.root), 20);
  EXPECT_EQ(tab_stops(), std::vector<size_t>{1}) << "Tab enters at the checked radio";
  // The arrow keys are looked up after the Focus event, with the second radio as the one they
  // start from.
  fire(radios_[1].root, EventKind::Focus);
  Lines keys = bound_keys();
  // Sorted because the order in which the keys were bound is of no interest here.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (Lines{"down", "up"})) << "vertical: no left, right, home or end";
  press("down");
  EXPECT_EQ(focus_requests(), std::vector<uint32_t>{102});
  EXPECT_EQ(proposals(), Lines{"102 change {\"checked\":true}"});
  // The focus request is only recorded, so the test sends the Focus event itself. The next "down"
  // then starts at the third radio, 102, and wraps to 100.
  fire(radios_[2].root, EventKind::Focus);
  press("down");
  EXPECT_EQ(focus_requests(), std::vector<uint32_t>{100}) << "wraps to the first";
  EXPECT_EQ(proposals(), Lines{"100 change {\"checked\":true}"});
}

TEST_F(RadioTest, TheGroupAnnouncesTheOrientationItWasMadeWith) {
  const struct {
    std::string_view axis;
    int64_t orientation;
  } cases[] = {{"\"vertical\"", 0}, {"\"horizontal\"", 1}, {"null", 2}};
  for (const auto& c : cases) {
    // One radio without props is enough: it shows that the orientation sits on the group's element
    // and is absent, read as -1, on the radio's.
    make_group(c.axis, {{}});
    EXPECT_EQ(orientation_of(group_.root), c.orientation) << c.axis;
    EXPECT_EQ(orientation_of(radios_[0].root), -1) << c.axis << ": a radio carries none of its own";
    set(*group_.component, "axis", c.orientation == 0 ? "\"horizontal\"" : "\"vertical\"");
    // The axis set just before always differs from the one the group was made with: a vertical
    // group gets horizontal, the other two get vertical. An orientation that followed the prop
    // would fail here.
    EXPECT_EQ(orientation_of(group_.root), c.orientation) << c.axis << ": a later axis changes nothing";
  }
}

TEST_F(RadioTest, DisabledRadiosAreSkippedAndNeverTheTabStop) {
  // The first radio is both checked and disabled, so the rule for the checked one must give way to
  // the first enabled one, index 1.
  make_group("null", {{{"checked", "true"}, {"disabled", "true"}}, {}, {}});
  EXPECT_EQ(tab_stops(), std::vector<size_t>{1}) << "the checked radio is disabled";
  fire(radios_[1].root, EventKind::Focus);
  Lines keys = bound_keys();
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (Lines{"down", "left", "right", "up"})) << "no axis: all four arrows";
  // Going up from index 1 meets the disabled index 0, passes it and wraps to index 2, which is
  // node 102.
  press("up");
  EXPECT_EQ(focus_requests(), std::vector<uint32_t>{102}) << "past the disabled first radio";
  EXPECT_EQ(proposals(), Lines{"102 change {\"checked\":true}"});
}

TEST_F(RadioTest, WithNoneCheckedTabEntersAtTheFirstEnabledAndProposesNothing) {
  // None is checked and the first is disabled, which leaves index 1 as the first enabled radio.
  make_group("\"horizontal\"", {{{"disabled", "true"}}, {}, {}});
  EXPECT_EQ(tab_stops(), std::vector<size_t>{1});
  // A Focus event alone does not run the callback that proposes; the arrow key below does, for the
  // radio it reaches.
  fire(radios_[1].root, EventKind::Focus);
  EXPECT_EQ(proposals(), Lines{}) << "the focus arriving by Tab proposes nothing";
  press("right");
  EXPECT_EQ(proposals(), Lines{"102 change {\"checked\":true}"});
}

TEST_F(RadioTest, RadiosInAGroupReportItsDescribedByElement) {
  group_ = build(kGroupTypeName);
  // Handed over as a boxed value through update_prop, which takes no JSON and so skips the
  // decoder.
  ASSERT_TRUE(group_.component->update_prop("accessibilityDescribedBy", r::make_value<m::PropNodeRef>(m::PropNodeRef{42, nullptr})));
  Made inside = radio(100, {}, group_.component);
  const c::ElementProps given = applied(inside.root);
  // Entry 17 of the accessibility group is where the described-by reference is found; its payload
  // is the node number.
  const m::PropValue* v = entry(given, m::PropKind::AccessibilityGroup, 17);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(std::get<int64_t>(v->payload), 42);
  // An empty value clears the group's prop after the radio was built, so this also tests that the
  // radio follows the group's handle.
  ASSERT_TRUE(group_.component->update_prop("accessibilityDescribedBy", r::ValueRef{}));
  const c::ElementProps cleared = applied(inside.root);
  v = entry(cleared, m::PropKind::AccessibilityGroup, 17);
  ASSERT_NE(v, nullptr);
  // Inside a group the entry stays and carries an empty payload, which takes back the earlier 42.
  // The radio outside has no entry whatever.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(v->payload)) << "none given: the reference goes";
  const c::ElementProps outside = applied(radio(5).root);
  EXPECT_EQ(entry(outside, m::PropKind::AccessibilityGroup, 17), nullptr) << "outside: none";
}

TEST_F(RadioTest, TextModeDrawsBracketsAroundTheDot) {
  use_idiom(qel_core::ambient::Idiom::Terminal);
  Made one = radio(5);
  const c::ElementBuilder& row = one.root.children[0];
  // Reads the three parts again at each call, so the second use sees the glyphs after the prop has
  // changed.
  auto shown = [&] { return text_of(row.children[0]) + text_of(row.children[1]) + text_of(row.children[2]); };
  EXPECT_EQ(shown(), "[ ]");
  // The fourth part is a space that keeps the label apart from the closing bracket.
  EXPECT_EQ(text_of(row.children[3]), " ");
  set(*one.component, "checked", "true");
  EXPECT_EQ(shown(), "[\u25CF]");
  // text_of gives the characters alone, so the tones are checked on glyph() directly.
  EXPECT_EQ(glyph(true, 1).tone, terminal::Tone::Mark);
  EXPECT_EQ(glyph(true, 0).tone, terminal::Tone::Plain);
  EXPECT_EQ(glyph(false, 2).tone, terminal::Tone::Muted);
}

TEST_F(RadioTest, BadPropsFailWithTheirMessages) {
  registry::TableComponent& group = make(kGroupTypeName);
  const qel_util::JsonValue bad_axis = *qel_util::json::parse("\"diagonal\"");
  auto failed = group.set_named_prop("axis", &bad_axis);
  ASSERT_FALSE(failed);
  // Only the start is compared; what follows "got" describes the rejected value.
  EXPECT_TRUE(failed.error().starts_with("`axis`: expected one of \"vertical\" | \"horizontal\", got "))
      << failed.error();
  registry::TableComponent& one = make(kRadioTypeName);
  const qel_util::JsonValue yes = *qel_util::json::parse("true");
  auto unknown = one.set_named_prop("value", &yes);
  ASSERT_FALSE(unknown);
  // A radio has no `value` prop, and the name is refused before the JSON is decoded.
  EXPECT_EQ(unknown.error(), "unknown prop `value`");
}

}  // namespace
}  // namespace qel_base::radio
