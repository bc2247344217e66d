/*
 * Checks animated image playback against a manual clock, so no test waits for real time. Some
 * tests advance the clock and call step_animation themselves, which isolates the frame arithmetic
 * from message delivery. Others advance through pass, which also pumps the thread's messages so
 * that timer and resume closures run. In those a draw has to come between two passes, because a
 * timer that finds its frame undrawn pauses instead of moving on. The last test sends a generated
 * GIF through decoding, a hand-built image slot and the render walk, and reads pixels back.
 */
#include "qel_platform_windows/image/playback.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "os/clock/source.h"
#include "os/codec/testing/gif_writer.h"
#include "os/window/testing.h"
#include "qel_platform_windows/image/decode.h"
#include "qel_platform_windows/image/view_loads.h"
#include "qel_platform_windows/render/draw_view.h"
#include "qel_platform_windows/testing/draw_target.h"
#include "qel_platform_windows/timer/thread_timer.h"
#include "qel_platform_windows/window/ui_thread.h"

namespace qel_platform_windows::image {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<ImageAnimation> animation_of(std::vector<uint32_t> delays, uint32_t play_count) {
  auto a = std::make_shared<ImageAnimation>();
  std::vector<std::shared_ptr<ImageFrame>> frames;
  // The loop reads delays.size(), so it has to run before delays is moved into the animation
  // below.
  for (size_t i = 0; i < delays.size(); ++i) frames.push_back(new_frame(std::vector<uint8_t>(4, 255), 1, 1));
  a->delays = std::move(delays);
  a->frames = std::move(frames);
  a->play_count = play_count;
  return a;
}

// Playback on a manual clock whose timers the test delivers by pumping the
// thread's messages.
class PlaybackTest : public ::testing::Test {
 protected:
  PlaybackTest() {
    window::init_ui_thread();
    os::clock::install(clock_);
  }
  ~PlaybackTest() override {
    // Ends the playbacks, and with them their armed timers, while the manual clock is still
    // installed.
    playbacks_.clear();
    os::clock::install(nullptr);
  }
  // The reference stays valid when later calls grow playbacks_, since the vector holds pointers.
  // Tests that leave v null step by hand and never pump, so no timer closure runs with a null
  // view.
  Playback& make(std::vector<uint32_t> delays, uint32_t play_count, view::View* v = nullptr) {
    playbacks_.push_back(std::make_shared<Playback>(animation_of(std::move(delays), play_count), v));
    return *playbacks_.back();
  }
  // Moves the clock on and runs what falls due.
  void pass(std::chrono::microseconds d) {
    // The whole jump happens before any message runs: a timer re-armed during the pump counts from
    // the new time, so one call does not play through several frames.
    clock_->advance(d);
    os::window::testing::pump_until_idle();
  }
  uint64_t now() { return animation_clock_us(); }

  // An hour ahead of the real clock, so that animation_clock_us does not stick at 0 if the process
  // took its first reading from the real one.
  std::shared_ptr<os::clock::ManualClock> clock_ =
      std::make_shared<os::clock::ManualClock>(os::clock::real_source().now() + 1h);
  std::vector<std::shared_ptr<Playback>> playbacks_;
};

TEST_F(PlaybackTest, StepsFollowTheDelaysSkipLateFramesAndRestartAfterALongStall) {
  struct Case {
    const char* name;
    std::vector<uint32_t> delays;
    std::chrono::microseconds late;  // past the first deadline
    uint64_t frame;                  // shown after the step
    uint64_t deadline_from_now;      // µs
  } cases[] = {
      {"on time: the next frame for its own delay", {100, 50, 100}, 0us, 1, 50'000},
      {"0.5 s late: every frame whose time has passed is skipped", std::vector<uint32_t>(10, 100), 500ms, 6, 100'000},
      {"1.5 s late: one frame on, timed from now", std::vector<uint32_t>(10, 100), 1500ms, 1, 100'000},
      {"a delay of 0 ms plays as 1 ms", {0, 0, 0}, 0us, 1, 1'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Playback& p = make(c.delays, 0);
    EXPECT_FALSE(step_animation(p)) << "the first step only sets the deadline";
    EXPECT_TRUE(p.timer_running);
    EXPECT_EQ(p.deadline - now(), uint64_t{std::max<uint32_t>(c.delays[0], 1)} * 1000);
    // For the 0.5 s case the clock lands at 600 ms. Frames 1 to 5 end at 200 to 600 ms, and an end
    // exactly at now counts as passed, so frame 6 shows until 700 ms. At 1.5 s late the lateness
    // exceeds kRestartLateness, so only one frame is taken.
    clock_->advance(std::chrono::microseconds(p.deadline - now()) + c.late);
    EXPECT_TRUE(step_animation(p));
    EXPECT_EQ(p.frame, c.frame);
    EXPECT_EQ(p.deadline - now(), c.deadline_from_now);
  }
}

TEST_F(PlaybackTest, PlayCountsEndOnTheLastFrameAndOneFrameNeverArms) {
  // Two passes of three frames: five steps reach the last frame, the sixth
  // ends the play.
  Playback& twice = make({10, 10, 10}, 2);
  (void)step_animation(twice);
  for (int i = 0; i < 5; ++i) {
    clock_->advance(10ms);
    ASSERT_TRUE(step_animation(twice)) << i;
  }
  // The frame index restarts with each pass: the five steps showed 1, 2, 0, 1, 2.
  EXPECT_EQ(twice.frame, 2u);
  clock_->advance(10ms);
  EXPECT_FALSE(step_animation(twice));
  EXPECT_EQ(twice.frame, 2u) << "the last frame stays";
  EXPECT_EQ(twice.loops_done, 2u);
  EXPECT_FALSE(twice.loops_remain());
  clock_->advance(10ms);
  EXPECT_FALSE(step_animation(twice)) << "finished for good";

  Playback& endless = make({10, 10}, 0);
  (void)step_animation(endless);
  // Fifty steps over two frames make 25 passes; a play count of 0 sets no limit.
  for (int i = 0; i < 50; ++i) {
    clock_->advance(10ms);
    ASSERT_TRUE(step_animation(endless)) << i;
  }
  EXPECT_TRUE(endless.loops_remain());

  // The play count is endless here too, so it is the single frame that leaves no loops to run.
  Playback& still = make({10}, 0);
  EXPECT_FALSE(step_animation(still));
  EXPECT_FALSE(still.timer_running);
  EXPECT_FALSE(still.loops_remain()) << "so a draw posts no resume";
}

// The timer moves on only from a frame that was drawn; an undrawn frame
// pauses the playback until the next draw posts one resume, after which
// the frame gets its full delay again.
TEST_F(PlaybackTest, TimersAdvanceDrawnFramesAndPauseOnUndrawnOnes) {
  view::ViewRef v = view::new_view(2, view::ViewKind::Image);
  Playback& p = make({100, 100, 100}, 0, v.get());
  const auto first = new_frame(std::vector<uint8_t>(4, 0), 1, 1);
  (void)step_animation(p);
  (void)frame_to_draw(p, first);
  EXPECT_TRUE(p.frame_drawn);
  pass(100ms);
  EXPECT_EQ(p.frame, 1u) << "drawn, so the timer moved on";
  EXPECT_FALSE(p.frame_drawn);
  EXPECT_TRUE(p.timer_running);
  pass(100ms);
  EXPECT_EQ(p.frame, 1u) << "frame 1 was never drawn: paused on it";
  EXPECT_FALSE(p.timer_running);
  // No timer is armed while paused, so even a long wait changes nothing.
  pass(1s);
  EXPECT_EQ(p.frame, 1u);
  (void)frame_to_draw(p, first);
  (void)frame_to_draw(p, first);
  EXPECT_TRUE(p.resume_posted) << "one resume for two draws";
  os::window::testing::pump_until_idle();
  EXPECT_FALSE(p.resume_posted);
  EXPECT_TRUE(p.timer_running);
  EXPECT_EQ(p.deadline - now(), 100'000u) << "the frame's full delay from the resume";
  // The draws made before the resume still count, so this timer finds frame 1 drawn and moves on.
  pass(100ms);
  EXPECT_EQ(p.frame, 2u);
}

TEST_F(PlaybackTest, ATimerOfAGonePlaybackDoesNothing) {
  view::ViewRef v = view::new_view(2, view::ViewKind::Image);
  // Compared as a difference, so timers pending from elsewhere do not matter.
  const size_t before = timer::pending_for_testing();
  {
    // Kept out of playbacks_, so the end of this block drops the last reference.
    auto p = std::make_shared<Playback>(animation_of({100, 100}, 0), v.get());
    (void)step_animation(*p);
    EXPECT_EQ(timer::pending_for_testing(), before + 1);
  }
  EXPECT_EQ(timer::pending_for_testing(), before) << "its end cancelled the timer";
  // Goes past the old 100 ms deadline, giving a leftover timer closure the chance to run.
  pass(200ms);
}

// An animated GIF in an image view plays through the render walk: each
// frame's colour reaches the target when its time has come.
TEST_F(PlaybackTest, AnAnimatedGifPlaysInItsView) {
  using os::codec::testing::GifFrame;
  // Red, green, blue: 4 x 4 frames of 10 cs, 20 cs and 10 cs.
  std::vector<GifFrame> frames;
  const int delays[3] = {10, 20, 10};
  // Each frame is filled with a single palette index, so one pixel identifies it.
  for (int i = 0; i < 3; ++i) {
    frames.push_back({0, 0, 4, 4, std::vector<GifByteType>(16, static_cast<GifByteType>(i)), DISPOSE_DO_NOT, delays[i]});
  }
  const std::vector<uint8_t> gif = os::codec::testing::gif_of(4, 4, frames);
  auto decoded = decode_image({.bytes = gif});
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  ASSERT_TRUE(decoded->animation);

  testing::DrawTarget target{20, 20};
  view::ViewRef root = view::new_view(1, view::ViewKind::Plain);
  root->frame = {0, 0, 20, 20};
  view::ViewRef v = view::new_view(2, view::ViewKind::Image);
  v->frame = {0, 0, 20, 20};
  v->image = std::make_unique<view::ImageState>();
  v->image->display.fit = 2;
  view::insert_child(*root, *v, nullptr);
  auto slot = std::make_shared<SlotImage>(SlotImage{CacheHit{decoded->first_frame, decoded->natural_size, {}}});
  slot->hit.animation = decoded->animation;
  // This first step arms the timer for the end of the red frame; drawing alone would only post a
  // resume.
  slot->playback = std::make_shared<Playback>(decoded->animation, v.get());
  (void)step_animation(*slot->playback);
  v->image->first.decoded = slot;
  // Each call also marks the shown frame as drawn, which lets the next timer advance it.
  const auto draw = [&] {
    (void)target.record([&](render::RenderPass& pass) { render::draw_view(pass, *root, {}, {}, true); });
    return target.pixel(10, 10);
  };
  EXPECT_EQ(draw(), 0xFFFF0000u);
  pass(100ms);
  EXPECT_EQ(draw(), 0xFF00FF00u);
  // Green began at 100 ms and is due to end at 300 ms, so at 200 ms no timer fires.
  pass(100ms);
  EXPECT_EQ(draw(), 0xFF00FF00u) << "the second frame lasts 200 ms";
  pass(100ms);
  EXPECT_EQ(draw(), 0xFF0000FFu);
  pass(100ms);
  EXPECT_EQ(draw(), 0xFFFF0000u) << "round again";
}

}  // namespace
}  // namespace qel_platform_windows::image
