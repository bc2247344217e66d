#include "qel_core/frame/scroll/scroll_requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/messages/element_kinds.h"
#include "qel_core/tree/parent_viewport.h"
#include "qel_core/style/declared_value.h"

namespace qel_core::frame::scroll {
namespace {

namespace pv = parent_viewport;
namespace vu = view_update;
using node_id::NodeId;
using style::StyleInput;
using Lines = std::vector<std::string>;

constexpr NodeId kView = 10;

std::string line(const vu::ViewUpdate& u) {
  if (const auto* by = u.get_if<vu::ScrollBy>()) return fmt::format("ScrollBy {} {} {}", by->node, by->dx, by->dy);
  if (const auto* c = u.get_if<vu::Command>()) {
    if (const auto* to = std::get_if<vu::ViewCommand::ScrollTo>(&c->command.args)) {
      // + 0.0f: a start of minus zero prints as 0.
      return fmt::format("ScrollTo {} {} {} animated {}", c->node, to->x + 0.0f, to->y + 0.0f, int(to->animated));
    }
  }
  if (const auto* s = u.get_if<vu::SetContentSize>()) return fmt::format("ContentSize {}", s->node);
  return testing::CoreFixture::describe(u);
}

// A 100 x 100 scroll view (10) whose content (11) is 500 high.
class ScrollRequestsTest : public ::testing::Test {
 public:
  void SetUp() override {
    fx.create(kView, element_kind::kScroll);
    fx.style(kView, {{"width", StyleInput::num(100)}, {"height", StyleInput::num(100)}});
    fx.create(11);
    fx.style(11, {{"height", StyleInput::num(500)}, {"flexShrink", StyleInput::num(0)}});
    fx.insert(kView, 11);
    fx.insert(1, kView);
    (void)fx.step();
  }
  std::uint32_t key() const { return fx.key(kView); }
  core::ScrollViewRecord& record() { return *fx.core.tree().element_mut(key()).scroll_view; }
  // The scroll updates of the next watch step.
  Lines scrolls() {
    Lines out;
    std::optional<std::vector<vu::ViewUpdate>> batch = watch_step(fx.core);
    if (!batch) return out;
    for (const vu::ViewUpdate& u : *batch) {
      if (u.get_if<vu::ScrollBy>() || u.get_if<vu::Command>()) out.push_back(line(u));
    }
    return out;
  }

  testing::CoreFixture fx;
};

TEST_F(ScrollRequestsTest, PendingScrollsBecomeScrollUpdatesAfterTheSettleCycles) {
  struct Case {
    std::string name;
    std::uint8_t mode;
    float adjust;
    float target;
    Lines expected;
  };
  const std::vector<Case> cases = {
      {"an adjustment of 0 sends nothing", pv::kAdjustOnly, 0, 0, {}},
      {"an adjustment alone", pv::kAdjustOnly, 30, 0, {"ScrollBy 10 0 30"}},
      {"the adjustment, then the animated move to the clamped target", pv::kAdjustAndAnimate, 20, 1000,
       {"ScrollBy 10 0 20", "ScrollTo 10 0 400 animated 1"}},
      {"a jump before the start stops at the start", pv::kMoveToTarget, 0, -50, {"ScrollTo 10 0 0 animated 0"}},
      {"a jump adds the adjustment to its target", pv::kMoveToTarget, 15, 100, {"ScrollTo 10 0 115 animated 0"}},
  };
  for (const Case& c : cases) {
    pv::adjust_scroll(fx.core, key(), c.target, c.mode, c.adjust);
    EXPECT_EQ(scrolls(), c.expected) << c.name;
    EXPECT_EQ(record().pending_kind, pv::kNoPendingScroll) << c.name;
  }
}

TEST_F(ScrollRequestsTest, TheMovesAreRecordedAsProgrammaticSteps) {
  pv::adjust_scroll(fx.core, key(), 200, pv::kAdjustAndAnimate, 20);
  (void)scrolls();
  pv::adjust_scroll(fx.core, key(), 300, pv::kAdjustAndAnimate, 0);
  (void)scrolls();
  using Step = core::ScrollViewRecord::ScrollStep;
  // The second animated move replaces the first.
  EXPECT_EQ(record().scroll_steps, (std::vector<Step>{{1, false, false, 20}, {3, true, true, 300}}));
  pv::adjust_scroll(fx.core, key(), 50, pv::kMoveToTarget, 0);
  (void)scrolls();
  EXPECT_EQ(record().scroll_steps, (std::vector<Step>{{4, true, false, 50}}));
}

TEST_F(ScrollRequestsTest, AnElementQueuedTwiceScrollsOnce) {
  pv::adjust_scroll(fx.core, key(), 0, pv::kAdjustOnly, 10);
  pv::adjust_scroll(fx.core, key(), 40, pv::kAdjustAndAnimate, 5);
  fx.core.scroll_requests.push_back(key());
  EXPECT_EQ(scrolls(), (Lines{"ScrollBy 10 0 15", "ScrollTo 10 0 55 animated 1"}));
}

TEST_F(ScrollRequestsTest, ANegativeAdjustmentLandsBetweenTheLastScrollAndTheNextContentSize) {
  struct Case {
    std::string name;
    std::vector<vu::ViewUpdate> queue;
    std::uint64_t mark;
    Lines expected;
  };
  const vu::ViewUpdate size{vu::SetContentSize{kView, 100, 600}};
  const vu::ViewUpdate other{vu::SetContentSize{99, 1, 1}};
  const vu::ViewUpdate moved{vu::ScrollBy{kView, 0, 8}};
  const vu::ViewUpdate still{vu::ScrollBy{kView, 0, 0}};
  const std::vector<Case> cases = {
      {"before the content size after the mark", {other, size, other}, 1,
       {"ContentSize 99", "ScrollBy 10 0 -30", "ContentSize 10", "ContentSize 99"}},
      {"after a scroll that follows the mark", {size, moved, size}, 0,
       {"ContentSize 10", "ScrollBy 10 0 8", "ScrollBy 10 0 -30", "ContentSize 10"}},
      {"a scroll without a delta moves nothing", {size, still, size}, 1,
       {"ContentSize 10", "ScrollBy 10 0 0", "ScrollBy 10 0 -30", "ContentSize 10"}},
      {"last without a content size after the start", {size, other}, 1,
       {"ContentSize 10", "ContentSize 99", "ScrollBy 10 0 -30"}},
  };
  for (const Case& c : cases) {
    std::vector<vu::ViewUpdate>& updates = fx.core.view_updates();
    updates = c.queue;
    record().queued_mark = true;
    record().queued_serial = fx.core.frame_serial;
    record().queued_position = c.mark;
    pv::adjust_scroll(fx.core, key(), 0, pv::kAdjustOnly, -30);
    apply_scroll_requests(fx.core);
    Lines got;
    for (const vu::ViewUpdate& u : updates) got.push_back(line(u));
    EXPECT_EQ(got, c.expected) << c.name;
    updates.clear();
  }
  // A mark of an earlier frame does not apply: the adjustment goes last.
  fx.core.view_updates() = {size};
  record().queued_serial = fx.core.frame_serial + 1;
  pv::adjust_scroll(fx.core, key(), 0, pv::kAdjustOnly, -30);
  apply_scroll_requests(fx.core);
  EXPECT_EQ(line(fx.core.view_updates().back()), "ScrollBy 10 0 -30");
  fx.core.view_updates().clear();
}

}  // namespace
}  // namespace qel_core::frame::scroll
