/*
 * Builds the control through the fixture, renders its view once, and then sets props or fires
 * events and reads the results off that same tree. Because the view is not rendered again, a
 * changed state shows that the bindings are live. One test covers the track and thumb, the other
 * the glyph row of the terminal idiom.
 */
#include "qel_base/switch/switch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_base/testing/control_fixture.h"

namespace qel_base::switch_control {
namespace {

namespace c = qel_core::components;
namespace m = qel_core::messages;
using qel_core::records::EventKind;

class SwitchTest : public testing::ControlFixture {};

TEST_F(SwitchTest, TrackAndThumbFollowCheckedAndAPressProposesTheOpposite) {
  registry::TableComponent& control = make(kTypeName);
  std::optional<c::ElementBuilder> root = control.view();
  ASSERT_TRUE(root);
  EXPECT_EQ(role_of(*root), pressable::kRoleSwitch);
  ASSERT_EQ(root->children.size(), 2u) << "the track, then the children";
  const c::ElementBuilder& track = root->children[0];
  ASSERT_EQ(track.children.size(), 1u);
  const c::ElementBuilder& thumb = track.children[0];
  // The root defines the style group; the track and the thumb are parts
  // of it.
  ASSERT_TRUE(root->props.extras && root->props.extras->element_style);
  const qel_core::element::ElementStyle& group = *root->props.extras->element_style;
  ASSERT_TRUE(group.rules);
  // One rule is expected, the group marker; the track and the thumb carry the group's name in
  // `view_input_a` instead.
  ASSERT_EQ(group.rules->size(), 1u);
  EXPECT_EQ((*group.rules)[0].declaration.tag, qel_core::element::DeclarationTag::GroupMarker);
  EXPECT_EQ((*group.rules)[0].declaration.token, kStyleGroup);
  for (const c::ElementBuilder* part : std::vector<const c::ElementBuilder*>{&track, &thumb}) {
    ASSERT_TRUE(part->props.extras);
    EXPECT_EQ(part->props.extras->view_input_a.view(), kStyleGroup);
  }
  EXPECT_EQ(state_of(*root).checked, 0);
  // `checked` is still false here, so this press queues true; the event waits in the queue until
  // `take_events` below collects both presses in order.
  fire(*root, EventKind::Press);
  set(control, "checked", "true");
  EXPECT_EQ(state_of(*root).checked, 1);
  EXPECT_EQ(state_of(track).checked, 1);
  EXPECT_EQ(state_of(thumb).checked, 1);
  fire(*root, EventKind::Press);
  EXPECT_EQ(take_events(),
            (std::vector<std::string>{"change {\"checked\":true}", "change {\"checked\":false}"}));
  // An unknown name is refused; there is no role or indeterminate prop.
  const qel_util::JsonValue on = *qel_util::json::parse("true");
  // The value is a valid boolean, so the refusal is due to the name.
  for (std::string_view name : {"indeterminate", "role"}) {
    auto refused = control.set_named_prop(name, &on);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "unknown prop `" + std::string(name) + "`");
  }
}

TEST_F(SwitchTest, TextModeDrawsTheBracketsNeverTheDash) {
  // Must precede `view`, which reads the mode while it builds the tree.
  use_idiom(qel_core::ambient::Idiom::Terminal);
  registry::TableComponent& control = make(kTypeName);
  std::optional<c::ElementBuilder> root = control.view();
  ASSERT_TRUE(root);
  const c::ElementBuilder& row = root->children[0];
  ASSERT_EQ(row.children.size(), 4u);
  // Joins the left bracket, the mark and the right bracket. It reads the row anew on each call, so
  // the second comparison sees the mark follow `checked`.
  auto texts = [&] { return text_of(row.children[0]) + text_of(row.children[1]) + text_of(row.children[2]); };
  EXPECT_EQ(texts(), "[ ]");
  set(control, "checked", "true");
  EXPECT_EQ(texts(), "[\u2713]");
  EXPECT_EQ(state_of(*root).checked, 1) << "never mixed";
}

}  // namespace
}  // namespace qel_base::switch_control
