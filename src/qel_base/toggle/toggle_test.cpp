/*
 * Builds toggles and toggle groups through the fixture, then fires element events at the built
 * views and reads back role, state, queued events and group context. The context is looked up from
 * the current owner, so a child is made only after its group's owner has been entered, and owners
 * are restored in reverse order at the end. Props are rewritten after a view is built, which tells
 * live bindings apart from values read once.
 */
#include "qel_base/toggle/toggle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_base/roving/group_context.h"
#include "qel_base/testing/control_fixture.h"
#include "qel_core/reactive/owner.h"

namespace qel_base::toggle {
namespace {

namespace c = qel_core::components;
namespace m = qel_core::messages;
namespace r = qel_core::reactive;
using qel_core::records::EventKind;

class ToggleTest : public testing::ControlFixture {};

TEST_F(ToggleTest, AloneItProposesTheOppositeAndReportsPressDownAndUp) {
  registry::TableComponent& toggle = make(kToggleTypeName);
  std::optional<c::ElementBuilder> root = toggle.view();
  ASSERT_TRUE(root);
  EXPECT_EQ(role_of(*root), pressable::kRoleButton);
  EXPECT_EQ(state_of(*root).pressed, 0);
  fire(*root, EventKind::PressDown);
  fire(*root, EventKind::PressUp);
  // The press only queues a proposal and leaves `pressed` false, so the test has to set the prop
  // itself before the second press can propose false.
  fire(*root, EventKind::Press);
  set(toggle, "pressed", "true");
  EXPECT_EQ(state_of(*root).pressed, 1);
  fire(*root, EventKind::Press);
  // The two plain events queue an empty value, which prints as null.
  EXPECT_EQ(take_events(), (std::vector<std::string>{"pressDown null", "pressUp null", "change {\"pressed\":true}",
                                                     "change {\"pressed\":false}"}));
}

TEST_F(ToggleTest, AGroupStandingAloneIsAToolbarAndDisablesItsToggles) {
  // The group gives its record on its own owner, under which the element
  // tree places the components among its children; here the toggle is
  // made with that owner current.
  r::NewOwnerGuard scope = r::enter_new_owner();
  registry::TableComponent& group = make(kGroupTypeName);
  std::optional<c::ElementBuilder> group_root = group_view(group);
  ASSERT_TRUE(group_root);
  EXPECT_EQ(role_of(*group_root), pressable::kRoleToolbar);
  // group_view provides its record on the group's props_owner, not on the owner current here, so
  // siblings and ancestors don't see it.
  EXPECT_FALSE(roving::lookup_group_context()) << "not above the group";
  const r::EnterOwnerGuard in_group = r::enter_owner(group.props_owner());
  std::optional<roving::GroupContext> record = roving::lookup_group_context();
  ASSERT_TRUE(record);
  // The stand-alone branch hands roving::kNoAxis to the context whatever the group's own `axis`
  // says.
  EXPECT_EQ(record->axis, 2) << "a stand-alone toggle group";

  registry::TableComponent& toggle = make(kToggleTypeName);
  std::optional<c::ElementBuilder> toggle_root = toggle.view();
  ASSERT_TRUE(toggle_root);
  EXPECT_EQ(state_of(*toggle_root).disabled, 0);
  set(group, "disabled", "true");
  // The same built root is read again: its state closure reads the joined disabled handle, so no
  // rebuild is needed.
  EXPECT_EQ(state_of(*toggle_root).disabled, 1) << "the group's disabled reaches its toggle";
  set(group, "disabled", "false");
  EXPECT_EQ(state_of(*toggle_root).disabled, 0);
  set(toggle, "disabled", "true");
  EXPECT_EQ(state_of(*toggle_root).disabled, 1);

  // A nested group joins the outer one: role "group", the outer axis, and
  // disabled when either level is.
  registry::TableComponent& inner = make(kGroupTypeName);
  std::optional<c::ElementBuilder> inner_root = group_view(inner);
  ASSERT_TRUE(inner_root);
  EXPECT_EQ(role_of(*inner_root), 37);
  const r::EnterOwnerGuard in_inner = r::enter_owner(inner.props_owner());
  std::optional<roving::GroupContext> nested = roving::lookup_group_context();
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->axis, 2);
  // The nested record is a copy of the outer one with only `disabled` replaced by a combined
  // handle, so the group matches and the disabled handles differ.
  EXPECT_EQ(nested->group, record->group) << "one group";
  EXPECT_NE(nested->disabled, record->disabled);

  // A popup's content hides the group from what it builds.
  roving::hide_group_context();
  EXPECT_FALSE(roving::lookup_group_context());
  r::restore_owner(in_inner);
  r::restore_owner(in_group);
  r::leave_new_owner(scope);
}

TEST_F(ToggleTest, AGroupStandingAloneAnnouncesTheAxisItWasMadeWith) {
  const struct {
    std::string_view axis;
    int64_t orientation;  // -1: none announced
  } cases[] = {{"\"vertical\"", 0}, {"\"horizontal\"", 1}, {"null", -1}};
  for (const auto& c : cases) {
    r::NewOwnerGuard scope = r::enter_new_owner();
    registry::TableComponent& group = make(kGroupTypeName);
    set(group, "axis", c.axis);
    // The loop variable hides the namespace alias `c`, but a name before `::` is looked up only
    // among namespaces, types and templates, so `c::ElementBuilder` still resolves.
    std::optional<c::ElementBuilder> root = group_view(group);
    ASSERT_TRUE(root);
    EXPECT_EQ(orientation_of(*root), c.orientation) << c.axis;
    set(group, "axis", c.orientation == 0 ? "\"horizontal\"" : "\"vertical\"");
    // The null case is given an axis here too, so a group built without one must go on announcing
    // none.
    EXPECT_EQ(orientation_of(*root), c.orientation) << c.axis << ": a later axis changes nothing";

    // A group inside it takes the outer axis and announces none of its own.
    const r::EnterOwnerGuard in_group = r::enter_owner(group.props_owner());
    registry::TableComponent& inner = make(kGroupTypeName);
    set(inner, "axis", "\"vertical\"");
    std::optional<c::ElementBuilder> inner_root = group_view(inner);
    ASSERT_TRUE(inner_root);
    // With an outer context group_view takes the nested branch, which never reads `axis` or fixes
    // an orientation, so "vertical" is ignored.
    EXPECT_EQ(orientation_of(*inner_root), -1) << c.axis;
    r::restore_owner(in_group);
    r::leave_new_owner(scope);
  }
}

TEST_F(ToggleTest, AGroupWhoseMemoIsGoneCountsAsDisabled) {
  r::NewOwnerGuard scope = r::enter_new_owner();
  const r::ReactiveHandle own = r::create_typed_signal<bool>(false);
  const r::ReactiveHandle group = r::create_typed_signal<bool>(false);
  const r::ReactiveHandle combined = roving::combined_disabled(own, group);
  // The result is dereferenced unchecked, so the memo has to yield a value even after one of its
  // inputs is disposed.
  auto value = [&] { return *r::get<bool>(combined, "a memo", false); };
  EXPECT_FALSE(value());
  ASSERT_TRUE(r::write_typed<bool>(group, true));
  EXPECT_TRUE(value());
  ASSERT_TRUE(r::write_typed<bool>(group, false));
  r::dispose_node(group.index);
  ASSERT_TRUE(r::write_typed<bool>(own, true));
  ASSERT_TRUE(r::write_typed<bool>(own, false));
  // Both inputs last held false, so a plain "or" would give false; true shows that a vanished
  // group signal counts as disabled.
  EXPECT_TRUE(value()) << "the group went first";
  r::leave_new_owner(scope);
}

}  // namespace
}  // namespace qel_base::toggle
