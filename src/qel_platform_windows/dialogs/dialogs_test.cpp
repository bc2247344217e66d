/*
 * Drives dialogs on a hidden window without waiting for real time: a test opens a dialog, sets a
 * manual clock to a chosen millisecond and runs one frame tick by hand. It then reads the dialog's
 * opacity, the surface's frame callbacks and the root view's hosted content. A fade counts from
 * its first tick and not from the call that began it, so the tests tick once to start a fade and
 * measure from there. The answer to the script travels through a posted closure, so the last test
 * also has to pump the window messages.
 */
#include "qel_platform_windows/dialogs/dialogs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "os/clock/source.h"
#include "os/window/testing.h"
#include "qel_platform_windows/surface/tick.h"
#include "qel_platform_windows/testing/engine_end.h"
#include "qel_platform_windows/testing/ui_fixture.h"

namespace qel_platform_windows::dialogs {
namespace {

namespace w = os::window;
using qel_core::records::EventKind;
using qel_core::records::FieldList;

class Card final : public view::Host {};

// Frame ticks at chosen times on a manual clock.
class DialogFadeTest : public testing::UiFixture {
 protected:
  // The manual clock is installed before the surface is made, and the origin is then set to the
  // clock's time, so tick_at(0) is zero elapsed time whatever the real clock read.
  void SetUp() override {
    UiFixture::SetUp();
    clock_ = std::make_shared<os::clock::ManualClock>(os::clock::source().now());
    os::clock::install(clock_);
    // A hidden window: the test steps the frames itself, with no ticker
    // thread waiting on the manual clock.
    surface_ = surface_with_window();
    surface_->root_view->frame = {0, 0, 800, 600};
    surface_->origin = clock_->now();
  }
  // The surface goes first, while the manual clock and the fixture it was made under are still in
  // place.
  void TearDown() override {
    surface_.reset();
    os::clock::install(nullptr);
    UiFixture::TearDown();
  }
  void tick_at(int ms) {
    clock_->set(surface_->origin + std::chrono::milliseconds(ms));
    surface::on_frame_tick(*surface_, false);
  }
  // A dialog that has left the list reads as -1, so a check that expects a fade to be under way
  // needs a lower bound of 0 as well as an upper one.
  float opacity(std::uint64_t key) const {
    const Dialog* d = find(key);
    return d != nullptr ? d->opacity : -1.0f;
  }

  std::shared_ptr<os::clock::ManualClock> clock_;
  surface::SurfaceRef surface_;
};

TEST_F(DialogFadeTest, ADialogFadesInOnItsWindowsRootAndAFadeOutRemovesIt) {
  const qel_util::Rc<view::Host> card(new Card);
  const std::uint64_t key = open(*surface_, 1, 7, card);
  ASSERT_EQ(surface_->root_view->side->hosted.size(), 1u);
  EXPECT_EQ(surface_->root_view->side->hosted[0].rect, (view::RectF{0, 0, 800, 600})) << "covers the window";
  EXPECT_EQ(opacity(key), 0.0f);
  tick_at(0);  // the fade's start
  tick_at(84);
  const float half = opacity(key);
  EXPECT_GT(half, 0.5f) << "eased out: more than half way at half the time";
  EXPECT_LT(half, 1.0f);
  tick_at(167);
  EXPECT_FLOAT_EQ(opacity(key), 1.0f);
  EXPECT_TRUE(surface_->frame_callbacks.borrow()->empty()) << "the fade-in ended";
  ASSERT_NE(find(key), nullptr) << "a fade-in leaves the dialog";

  close_with_fade(*surface_, key);
  // The fade-out takes its start here, at 200 ms, although it was begun at 167. So 260 is 60 ms
  // into its 120, and 320 is its end.
  tick_at(200);
  tick_at(260);
  EXPECT_LT(opacity(key), 1.0f);
  EXPECT_GT(opacity(key), 0.0f);
  tick_at(320);
  EXPECT_EQ(find(key), nullptr);
  EXPECT_TRUE(surface_->root_view->side->hosted.empty()) << "no longer drawn";
  EXPECT_TRUE(surface_->frame_callbacks.borrow()->empty());
}

// The dialog is answered while it still fades in: the fade-in stops and
// the fade-out goes down from where the dialog stood.
// The root as real runs leave it has no frame: the content still covers
// the window's client area.
TEST_F(DialogFadeTest, ADialogOnAFramelessRootCoversTheWindowsClientArea) {
  leave_root_frameless(*surface_);
  const qel_core::ambient::Size client = surface_->environment.window_size;
  ASSERT_GT(client.width, 0);
  ASSERT_GT(client.height, 0);
  (void)open(*surface_, 1, 7, qel_util::Rc<view::Host>(new Card));
  ASSERT_EQ(surface_->root_view->side->hosted.size(), 1u);
  EXPECT_EQ(surface_->root_view->side->hosted[0].rect, (view::RectF{0, 0, client.width, client.height}));
}

TEST_F(DialogFadeTest, TwoFadesOnOneDialogStopTheFadeIn) {
  const std::uint64_t key = open(*surface_, 1, 7);
  tick_at(0);
  tick_at(40);
  const float reached = opacity(key);
  ASSERT_GT(reached, 0.0f);
  close_with_fade(*surface_, key);
  // Closing does not take the fade-in's callback away; that fade finds the dialog closing on its
  // next tick and drops out then, so both are registered until the tick at 41.
  EXPECT_EQ(surface_->frame_callbacks.borrow()->size(), 2u);
  tick_at(41);
  EXPECT_EQ(surface_->frame_callbacks.borrow()->size(), 1u) << "only the fade-out runs on";
  float last = opacity(key);
  // Equality is allowed because the tick at 41 is the fade-out's first: no time has passed in it
  // yet.
  EXPECT_LE(last, reached);
  for (int ms = 60; ms <= 140; ms += 20) {
    tick_at(ms);
    if (find(key) == nullptr) break;
    EXPECT_LT(opacity(key), last) << "never rises again at " << ms << " ms";
    last = opacity(key);
  }
  // The fade-out started at 41, so its 120 ms are over at 161.
  tick_at(161);
  EXPECT_EQ(find(key), nullptr);
  EXPECT_TRUE(open_dialogs().empty());
}

TEST_F(DialogFadeTest, WithReducedMotionADialogShowsAtOnceAndGoesAtOnce) {
  surface_->environment.reduce_motion = true;
  const std::uint64_t key = open(*surface_, 1, 3);
  EXPECT_EQ(opacity(key), 1.0f);
  EXPECT_TRUE(surface_->frame_callbacks.borrow()->empty());
  close_with_fade(*surface_, key);
  EXPECT_EQ(find(key), nullptr);
}

TEST_F(DialogFadeTest, AFadeOfADialogThatIsGoneStops) {
  const std::uint64_t key = open(*surface_, 1, 3);
  // Built by hand rather than through start_fade, so that the step can be called after its dialog
  // is gone.
  Fade fade{.key = key, .duration = kCloseSeconds, .from = 1, .to = 0, .remove_when_done = true};
  remove(*surface_, key);
  EXPECT_FALSE(fade_step(fade, *surface_, 0.0));
  Fade instant{.key = open(*surface_, 1, 4), .duration = 0, .from = 1, .to = 0, .remove_when_done = true};
  EXPECT_FALSE(fade_step(instant, *surface_, 0.0)) << "no duration ends at once";
  EXPECT_TRUE(open_dialogs().empty());
}

// The answer goes out from the dispatcher window, once, however often the
// dialog is finished.
TEST_F(DialogFadeTest, AnAnsweredDialogTellsTheScriptOnceAndFadesOut) {
  testing::EngineEnd engine(*surface_);
  const std::uint64_t key = open(*surface_, 1, 42);
  finish(*surface_, key, 1);
  finish(*surface_, key, 0);
  // The dialog is marked closing by finish itself, before the closure runs; this is what makes the
  // second finish, with index 0, have no effect.
  EXPECT_TRUE(find(key)->closing);
  EXPECT_TRUE(engine.element_events().empty()) << "not before the closure runs";
  w::testing::pump_until_idle();
  const auto events = engine.element_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, 1u);
  EXPECT_EQ(events[0].kind, EventKind::Dialog);
  const auto& fields = std::get<FieldList>(events[0].payload);
  EXPECT_EQ(*fields.find<double>("id"), 42);
  EXPECT_EQ(*fields.find<double>("index"), 1);
  tick_at(0);
  tick_at(200);
  EXPECT_EQ(find(key), nullptr) << "the fade-out removed it";

  // A dismissal without a choice answers -1.
  const std::uint64_t other = open(*surface_, 1, 43);
  finish(*surface_, other, -1);
  w::testing::pump_until_idle();
  const auto dismissed = engine.element_events();
  // One event again and not two: reading the events above took the first answer out.
  ASSERT_EQ(dismissed.size(), 1u);
  EXPECT_EQ(*std::get<FieldList>(dismissed[0].payload).find<double>("index"), -1);
}

}  // namespace
}  // namespace qel_platform_windows::dialogs
