/*
 * Drives the core's scroll moves on a fixture core and compares the queued view updates, printed
 * as short lines, with expected lists. Moves enter in two ways: `adjust_scroll` leaves a pending
 * scroll that a watch step or `apply_scroll_requests` turns into updates, while
 * `set_scroll_offset` puts its update in the queue at once. Both work with the view's
 * `ScrollViewRecord`, which the tests read and also write by hand to stand in for the UI's
 * reports. The case tables run on one fixture, so what a case leaves in the record or the queue
 * carries into the next unless the loop resets it.
 */
#include "qel_core/frame/scroll/scroll_requests.h"

#include "qel_core/frame/scroll/scroll_offset.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/messages/element_kinds.h"
#include "qel_core/state/viewport_lists.h"
#include "qel_core/tree/parent_viewport.h"
#include "qel_core/style/declared_value.h"

namespace qel_core::frame::scroll {
namespace {

namespace pv = tree;
namespace vu = records;
using records::NodeId;
using style::StyleInput;
using Lines = std::vector<std::string>;

constexpr NodeId kView = 10;

// The text form the expectations are written in. A ScrollTo shows its animated flag as 0 or 1, so
// a jump and an animated move to the same offset compare as different. A command with other
// arguments falls through to the fixture's own description.
std::string line(const vu::ViewUpdate& u) {
  if (const auto* by = u.get_if<vu::ScrollBy>()) return fmt::format("ScrollBy {} {} {}", by->node, by->dx, by->dy);
  if (const auto* c = u.get_if<vu::Command>()) {
    if (const auto* to = std::get_if<vu::ViewCommand::ScrollTo>(&c->command.args)) {
      // + 0.0f: a start of minus zero prints as 0.
      return fmt::format("ScrollTo {} {} {} animated {}", c->node, to->x + 0.0f, to->y + 0.0f, int(to->animated));
    }
  }
  if (const auto* s = u.get_if<vu::SetContentSize>()) return fmt::format("ContentSize {}", s->node);
  if (const auto* s = u.get_if<vu::ScrollStep>()) return fmt::format("ScrollStep {} {} {}", s->node, s->dx, s->dy);
  return testing::CoreFixture::describe(u);
}

// A 100 x 100 scroll view (10) whose content (11) is 500 high.
class ScrollRequestsTest : public ::testing::Test {
 public:
  // The content keeps its 500 only because flexShrink is 0; otherwise it could be shrunk to fit
  // the view. That gives a largest offset of 500 - 100 = 400, the limit the clamped targets below
  // rely on. The closing step lays the tree out and drops the updates of the creation, so the
  // tests see only their own.
  void SetUp() override {
    fx.create(kView, messages::element_kind::kScroll);
    fx.style(kView, {{"width", StyleInput::num(100)}, {"height", StyleInput::num(100)}});
    fx.create(11);
    fx.style(11, {{"height", StyleInput::num(500)}, {"flexShrink", StyleInput::num(0)}});
    fx.insert(kView, 11);
    fx.insert(1, kView);
    (void)fx.step();
  }
  std::uint32_t key() const { return fx.key(kView); }
  // Fetched from the tree on each call, so no reference is held across a step. The view must have
  // its record already, since the pointer is dereferenced unchecked.
  tree::ScrollViewRecord& record() { return *fx.core.tree().element_mut(key()).scroll_view(); }
  // The scroll updates of the next watch step.
  Lines scrolls() {
    Lines out;
    // A watch step with nothing to send returns no batch, which counts here as an empty list.
    std::optional<std::vector<vu::ViewUpdate>> batch = watch_step(fx.core);
    if (!batch) return out;
    for (const vu::ViewUpdate& u : *batch) {
      // Content sizes and scroll steps are left out; a command of another kind would be kept and
      // fail the comparison.
      if (u.get_if<vu::ScrollBy>() || u.get_if<vu::Command>()) out.push_back(line(u));
    }
    return out;
  }

  testing::CoreFixture fx;
};

TEST_F(ScrollRequestsTest, PendingScrollsBecomeScrollUpdatesAfterTheSettleCycles) {
  // `adjust` is a distance and `target` an offset. With kAdjustOnly the target is not used; with
  // the other two modes the adjustment is added to it before the clamp, as in 100 + 15 = 115, or
  // 1000 + 20 = 1020, which ends at 400.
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
    state::adjust_scroll(fx.core, key(), c.target, c.mode, c.adjust);
    EXPECT_EQ(scrolls(), c.expected) << c.name;
    // The pending scroll must be used up, or the next case would add to it.
    EXPECT_EQ(record().pending_kind, pv::kNoPendingScroll) << c.name;
  }
}

TEST_F(ScrollRequestsTest, TheMovesAreRecordedAsProgrammaticSteps) {
  // Takes two sequence numbers: 1 for the adjustment by 20, and 2 for the animated move to 220.
  state::adjust_scroll(fx.core, key(), 200, pv::kAdjustAndAnimate, 20);
  (void)scrolls();
  // Without an adjustment there is one step only, number 3. It pushes out number 2, while the
  // adjustment, number 1, stays.
  state::adjust_scroll(fx.core, key(), 300, pv::kAdjustAndAnimate, 0);
  (void)scrolls();
  using Step = tree::ScrollViewRecord::ScrollStep;
  // The second animated move replaces the first.
  EXPECT_EQ(record().scroll_steps, (std::vector<Step>{{1, false, false, 20}, {3, true, true, 300}}));
  state::adjust_scroll(fx.core, key(), 50, pv::kMoveToTarget, 0);
  (void)scrolls();
  // A jump leaves nothing before it standing: the adjustment and the animated move both go, and
  // only step 4 remains.
  EXPECT_EQ(record().scroll_steps, (std::vector<Step>{{4, true, false, 50}}));
}

TEST_F(ScrollRequestsTest, AnElementQueuedTwiceScrollsOnce) {
  state::adjust_scroll(fx.core, key(), 0, pv::kAdjustOnly, 10);
  // Merges with the request still pending: the adjustments add up to 10 + 5 = 15, and the later
  // mode and target hold, so the move goes to 40 + 15 = 55.
  state::adjust_scroll(fx.core, key(), 40, pv::kAdjustAndAnimate, 5);
  // A second queue entry for the same key, put in by hand. By the time it is reached the first
  // entry has used up the pending scroll, so it must yield nothing.
  fx.core.scroll_requests.push_back(key());
  EXPECT_EQ(scrolls(), (Lines{"ScrollBy 10 0 15", "ScrollTo 10 0 55 animated 1"}));
}

TEST_F(ScrollRequestsTest, ANegativeAdjustmentLandsBetweenTheLastScrollAndTheNextContentSize) {
  struct Case {
    std::string name;
    std::vector<vu::ViewUpdate> queue;
    // Index in the queue from which the view's next content size is looked for. In the second case
    // the mark is 0, but the view's own scroll at index 1 moves the start behind it, so the
    // content size at 0 is passed over and the adjustment lands before the one at index 2.
    std::uint64_t mark;
    Lines expected;
  };
  const vu::ViewUpdate size{vu::SetContentSize{kView, 100, 600}};
  // A content size of another node, 99, which must not be taken for the view's.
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
    // The mark counts only with all three fields: the flag, the serial of the current frame and
    // the position.
    record().queued_mark = true;
    record().queued_serial = fx.core.frame_serial;
    record().queued_position = c.mark;
    state::adjust_scroll(fx.core, key(), 0, pv::kAdjustOnly, -30);
    // Called directly instead of through a watch step, so the queue built by hand is still in
    // place to be read afterwards.
    apply_scroll_requests(fx.core);
    Lines got;
    for (const vu::ViewUpdate& u : updates) got.push_back(line(u));
    EXPECT_EQ(got, c.expected) << c.name;
    updates.clear();
  }
  // A mark of an earlier frame does not apply: the adjustment goes last.
  fx.core.view_updates() = {size};
  // Only the serial is changed here; it no longer matches the frame, whatever the position says.
  record().queued_serial = fx.core.frame_serial + 1;
  state::adjust_scroll(fx.core, key(), 0, pv::kAdjustOnly, -30);
  apply_scroll_requests(fx.core);
  EXPECT_EQ(line(fx.core.view_updates().back()), "ScrollBy 10 0 -30");
  fx.core.view_updates().clear();
}


// The core's own offsets within one hand-over of the queue: a view moved
// again has its queued ScrollTo rewritten, unless a move of the view stands
// after it; a hand-over, a report from elsewhere or a new view makes the
// next offset go out on its own.
TEST_F(ScrollRequestsTest, TheCoreOffsetIsQueuedOncePerHandOver) {
  using Step = std::function<void(ScrollRequestsTest&)>;
  // The steps are stored in the case table and run later, so they capture their values by copy.
  const auto to = [](float y) { return Step([y](ScrollRequestsTest& t) { (void)set_scroll_offset(t.fx.core, t.key(), 0, y); }); };
  const auto queue = [](vu::ViewUpdate u) { return Step([u](ScrollRequestsTest& t) { t.fx.core.view_updates().push_back(u); }); };
  // Empties the queue as a hand-over to the UI does, while the record still remembers the offset
  // sent last.
  const Step hand_over = [](ScrollRequestsTest& t) { (void)t.fx.core.tree().take_view_updates(); };
  // Plays a UI report of 250, which differs from the 40 the core sent.
  const Step scrolled_away = [](ScrollRequestsTest& t) {
    t.record().position_valid = true;
    t.record().reported_y = 250;
  };
  // Forgets the offset sent last, so the next one has nothing to be compared with.
  const Step new_view = [](ScrollRequestsTest& t) { t.record().sent_offset_set = false; };
  struct Case {
    std::string name;
    std::vector<Step> steps;
    Lines expected;
  };
  const vu::ViewUpdate shift{vu::ScrollBy{kView, 0, 5}};
  const vu::ViewUpdate other_shift{vu::ScrollBy{99, 0, 5}};
  // The same command and code as a jump; only the last argument, the animated flag, tells them
  // apart.
  const vu::ViewUpdate animated{vu::Command{kView, vu::ViewCommand{kScrollToCode, vu::ViewCommand::ScrollTo{0, 9, 1}}}};
  const std::vector<Case> cases = {
      {"the same offset twice queues one", {to(40), to(40)}, {"ScrollTo 10 0 40 animated 0"}},
      {"two forward offsets leave the second", {to(40), to(90)}, {"ScrollTo 10 0 90 animated 0"}},
      {"going back rewrites too", {to(90), to(40)}, {"ScrollTo 10 0 40 animated 0"}},
      {"a shift of another view changes nothing", {to(40), queue(other_shift), to(10)},
       {"ScrollTo 10 0 10 animated 0", "ScrollBy 99 0 5"}},
      {"a shift of the view between keeps both in order", {to(90), queue(shift), to(40)},
       {"ScrollTo 10 0 90 animated 0", "ScrollBy 10 0 5", "ScrollTo 10 0 40 animated 0"}},
      {"so does a forward offset after a shift", {to(40), queue(shift), to(90)},
       {"ScrollTo 10 0 40 animated 0", "ScrollBy 10 0 5", "ScrollTo 10 0 90 animated 0"}},
      {"an animated scroll between is not rewritten", {to(40), queue(animated), to(60)},
       {"ScrollTo 10 0 40 animated 0", "ScrollTo 10 0 9 animated 1", "ScrollTo 10 0 60 animated 0"}},
      {"after a hand-over the next offset is queued anew", {to(40), hand_over, to(60)},
       {"ScrollTo 10 0 60 animated 0"}},
      {"after a hand-over the same offset is not sent again", {to(40), hand_over, to(40)}, {}},
      {"a report from elsewhere sends the same offset again", {to(40), hand_over, scrolled_away, to(40)},
       {"ScrollTo 10 0 40 animated 0"}},
      {"a new view is sent the same offset again", {to(40), hand_over, new_view, to(40)},
       {"ScrollTo 10 0 40 animated 0"}},
  };
  for (const Case& c : cases) {
    // Each case starts as a fresh view: no offset sent, no position reported and an empty queue.
    // Otherwise the 40 of one case could suppress the first 40 of the next.
    record().sent_offset_set = false;
    record().position_valid = false;
    (void)fx.core.tree().take_view_updates();
    for (const Step& step : c.steps) step(*this);
    Lines got;
    for (const vu::ViewUpdate& u : fx.core.view_updates()) got.push_back(line(u));
    EXPECT_EQ(got, c.expected) << c.name;
  }
  (void)fx.core.tree().take_view_updates();
}

// A jump the UI is not sent records no programmatic step, so the steps stay
// in line with the UI's count of ScrollTo commands that confirms them.
TEST_F(ScrollRequestsTest, AJumpNotSentRecordsNoStep) {
  using StepRecord = tree::ScrollViewRecord::ScrollStep;
  state::adjust_scroll(fx.core, key(), 100, pv::kMoveToTarget, 0);
  EXPECT_EQ(scrolls(), (Lines{"ScrollTo 10 0 100 animated 0"}));
  EXPECT_EQ(record().scroll_steps, (std::vector<StepRecord>{{1, true, false, 100}}));
  state::adjust_scroll(fx.core, key(), 100, pv::kMoveToTarget, 0);
  EXPECT_EQ(scrolls(), Lines{});
  // The sequence stands still too. Had it moved on to 2 without a command, the numbers would run
  // ahead of the commands the UI counts.
  EXPECT_EQ(record().scroll_sequence, 1u);
  // Once the user scrolled elsewhere, the same jump goes out again.
  record().position_valid = true;
  record().reported_y = 300;
  state::adjust_scroll(fx.core, key(), 100, pv::kMoveToTarget, 0);
  EXPECT_EQ(scrolls(), (Lines{"ScrollTo 10 0 100 animated 0"}));
  EXPECT_EQ(record().scroll_steps, (std::vector<StepRecord>{{2, true, false, 100}}));
  // An animated scroll in between makes the next jump to the same offset
  // go out even before the UI reports.
  record().reported_y = 100;
  state::adjust_scroll(fx.core, key(), 300, pv::kAdjustAndAnimate, 0);
  (void)scrolls();
  state::adjust_scroll(fx.core, key(), 100, pv::kMoveToTarget, 0);
  EXPECT_EQ(scrolls(), (Lines{"ScrollTo 10 0 100 animated 0"}));
}

// A horizontal scroll view (20) 100 wide over content 500 wide, in the
// given direction.
class HorizontalScrollTest : public ::testing::Test {
 public:
  static constexpr NodeId kRow = 20;
  // Call once per test, before `key()` or `record()` is used. The content stays 500 wide in a view
  // of 100, so offsets from 0 to 400 are in range.
  void make(const char* direction) {
    fx.create(kRow, messages::element_kind::kScroll);
    fx.apply({messages::SetNativeProp{kRow, commands::testing::pv(messages::PropKind::Horizontal, true)}});
    set_direction(direction);
    fx.create(21);
    fx.style(21, {{"width", StyleInput::num(500)}, {"flexShrink", StyleInput::num(0)}});
    fx.insert(kRow, 21);
    fx.insert(1, kRow);
    (void)fx.step();
  }
  // Repeats the size with the direction, so a later call changes nothing but the direction.
  void set_direction(const char* direction) {
    fx.style(kRow, {{"width", StyleInput::num(100)}, {"height", StyleInput::num(40)},
                    {"direction", StyleInput::str(direction)}});
  }
  std::uint32_t key() const { return fx.key(kRow); }
  tree::ScrollViewRecord& record() { return *fx.core.tree().element_mut(key()).scroll_view(); }
  Lines queued() {
    Lines out;
    for (const vu::ViewUpdate& u : fx.core.view_updates()) out.push_back(line(u));
    return out;
  }

  testing::CoreFixture fx;
};

// Right to left, each move of the core's offset is also queued as a step
// after its ScrollTo, and counted; an offset that goes back keeps apart
// from the step before it, so forward and back reach the UI in order.
TEST_F(HorizontalScrollTest, ARightToLeftViewIsToldEachStepOfItsOffset) {
  make("rtl");
  struct Case {
    std::string name;
    std::vector<float> offsets;
    Lines expected;
    std::uint32_t steps;
  };
  const std::vector<Case> cases = {
      {"a first offset has nothing to step from", {30}, {"ScrollTo 20 30 0 animated 0"}, 0},
      {"two forward offsets leave one ScrollTo and a step each", {30, 50, 80},
       {"ScrollTo 20 80 0 animated 0", "ScrollStep 20 20 0", "ScrollStep 20 30 0"}, 2},
      {"forward then back leaves two ScrollTo in order", {30, 50, 20},
       {"ScrollTo 20 50 0 animated 0", "ScrollStep 20 20 0", "ScrollTo 20 20 0 animated 0", "ScrollStep 20 -30 0"}, 2},
      {"the same offset again is no step", {30, 30}, {"ScrollTo 20 30 0 animated 0"}, 0},
  };
  for (const Case& c : cases) {
    // Without a sent offset the first one of a case has no difference to report. From there 30,
    // 50, 20 gives steps of 20 and -30, and the way back gets a ScrollTo of its own behind the
    // first step instead of rewriting the one before it.
    record().sent_offset_set = false;
    record().scroll_generation = 0;
    (void)fx.core.tree().take_view_updates();
    for (float x : c.offsets) (void)set_scroll_offset(fx.core, key(), x, 0);
    EXPECT_EQ(queued(), c.expected) << c.name;
    EXPECT_EQ(record().scroll_generation, c.steps) << c.name;
  }
  // A view made again counts its steps from 0.
  (void)fx.core.tree().take_view_updates();
  // The removal and the new insertion fall in separate frames, with a step after each.
  fx.remove(1, kRow);
  (void)fx.step();
  fx.insert(1, kRow);
  (void)fx.step();
  EXPECT_EQ(record().scroll_generation, 0u);
}

// The lists the view windows follow each step at once, without waiting
// for the UI's report of the new offset.
TEST_F(HorizontalScrollTest, AStepMarksTheListsTheViewWindows) {
  make("rtl");
  fx.create(22, messages::element_kind::kList);
  fx.insert(kRow, 22);
  // The test enters the list itself, as no frame runs between the insertion and the offsets.
  record().nested_lists.push_back(fx.key(22));
  // Returns a reference, so the same helper reads the flag and clears it.
  const auto list_dirty = [&]() -> bool& { return fx.core.dispatcher.lists().at(fx.key(22))->dirty; };
  (void)set_scroll_offset(fx.core, key(), 30, 0);
  // Clears whatever the first offset left, so the checks below see only the effect of the repeated
  // 30 and of the move to 60.
  list_dirty() = false;
  (void)set_scroll_offset(fx.core, key(), 30, 0);
  EXPECT_FALSE(list_dirty()) << "no move, no step";
  (void)set_scroll_offset(fx.core, key(), 60, 0);
  EXPECT_TRUE(list_dirty());
}

TEST_F(HorizontalScrollTest, ALeftToRightViewIsSentItsOffsetsOnly) {
  make("ltr");
  (void)fx.core.tree().take_view_updates();
  // The same offsets that leave two ScrollTo and two steps in a right-to-left view: here the way
  // back rewrites the queued command, and nothing is counted.
  for (float x : {30.0f, 50.0f, 20.0f}) (void)set_scroll_offset(fx.core, key(), x, 0);
  EXPECT_EQ(queued(), (Lines{"ScrollTo 20 20 0 animated 0"}));
  EXPECT_EQ(record().scroll_generation, 0u);
}

// A new direction moves the edge a horizontal scroll view's offset counts
// from: the view starts over there and is told whether it mirrors; only a
// view turning left to right is scrolled back by a command.
TEST_F(HorizontalScrollTest, ADirectionChangeStartsTheOffsetOverAtTheNewStartEdge) {
  make("ltr");
  // A frame without a change of direction does not send the settings again.
  EXPECT_EQ(fx.only(fx.step(), "SetScrollSettings"), Lines{});
  struct Case {
    const char* direction;
    Lines expected;
  };
  // The order matters: the view was made left to right, so each case turns it round from the state
  // the one before left.
  for (const Case& c :
       {Case{"rtl", {"SetScrollSettings 20 horizontal 1 indicator 1 bar 0 mirrored 1"}},
        Case{"ltr", {"SetScrollSettings 20 horizontal 1 indicator 1 bar 0 mirrored 0", "Command 14 20 to 0 0"}}}) {
    // Puts the view at 70, both as reported and as sent, and lets a step hand that command over,
    // so a command seen after the direction change comes from the change itself.
    record().position_valid = true;
    record().reported_x = 70;
    (void)set_scroll_offset(fx.core, key(), 70, 0);
    (void)fx.step();
    set_direction(c.direction);
    Lines got;
    for (const std::string& l : fx.step()) {
      if (l.starts_with("Command") || l.starts_with("SetScrollSettings")) got.push_back(l);
    }
    EXPECT_EQ(got, c.expected) << c.direction;
    EXPECT_EQ(record().reported_x, 0) << c.direction;
    EXPECT_FALSE(record().sent_offset_set) << "the next offset goes out again: " << c.direction;
  }
}

TEST_F(ScrollRequestsTest, AnOffsetForAVacantKeyStopsTheThread) {
  // The death check runs the call in a child process, so the fixture's core lives on.
  EXPECT_DEATH((void)set_scroll_offset(fx.core, 0xFFFFFFF0u, 0, 1), "invalid key");
}

}  // namespace
}  // namespace qel_core::frame::scroll
