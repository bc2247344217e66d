/*
 * Injects pen and touch frames into a shown window under a hand-driven clock, then checks the
 * pointer sample store and the events that reach the engine. Injected frames are handled only when
 * the messages are pumped, so each test pumps before it reads a result. Updates injected without a
 * pump between them can arrive as one message with a history, which the first test relies on.
 * Frames sent with `in.pen` carry the system id 2, so their samples are found under event_id(2).
 */
#include "qel_platform_windows/input/pen_touch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "os/clock/source.h"
#include "os/window/monitors.h"
#include "os/window/pointer.h"
#include "os/window/testing.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/mount/handlers.h"
#include "qel_platform_windows/testing/shown_window_fixture.h"

namespace qel_platform_windows::input {
namespace {

namespace w = os::window;
using namespace std::chrono_literals;

// Pen and touch frames from the injector reach the main window's
// procedure, which hands them to the pointer messages code.
class PenTouchTest : public testing::ShownWindowFixture {
 protected:
  // The clock comes first: the surface's start instant is taken from it.
  void SetUp() override {
    // The clock starts at the real time and then moves only by advance(), which makes the sample
    // times exact.
    clock = std::make_shared<os::clock::ManualClock>(std::chrono::steady_clock::now());
    os::clock::install(clock);
    ShownWindowFixture::SetUp();
  }
  // The fixture goes down first, so its teardown still runs under the manual clock.
  void TearDown() override {
    ShownWindowFixture::TearDown();
    os::clock::install(nullptr);
  }
  // Applies the same offset as the handler: system id 2 is stored under 4.
  static std::uint32_t event_id(std::uint32_t system_id) { return system_id + kPointerIdOffset; }

  std::shared_ptr<os::clock::ManualClock> clock;
  w::testing::Injector in;
};

// Five updates wait in the queue and are handled as one message: the newest supplies the pointer's
// own data and the other four become its coalesced samples.
TEST_F(PenTouchTest, AFiveFrameHistoryGivesFourSamplesOldestFirstEachAtItsOwnTime) {
  in.pen(w::WM_POINTERDOWN, at(10, 10), 100);
  // Handles the down by itself, so that its pressure of 100 is not among the samples checked
  // below.
  w::testing::pump_until_idle();
  for (int i = 1; i <= 5; ++i) {
    // Moves the clock before each frame, which gives the 0.008 s between neighbouring samples.
    clock->advance(8ms);
    in.pen(w::WM_POINTERUPDATE, at(10 + i * 10, 10), 100 + i * 100, i, -i);
  }
  w::testing::pump_until_idle();
  const std::optional<PointerSamples> extras = stored_pointer_samples(event_id(2));
  ASSERT_TRUE(extras);
  EXPECT_TRUE(extras->pen);
  // The current frame (the fifth) is the pointer's own data.
  EXPECT_TRUE(extras->pressure_present);
  // The fifth frame was injected with a pressure of 100 + 5 * 100 = 600.
  EXPECT_FLOAT_EQ(extras->pressure, 600.0f / 1024.0f);
  EXPECT_FLOAT_EQ(extras->tilt_x, 5);
  EXPECT_FLOAT_EQ(extras->tilt_y, -5);
  ASSERT_EQ(extras->coalesced.size(), 4u);
  // Samples are in scaled units: at 144 dpi the scale is 1.5, and a client x of 30 is stored as
  // 20.
  const float scale = static_cast<float>(w::get_dpi_for_window(main)) / 96.0f;
  for (std::size_t i = 0; i < 4; ++i) {
    const PointerSample& s = extras->coalesced[i];
    const int frame = static_cast<int>(i) + 1;  // frames 1 to 4, oldest first
    EXPECT_FLOAT_EQ(s.x, static_cast<float>(10 + frame * 10) / scale) << i;
    EXPECT_FLOAT_EQ(s.pressure, static_cast<float>(100 + frame * 100) / 1024.0f) << i;
    EXPECT_FLOAT_EQ(s.tilt_x, static_cast<float>(frame)) << i;
    // Only differences are compared, as the absolute times depend on the surface's origin; the
    // first sample has no predecessor.
    if (i > 0) {
      EXPECT_NEAR(s.time - extras->coalesced[i - 1].time, 0.008, 1e-6) << i;
    }
  }
  // Lifts the pen so that its entry does not stay in the thread's store.
  in.pen(w::WM_POINTERUP, at(60, 10), 0);
  w::testing::pump_until_idle();
}

// Pressure: a pen reports it only with its mask bit, a report above 1024
// counts as 1, a touch contact with pressure gives its share of 1024.
TEST_F(PenTouchTest, PressureTakesTheMaskAndIsClampedToOne) {
  // One down frame and the samples it should leave. The mask goes to the pen or the touch field
  // according to the type.
  struct Case {
    const char* what;
    std::uint32_t type;
    std::uint32_t mask;
    std::uint32_t pressure;
    std::uint32_t has_pressure;
    float expected;
  };
  // Over 1024, 512 gives 0.5 and 256 gives 0.25, while 2048 gives 2 and is cut to 1. The cases
  // with mask 0 still carry a pressure, to show that it is ignored.
  const Case cases[] = {
      {"a pen with pressure", w::PT_PEN, w::PEN_MASK_PRESSURE, 512, 1, 0.5f},
      {"a pen pressing above 1024", w::PT_PEN, w::PEN_MASK_PRESSURE, 2048, 1, 1.0f},
      {"a pen without pressure", w::PT_PEN, 0, 512, 0, 0.0f},
      {"a touch with pressure", w::PT_TOUCH, w::TOUCH_MASK_PRESSURE, 256, 1, 0.25f},
      {"a touch without pressure", w::PT_TOUCH, 0, 256, 0, 0.0f},
  };
  // Each case takes a fresh id, from 11 on, so samples of an earlier case cannot satisfy a later
  // one.
  std::uint32_t id = 10;
  for (const Case& c : cases) {
    w::PointerInput frame;
    frame.type = c.type;
    frame.id = ++id;
    frame.message = w::WM_POINTERDOWN;
    frame.screen = at(100, 100);
    frame.pressure = c.pressure;
    if (c.type == w::PT_PEN) {
      frame.pen_mask = c.mask;
    } else {
      frame.touch_mask = c.mask;
    }
    in.pointer(frame);
    w::testing::pump_until_idle();
    const std::optional<PointerSamples> extras = stored_pointer_samples(event_id(id));
    ASSERT_TRUE(extras) << c.what;
    EXPECT_EQ(extras->pressure_present, c.has_pressure != 0) << c.what;
    EXPECT_FLOAT_EQ(extras->pressure, c.expected) << c.what;
    EXPECT_EQ(extras->pen, c.type == w::PT_PEN) << c.what;
    // A lone down frame has no older frames to report.
    EXPECT_TRUE(extras->coalesced.empty()) << c.what;
    // The same frame with only its message changed ends this contact before the next case.
    frame.message = w::WM_POINTERUP;
    in.pointer(frame);
    w::testing::pump_until_idle();
  }
}

// Follows one pen through contact, lift and hover: the lift removes the entry, and the hover that
// follows creates it again.
TEST_F(PenTouchTest, APensExtrasStayWhileItHoversAndGoAfterItLifts) {
  in.pen(w::WM_POINTERDOWN, at(10, 10), 300, 0, 0, w::PEN_FLAG_BARREL);
  w::testing::pump_until_idle();
  ASSERT_TRUE(stored_pointer_samples(event_id(2)));
  EXPECT_TRUE(stored_pointer_samples(event_id(2))->barrel);
  in.pen(w::WM_POINTERUP, at(10, 10), 0);
  w::testing::pump_until_idle();
  EXPECT_FALSE(stored_pointer_samples(event_id(2))) << "gone after the lift";
  // Hovering above the screen: the pen's data is kept.
  in.pen(w::WM_POINTERUPDATE, at(20, 10), 0, 0, 0, w::PEN_FLAG_INVERTED);
  w::testing::pump_until_idle();
  ASSERT_TRUE(stored_pointer_samples(event_id(2)));
  // The inverted flag alone is enough to count as the eraser.
  EXPECT_TRUE(stored_pointer_samples(event_id(2))->eraser);
}

// A pen above the screen hovers the views under it as the mouse does: the
// card hears it enter and leave, and presses nothing.
TEST_F(PenTouchTest, AHoveringPenHoversTheViewsUnderIt) {
  auto engine = link_engine(*surface);
  // PressDown is in the mask so that a press sent by mistake would show up among the heard events
  // and fail the comparisons.
  const std::uint64_t hover = testing::handler_bit(qel_core::records::EventKind::MouseEnter) |
                              testing::handler_bit(qel_core::records::EventKind::MouseLeave) |
                              testing::handler_bit(qel_core::records::EventKind::PressDown);
  view::ViewRef card = testing::add_view(*surface, *surface->root_view, 5, {50, 50, 100, 100}, 0);
  mount::set_event_flags(*surface->window_tables.borrow_mut(), *card, view::EventFlags{hover, 0});
  using Kinds = std::vector<std::pair<view::NodeId, qel_core::records::EventKind>>;
  // Drains the engine's queue, so each call returns only the element events since the last one, in
  // order; other messages are dropped.
  const auto heard = [&] {
    Kinds out;
    while (auto e = engine.try_recv()) {
      if (const auto* m = std::get_if<qel_core::messages::ElementEventMessage>(&e->payload)) {
        out.emplace_back(m->event.target, m->event.kind);
      }
    }
    return out;
  };
  // The first point lies outside the card and the second on it, so exactly one enter is expected.
  in.pen(w::WM_POINTERUPDATE, at(20, 20), 0);
  in.pen(w::WM_POINTERUPDATE, at(80, 80), 0);
  w::testing::pump_until_idle();
  EXPECT_EQ(heard(), (Kinds{{5, qel_core::records::EventKind::MouseEnter}}));
  // Moving off the card to its right must give the leave and nothing else.
  in.pen(w::WM_POINTERUPDATE, at(200, 80), 0);
  w::testing::pump_until_idle();
  EXPECT_EQ(heard(), (Kinds{{5, qel_core::records::EventKind::MouseLeave}}));
}

}  // namespace
}  // namespace qel_platform_windows::input
