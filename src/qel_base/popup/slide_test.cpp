/*
 * Drives a slide panel with a task executor and a clock that moves only by hand, and checks which
 * animation requests the panel issues and where its flags end up. The fixture collects the
 * requests, renders them as short strings, and keeps each started animation's reply, so a test
 * decides when an animation ends, or leaves it unanswered. Panel work goes through a helper that
 * enters the kept owner and then drains the executor, so the assertions see a settled state.
 * Replies become available only once the requests were taken, so a test calls take() before
 * end_animation().
 */
#include "qel_base/popup/slide.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "qel_base/testing/manual_clock.h"
#include "qel_base/testing/owners.h"
#include "qel_core/ambient/ambient.h"
#include "qel_core/executor/animated.h"
#include "qel_core/executor/task.h"
#include "qel_core/reactive/reactive_typed.h"
#include "qel_core/records/time.h"

namespace qel_base::popup {
namespace {

namespace ex = qel_core::executor;
namespace rec = qel_core::records;
using Kind = ex::TaskRecord::Kind;

// A runtime whose executor keeps the animation requests it is asked for,
// with a manual clock; the panel is made under an owner the test keeps.
class SlideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    r::set_current_runtime(&rt_);
    rt_.executor = executor_;
    time_.install();
    // The runner only stores each request and answers nothing, so an animation stays unfinished
    // until a test completes its reply.
    executor_->set_request_runner([this](ex::TaskRecord record) { records_.push_back(std::move(record)); });
    ASSERT_TRUE(qel_core::ambient::set_environment(rt_, qel_core::ambient::AmbientEnvironment{}));
    owner_ = testing::kept_owner();
    testing::under(owner_, [&] { panel_ = new_slide_panel(); });
    settle();
    // Requests made while the panel was built are dropped, so the first take() holds only what the
    // test itself caused.
    records_.clear();
  }
  // Stored records and replies go before the fixture gives up its executor. The current runtime is
  // cleared last, since rt_ is a member and the pointer would otherwise outlive it.
  void TearDown() override {
    records_.clear();
    replies_.clear();
    rt_.executor.reset();
    time_.restore();
    r::set_current_runtime(nullptr);
  }
  void reduce_motion() {
    qel_core::ambient::AmbientEnvironment environment;
    environment.reduce_motion = true;
    ASSERT_TRUE(qel_core::ambient::set_environment(rt_, environment));
  }
  // Tasks can queue records, and running those records can make further tasks ready, hence the
  // second run_ready().
  void settle() {
    executor_->run_ready();
    executor_->run_queued_records();
    executor_->run_ready();
  }
  void advance_ms(uint64_t ms) {
    time_.advance_ms(ms);
    settle();
  }
  template <class F>
  void run(F f) {
    testing::under(owner_, f);
    settle();
  }
  // Dereferences the lookup unchecked, so `value` must be the handle of a live animated value.
  uint32_t id_of(r::ReactiveHandle value) { return (*ex::try_read_animated(value))->id; }
  std::string name_of(uint32_t id) {
    if (id == id_of(panel_.presence)) return "presence";
    if (id == id_of(panel_.offset)) return "offset";
    if (id == id_of(panel_.offscreen_dx)) return "dx";
    if (id == id_of(panel_.offscreen_dy)) return "dy";
    return "?";
  }
  // The animation requests since the last call, as "set NAME V" and
  // "animate NAME to V over MS curve C"; the animations' replies are kept.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    for (ex::TaskRecord& record : records_) {
      // An AnimationRequest of another kind than kSet leaves no string, and neither does a record
      // with any other payload.
      if (const auto* set = std::get_if<ex::AnimationRequest>(&record.payload)) {
        if (set->kind == ex::AnimationRequest::kSet) out.push_back(fmt::format("set {} {}", name_of(set->id), set->value));
      } else if (auto* start = std::get_if<ex::AnimationStart>(&record.payload)) {
        // The first two parameters are the duration in milliseconds and the curve, which gives for
        // example "animate offset to 360 over 280 curve 2".
        out.push_back(fmt::format("animate {} to {} over {} curve {}", name_of(start->value_id), start->spec.target.at(0),
                                  start->spec.parameters.at(0), start->spec.parameters.at(1)));
        replies_.push_back({name_of(start->value_id), start->reply});
      }
    }
    records_.clear();
    return out;
  }
  void end_animation(std::string_view name) {
    for (auto& [which, reply] : replies_)
      if (which == name && reply) ex::complete_reply<uint8_t>(std::exchange(reply, {}), 1);
    settle();
  }
  bool flag(r::ReactiveHandle signal) { return *r::get<bool>(signal, "a signal", false); }

  std::shared_ptr<ex::TaskExecutor> executor_ = std::make_shared<ex::TaskExecutor>();
  r::ReactiveRuntime rt_;
  testing::ManualTime time_;
  std::vector<ex::TaskRecord> records_;
  std::vector<std::pair<std::string, ex::ReplyRef<uint8_t>>> replies_;
  r::OptionalHandle owner_;
  SlidePanel panel_;
};

// The rows share one panel, so each expectation depends on the row before it. Going from right (dx
// 320, dy 0) to bottom at height 600 sets both axes; widening to 500 then sets nothing, because
// the bottom side uses only the height. Side 9 matches no named side and is placed like the top,
// at minus the height.
TEST_F(SlideTest, OffscreenTranslationPerSideSetsOnlyWhatChanged) {
  struct Case {
    uint8_t side;
    float w, h;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {kSideLeft, 320, 600, {"set dx -320"}},
      {kSideLeft, 320, 600, {}},
      {kSideRight, 320, 600, {"set dx 320"}},
      {kSideBottom, 320, 600, {"set dx 0", "set dy 600"}},
      {kSideBottom, 500, 600, {}},
      {kSideTop, 500, 600, {"set dy -600"}},
      {9, 500, 700, {"set dy -700"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("side {} {}x{}", c.side, c.w, c.h));
    panel_.cells->side = c.side;
    run([&] { set_panel_offscreen(panel_, c.w, c.h); });
    EXPECT_EQ(take(), c.want);
  }
}

TEST_F(SlideTest, SlideInAnimatesToTheRestAndIsShownWhenPresenceEnds) {
  // A rest offset other than zero shows that the panel stops at this value and not at a fixed
  // origin.
  panel_.cells->rest_offset = 360;
  run([&] { slide_in(panel_); });
  EXPECT_EQ(take(), (std::vector<std::string>{"animate offset to 360 over 280 curve 2",
                                              "animate presence to 1 over 280 curve 2"}));
  EXPECT_FALSE(flag(panel_.shown));
  end_animation("offset");
  EXPECT_FALSE(flag(panel_.shown)) << "the offset's end is not awaited";
  end_animation("presence");
  EXPECT_TRUE(flag(panel_.shown));
  EXPECT_FALSE(flag(panel_.sliding));
}

// The replies are never completed here, so only the clock can finish the slide-in: at 1999 ms it
// still waits, and one more millisecond reaches the limit.
TEST_F(SlideTest, ACompletionThatNeverComesIsGivenUpAfterTwoSeconds) {
  run([&] { slide_in(panel_); });
  advance_ms(1999);
  EXPECT_FALSE(flag(panel_.shown));
  advance_ms(1);
  EXPECT_TRUE(flag(panel_.shown));
}

TEST_F(SlideTest, ReducedMotionPlacesThePanelAtOnce) {
  reduce_motion();
  panel_.cells->rest_offset = 40;
  run([&] {
    // Sliding is raised first, so that finding it false afterwards proves that slide_in() cleared
    // it.
    r::write_typed<bool>(panel_.sliding, true);
    slide_in(panel_);
  });
  EXPECT_EQ(take(), (std::vector<std::string>{"set offset 40", "set presence 1"}));
  EXPECT_TRUE(flag(panel_.shown));
  EXPECT_FALSE(flag(panel_.sliding));
  advance_ms(2000);
  EXPECT_TRUE(take().empty()) << "no task was left waiting";
}

TEST_F(SlideTest, ASlideOutStartedDuringASlideInWins) {
  run([&] {
    r::write_typed<bool>(panel_.mounted, true);
    slide_in(panel_);
  });
  (void)take();
  // A slide-out begins before the slide-in ended.
  run([&] {
    // The generation is bumped before the slide-out's tasks start, so the tasks of the slide-in
    // hold an older number and can tell that they were replaced.
    const uint64_t g = bump_generation(panel_);
    panel_.cells->closing = true;
    r::write_typed<bool>(panel_.sliding, true);
    start_slide_out_tasks(panel_, g, animate_timing(panel_.presence, 0, kSlideOutMillis, kCurveEaseIn));
  });
  EXPECT_EQ(take(), (std::vector<std::string>{"animate presence to 0 over 200 curve 1"}));
  // The replies of both presence animations were kept under this name, so this ends the slide-in's
  // and the slide-out's together.
  end_animation("presence");
  EXPECT_FALSE(flag(panel_.shown)) << "the older slide-in's end does nothing";
  EXPECT_FALSE(flag(panel_.mounted));
  EXPECT_FALSE(flag(panel_.sliding));
  EXPECT_FALSE(panel_.cells->closing);
}

// Calls the finishing functions directly, without animations, so that each guard is tested on its
// own.
TEST_F(SlideTest, FinishingCallsCheckTheGenerationAndTheDirection) {
  run([&] { r::write_typed<bool>(panel_.mounted, true); });
  const uint64_t g = bump_generation(panel_);
  // A slide-in does not mark the panel shown while a slide-out runs.
  panel_.cells->closing = true;
  run([&] { finish_slide_in(panel_, g); });
  EXPECT_FALSE(flag(panel_.shown));
  // A stale slide-out does not unmount.
  run([&] { finish_slide_out(panel_, g - 1); });
  EXPECT_TRUE(flag(panel_.mounted));
  run([&] { finish_slide_out(panel_, g); });
  EXPECT_FALSE(flag(panel_.mounted));
  // Once taken, the closing flag makes a second call do nothing.
  run([&] { r::write_typed<bool>(panel_.mounted, true); });
  // The generation is still the current one, so only the closing flag, used up by the previous
  // call, can stop this second unmount.
  run([&] { finish_slide_out(panel_, g); });
  EXPECT_TRUE(flag(panel_.mounted));
}

}  // namespace
}  // namespace qel_base::popup
