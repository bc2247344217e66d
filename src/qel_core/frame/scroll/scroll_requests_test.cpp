#include "qel_core/frame/scroll/scroll_requests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/style/declared_value.h"

namespace qel_core::frame::scroll {
namespace {

namespace vu = view_update;
using node_id::NodeId;
using style::StyleInput;
using Lines = std::vector<std::string>;

constexpr std::uint8_t kScrollKind = 3;
constexpr NodeId kView = 10;

std::string line(const vu::ViewUpdate& u) {
  if (const auto* by = u.get_if<vu::ScrollBy>()) return fmt::format("ScrollBy {} {} {}", by->node, by->dx, by->dy);
  if (const auto* c = u.get_if<vu::Command>()) {
    if (const auto* to = std::get_if<vu::ViewCommand::ScrollTo>(&c->command.args)) {
      return fmt::format("ScrollTo {} {} {} animated {}", c->node, to->x, to->y, int(to->animated));
    }
  }
  if (const auto* s = u.get_if<vu::SetContentSize>()) return fmt::format("ContentSize {}", s->node);
  return testing::CoreFixture::describe(u);
}

// A 100 x 100 scroll view (10) whose content (11) is 500 high.
class ScrollRequestsTest : public ::testing::Test {
 public:
  void SetUp() override {
    fx.create(kView, kScrollKind);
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
    PendingKind kind;
    float adjust;
    float target;
    Lines expected;
  };
  const std::vector<Case> cases = {
      {"an adjustment of 0 sends nothing", PendingKind::AdjustOnly, 0, 0, {}},
      {"an adjustment alone", PendingKind::AdjustOnly, 30, 0, {"ScrollBy 10 0 30"}},
      {"the adjustment, then the animated move to the clamped target", PendingKind::AdjustAndAnimate, 20, 1000,
       {"ScrollBy 10 0 20", "ScrollTo 10 0 400 animated 1"}},
      {"a jump before the start stops at the start", PendingKind::Jump, 0, -50, {"ScrollTo 10 0 0 animated 0"}},
      {"a jump adds the adjustment to its target", PendingKind::Jump, 15, 100, {"ScrollTo 10 0 115 animated 0"}},
  };
  for (const Case& c : cases) {
    request_scroll(fx.core, key(), c.kind, c.adjust, c.target);
    EXPECT_EQ(scrolls(), c.expected) << c.name;
    EXPECT_EQ(record().pending_kind, core::ScrollViewRecord::kNoPendingScroll) << c.name;
  }
}

TEST_F(ScrollRequestsTest, TheMovesAreRecordedAsProgrammaticSteps) {
  request_scroll(fx.core, key(), PendingKind::AdjustAndAnimate, 20, 200);
  (void)scrolls();
  request_scroll(fx.core, key(), PendingKind::AdjustAndAnimate, 0, 300);
  (void)scrolls();
  using Step = core::ScrollViewRecord::ScrollStep;
  // The second animated move replaces the first.
  EXPECT_EQ(record().scroll_steps, (std::vector<Step>{{1, false, false, 20}, {3, true, true, 300}}));
  request_scroll(fx.core, key(), PendingKind::Jump, 0, 50);
  (void)scrolls();
  EXPECT_EQ(record().scroll_steps, (std::vector<Step>{{4, true, false, 50}}));
}

TEST_F(ScrollRequestsTest, AnElementQueuedTwiceScrollsOnce) {
  request_scroll(fx.core, key(), PendingKind::AdjustOnly, 10, 0);
  request_scroll(fx.core, key(), PendingKind::AdjustAndAnimate, 5, 40);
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
    request_scroll(fx.core, key(), PendingKind::AdjustOnly, -30, 0);
    apply_scroll_requests(fx.core);
    Lines got;
    for (const vu::ViewUpdate& u : updates) got.push_back(line(u));
    EXPECT_EQ(got, c.expected) << c.name;
    updates.clear();
  }
  // A mark of an earlier frame does not apply: the adjustment goes last.
  fx.core.view_updates() = {size};
  record().queued_serial = fx.core.frame_serial + 1;
  request_scroll(fx.core, key(), PendingKind::AdjustOnly, -30, 0);
  apply_scroll_requests(fx.core);
  EXPECT_EQ(line(fx.core.view_updates().back()), "ScrollBy 10 0 -30");
  fx.core.view_updates().clear();
}

TEST_F(ScrollRequestsTest, TheScrollsListsAskOfTheirViewportBecomeItsScrollUpdates) {
  struct Case {
    std::string name;
    core::ViewportScroll asked;
    Lines expected;
  };
  const std::vector<Case> cases = {
      {"a shift", {key(), false, 0, false, -12}, {"ScrollBy 10 0 -12"}},
      {"a jump to an item, shifted", {key(), true, 200, false, 10}, {"ScrollTo 10 0 210 animated 0"}},
      {"an animated scroll", {key(), true, 300, true, 0}, {"ScrollTo 10 0 300 animated 1"}},
  };
  for (const Case& c : cases) {
    fx.core.viewport_scrolls = {c.asked};
    queue_viewport_scrolls(fx.core);
    fx.core.viewport_scrolls.clear();
    apply_scroll_requests(fx.core);
    Lines got;
    for (const vu::ViewUpdate& u : fx.core.view_updates()) got.push_back(line(u));
    EXPECT_EQ(got, c.expected) << c.name;
    fx.core.view_updates().clear();
  }
}

TEST(ScrollRangeTest, ClampingKeepsToTheRangeAndTakesTheMinimumOfABrokenOne) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::string name;
    ScrollRange range;
    float value;
    float expected;
  };
  const std::vector<Case> cases = {
      {"inside", {true, -10, 100}, 40, 40},
      {"above", {true, -10, 100}, 140, 100},
      {"below", {true, -10, 100}, -40, -10},
      {"an unknown range keeps the value", {false, 0, 0}, 140, 140},
      {"a minimum above the maximum", {true, 20, 10}, 15, 20},
      {"a NaN maximum", {true, 5, nan}, 40, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(clamp_to_range(c.value, c.range), c.expected) << c.name;
  EXPECT_TRUE(std::isnan(clamp_to_range(3, {true, nan, 10}))) << "a NaN minimum is the minimum taken";
}

}  // namespace
}  // namespace qel_core::frame::scroll
