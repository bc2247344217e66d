#include "qel_base/avatar/group.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "qel_base/avatar/avatar.h"
#include "qel_base/testing/control_fixture.h"
#include "qel_core/components/flow/flow_child.h"

namespace qel_base::avatar {
namespace {

TEST(AvatarGroupCut, ShowsUpToTheLimitAndTheOverflowWhileTheGroupStandsForMore) {
  struct Case {
    uint64_t children;
    uint32_t limit;
    std::optional<uint32_t> total;
    bool overflow_given;
    GroupCut expected;
  };
  const Case cases[] = {
      {5, 3, std::nullopt, true, {3, true}},    // five under the default limit
      {5, 3, std::nullopt, false, {3, false}},  // no overflow content, no item
      {3, 3, std::nullopt, true, {3, false}},
      {3, 3, 10, true, {3, true}},  // total 10 over three shown
      {5, 3, 2, true, {3, false}},  // total 2 is not above 3
      {5, 0, std::nullopt, true, {0, true}},  // only the overflow
      {0, 0, std::nullopt, true, {0, false}},
      {0, 3, 1, true, {0, true}},  // no children, a total above 0
      {5, 5, std::nullopt, true, {5, false}},  // a raised limit shows all
      {5, 4294967295u, 4294967295u, true, {5, true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(group_cut(c.children, c.limit, c.total, c.overflow_given), c.expected)
        << c.children << " children, limit " << c.limit << ", total " << c.total.value_or(0);
  }
}

namespace c = qel_core::components;
namespace m = qel_core::messages;

class AvatarGroupViewTest : public testing::ControlFixture {
 protected:
  // The overflow part's item when it shows now. The items rendered stay
  // alive (their bindings' effects write into them), as a placed flow's do.
  const c::ElementBuilder* overflow_item(const c::ElementBuilder& root) {
    const auto& show = std::get<c::Show>(std::get<c::FlowPayload>(root.children.at(1).payload).child);
    auto on = std::get<c::ConditionRef>(show.condition)->test();
    EXPECT_TRUE(on);
    if (!on || !*on) return nullptr;
    auto built = show.children->render();
    EXPECT_TRUE(built);
    if (!built || built->size() != 1) return nullptr;
    rendered_.push_back(std::make_unique<c::ElementBuilder>(std::move((*built)[0])));
    return rendered_.back().get();
  }
  static int64_t accessible(const c::ElementBuilder& item) {
    const c::ElementProps props = applied(item);
    const m::PropValue* value = entry(props, m::PropKind::AccessibilityGroup, kAccessibleSubKind);
    EXPECT_NE(value, nullptr);
    return value ? std::get<int64_t>(value->payload) : -1;
  }

  std::vector<std::unique_ptr<c::ElementBuilder>> rendered_;
};

TEST_F(AvatarGroupViewTest, TheOverflowItemIsAccessibleOnlyWithItsLabel) {
  registry::TableComponent& group = make(kGroupTypeName);
  group.slot_filled("overflow", true);
  group.has_children(true);
  std::optional<c::ElementBuilder> root = group.view();
  ASSERT_TRUE(root);
  EXPECT_EQ(role_of(*root), kRoleGroup);
  EXPECT_EQ(overflow_item(*root), nullptr) << "no children counted yet and no total";
  set(group, "total", "4");
  const c::ElementBuilder* item = overflow_item(*root);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(accessible(*item), 0);
  set(group, "overflowAccessibilityLabel", "\"4 more\"");
  item = overflow_item(*root);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(accessible(*item), 1);
  EXPECT_EQ(applied(*item).first_text.view(), "4 more");
  // Without overflow content there is no item, whatever the total.
  group.slot_filled("overflow", false);
  EXPECT_EQ(overflow_item(*root), nullptr);
}

}  // namespace
}  // namespace qel_base::avatar
