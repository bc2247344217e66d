#include "qel_core/components/flow/script_render.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_core/components/flow/flow_child.h"

namespace qel_core::components::inline flow {
namespace {

namespace r = reactive;

constexpr uint32_t kRenderHost = 9;

class ScriptRenderSlotsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    r::set_current_runtime(&rt_);
    const uint32_t root = r::create_owner();
    guard_ = r::enter_owner(r::OptionalHandle::of({root, rt_.nodes[root].generation}));
  }
  void TearDown() override {
    hand_back_releases();
    r::restore_owner(guard_);
    r::set_current_runtime(nullptr);
  }
  // The requests queued so far, taken: "key json" for a render, "-key" for
  // a withdrawal.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    for (r::PendingComponentEvent& pending : rt_.component_events) {
      EXPECT_EQ(pending.instance, kRenderHost);
      auto* box = dynamic_cast<RenderRequestBox*>(pending.event.get());
      if (box == nullptr) {
        ADD_FAILURE() << "not a render request";
        continue;
      }
      EXPECT_EQ(box->host, kRenderHost);
      EXPECT_EQ(box->prop, "renderThumb");
      out.push_back(box->withdraw ? "-" + box->key : box->key + " " + qel_util::json::to_string(box->value));
    }
    rt_.component_events.clear();
    return out;
  }
  static qel_util::JsonValue at(uint32_t x) {
    qel_util::json::JsonObject record;
    record["x"] = qel_util::JsonValue(x);
    return qel_util::JsonValue(std::move(record));
  }
  // Whether slot content made by `content` shows the script's render now.
  static bool placed(const ElementBuilder& content) {
    const auto& show = std::get<Show>(std::get<FlowPayload>(content.payload).child);
    auto on = std::get<ConditionRef>(show.condition)->test();
    EXPECT_TRUE(on);
    return on && *on;
  }

  r::ReactiveRuntime rt_;
  r::EnterOwnerGuard guard_{};
  qel_util::Rc<ScriptRenderSlots> slots_ = qel_util::Rc<ScriptRenderSlots>::make(kRenderHost, "renderThumb");
};

TEST_F(ScriptRenderSlotsTest, ASlotRendersAgainOnlyWhenItsValueChanged) {
  const ElementBuilder content = slots_->content("start");
  slots_->show("start", at(1));
  slots_->show("start", at(1));
  EXPECT_EQ(take(), std::vector<std::string>{R"(start {"x":1})"});
  slots_->filled(render_slot_name("renderThumb", "start"));
  EXPECT_TRUE(placed(content));
  // A changed value replaces the render; the content waits for the new one.
  slots_->show("start", at(2));
  slots_->show("end", at(2));
  EXPECT_EQ(take(), (std::vector<std::string>{"-start", R"(start {"x":2})", R"(end {"x":2})"}));
  EXPECT_FALSE(placed(content));
  slots_->filled(render_slot_name("renderThumb", "start"));
  EXPECT_TRUE(placed(content));
  EXPECT_EQ(slots_->requests_sent(), 3u);
}

TEST_F(ScriptRenderSlotsTest, AHiddenSlotIsWithdrawnAtTheHandBackOnlyWhenStillUnused) {
  slots_->show("start", at(1));
  slots_->show("end", at(1));
  (void)take();
  slots_->hide("start");
  slots_->hide("start");  // no use left to give
  slots_->hide("end");
  slots_->show("end", at(1));  // taken again within the turn: kept, nothing sent
  EXPECT_TRUE(take().empty()) << "nothing before the hand-back";
  hand_back_releases();
  EXPECT_EQ(take(), std::vector<std::string>{"-start"});
  EXPECT_TRUE(slots_->in_use("end"));
  EXPECT_FALSE(slots_->in_use("start"));
  // A withdrawn slot renders anew, even with the value it had.
  slots_->show("start", at(1));
  EXPECT_EQ(take(), std::vector<std::string>{R"(start {"x":1})"});
  hand_back_releases();
  EXPECT_TRUE(take().empty());
}

TEST_F(ScriptRenderSlotsTest, ContentPlacesTheRenderOnceItArrivedUntilItIsWithdrawn) {
  const ElementBuilder content = slots_->content("start");
  EXPECT_FALSE(placed(content));
  slots_->show("start", at(1));
  slots_->filled(render_slot_name("renderItem", "start"));
  EXPECT_FALSE(placed(content)) << "another prop's slot";
  slots_->filled(render_slot_name("renderThumb", "start"));
  EXPECT_TRUE(placed(content));
  // The outlet names the slot as the script's wrapper does.
  const auto& show = std::get<Show>(std::get<FlowPayload>(content.payload).child);
  auto outlet = show.children->render();
  ASSERT_TRUE(outlet);
  ASSERT_EQ(outlet->size(), 1u);
  EXPECT_EQ(std::get<SlotOutletPayload>((*outlet)[0].payload).name.view(), render_slot_name("renderThumb", "start"));
  // Elements made anew for a render that stays (their first owner gone)
  // place it at once.
  {
    const uint32_t owner = r::create_owner();
    const r::EnterOwnerGuard inner = r::enter_owner(r::OptionalHandle::of({owner, rt_.nodes[owner].generation}));
    const ElementBuilder first = slots_->content("end");
    slots_->show("end", at(3));
    slots_->filled(render_slot_name("renderThumb", "end"));
    EXPECT_TRUE(placed(first));
    r::restore_owner(inner);
    r::dispose_node(owner);
  }
  EXPECT_TRUE(placed(slots_->content("end")));
  slots_->hide("start");
  hand_back_releases();
  EXPECT_FALSE(placed(content));
  // A report for a slot the script holds no render of changes nothing.
  slots_->filled(render_slot_name("renderThumb", "start"));
  EXPECT_FALSE(placed(content));
}

TEST(RenderSlotNameTest, NamesThePropAndTheKey) {
  EXPECT_EQ(render_slot_name("renderItem", "page-3"), "renderItem\x1Fpage-3");
  EXPECT_TRUE(is_render_slot_name(render_slot_name("renderItem", "")));
  EXPECT_FALSE(is_render_slot_name("fallback"));
}

}  // namespace
}  // namespace qel_core::components::flow
