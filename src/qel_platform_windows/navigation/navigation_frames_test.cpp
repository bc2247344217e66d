// A stack of two screens built by node commands, mounted into a headless
// main window through the surface's own event path, popped by the engine's
// back request: the window's frames show the slide under way and the page
// that is left.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "os/clock/compositor.h"
#include "os/clock/source.h"
#include "os/gfx/presentation.h"
#include "os/window/window.h"
#include "qel_core/commands/prop_test_values.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/messages/op_record.h"
#include "qel_platform_windows/mount/mount_state.h"
#include "qel_platform_windows/navigation/surface_link.h"
#include "qel_platform_windows/render/colour_host.h"
#include "qel_platform_windows/surface/sink.h"
#include "qel_platform_windows/surface/tick.h"
#include "qel_platform_windows/testing/engine_end.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/window/messages.h"

namespace qel_platform_windows::navigation {
namespace {

namespace w = os::window;
namespace op = qel_core::messages;
using namespace std::chrono_literals;
using qel_core::frame::testing::CoreFixture;
using qel_core::records::EventKind;
using qel_core::style::StyleInput;

constexpr std::uint8_t kStackKind = 7;
constexpr std::uint8_t kScreenKind = 8;
constexpr std::uint32_t kRed = 0xFFFF0000u;   // the first page, composed
constexpr std::uint32_t kBlue = 0xFF0000FFu;  // the second page, composed
constexpr std::uint32_t kGreen = 0xFF00FF00u;  // a mark at the first page's top left

// Whether a composed pixel is `want` within 2 per channel.
bool near_colour(std::uint32_t got, std::uint32_t want) {
  for (int shift = 0; shift < 32; shift += 8) {
    const int a = static_cast<int>((got >> shift) & 0xFF);
    const int b = static_cast<int>((want >> shift) & 0xFF);
    if (std::abs(a - b) > 2) return false;
  }
  return true;
}

class NavigationFrames : public testing::UiFixture, public CoreFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    os::clock::install(clock);
    os::clock::Compositor::get().reset_for_testing();
    os::clock::Compositor::get().set_manual_for_testing(true);
    os::gfx::testing::reset_presentation();
    surface = surface_with_window();
    hwnd = surface->window_cell->get();
    w::show_window(hwnd, w::SW_SHOW);
    sink = std::make_unique<surface::PlatformSink>(surface::connect_surface_events(*surface));
    engine = std::make_unique<testing::EngineEnd>(*surface);
  }
  void TearDown() override {
    // The ticker may be waiting for a blank: the real clock and the
    // compositor's own blanks end that wait, so that the surface can stop it.
    os::clock::install(nullptr);
    os::clock::Compositor::get().reset_for_testing();
    engine.reset();
    sink.reset();
    surface.reset();
    UiFixture::TearDown();
    os::clock::Compositor::get().reset_for_testing();
    os::gfx::testing::reset_presentation();
  }

  // The core's watch step, handed to the window as the engine would, and
  // the paint it asks for.
  void engine_frame() {
    auto batch = qel_core::frame::watch_step(core);
    ASSERT_TRUE(batch);
    sink->submit_view_ops(std::move(*batch));
    (void)take_queued(hwnd, window::MSG_SURFACE_EVENTS);
    w::send_message(hwnd, window::MSG_SURFACE_EVENTS, 0, 0);
  }
  // One frame tick `ms` after `from`, then the paint.
  void tick_at(std::chrono::steady_clock::time_point from, std::chrono::milliseconds ms) {
    clock->set(from + ms);
    surface::on_frame_tick(*surface, false);
  }
  os::gfx::ComposedImage picture() {
    w::Rect update;
    if (w::get_update_rect(hwnd, &update)) w::send_message(hwnd, w::WM_PAINT, 0, 0);
    os::clock::Compositor::get().step_for_testing();
    auto image = os::gfx::composed_image_for_testing(hwnd);
    EXPECT_TRUE(image.has_value());
    return image.value_or(os::gfx::ComposedImage{});
  }

  void screen(qel_core::records::NodeId id, const char* colour) {
    create(id, kScreenKind);
    style(id, {{"position", StyleInput::str("absolute")},
               {"left", StyleInput::num(0)},
               {"top", StyleInput::num(0)},
               {"width", StyleInput::num(200)},
               {"height", StyleInput::num(100)},
               {"backgroundColor", StyleInput::str(colour)}});
    insert(10, id);
  }

  // A stack of 200 x 100 under the root with a red screen (11) that has a
  // green mark of 40 x 40 at its top left (20), made by node commands for
  // the next engine frame.
  void red_with_mark() {
    create(10, kStackKind);
    style(10, {{"width", StyleInput::num(200)}, {"height", StyleInput::num(100)}});
    insert(1, 10);
    screen(11, "#ff0000");
    create(20);
    style(20, {{"position", StyleInput::str("absolute")},
               {"left", StyleInput::num(0)},
               {"top", StyleInput::num(0)},
               {"width", StyleInput::num(40)},
               {"height", StyleInput::num(40)},
               {"backgroundColor", StyleInput::str("#00ff00")}});
    insert(11, 20);
  }
  // The same with a blue screen (12) over the red one.
  void red_below_blue() {
    red_with_mark();
    screen(12, "#0000ff");
  }
  // The frame `ms` after the back request at `asked` shows only the red
  // screen, and the popped one hears onDismiss.
  void expect_settled_on_red(std::chrono::steady_clock::time_point asked, std::chrono::milliseconds ms) {
    tick_at(asked, ms);
    os::gfx::ComposedImage settled = picture();
    EXPECT_EQ(settled.pixel(50, 50), kRed);
    EXPECT_EQ(settled.pixel(150, 50), kRed);
    EXPECT_EQ(settled.pixel(20, 20), kGreen) << "the first screen back in its place";
    const auto events = engine->element_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, EventKind::Dismiss);
    EXPECT_EQ(events[0].target, 12u);
  }

  std::shared_ptr<os::clock::ManualClock> clock =
      std::make_shared<os::clock::ManualClock>(os::clock::real_source().now() + 1h);
  surface::SurfaceRef surface;
  w::Hwnd hwnd;
  std::unique_ptr<surface::PlatformSink> sink;
  std::unique_ptr<testing::EngineEnd> engine;
};

TEST_F(NavigationFrames, ABackRequestSlidesTheTopScreenOffAndLeavesTheFirst) {
  red_below_blue();
  engine_frame();
  os::gfx::ComposedImage before = picture();
  ASSERT_GT(before.width, 200u);
  EXPECT_EQ(before.pixel(50, 50), kBlue) << "the top screen shows";
  EXPECT_EQ(before.pixel(150, 50), kBlue);
  (void)engine->element_events();  // the screens' onInsets

  apply(op::OpRecord{op::ViewCommand{.kind = op::ViewCommandKind::Back, .node = 1}});
  const auto asked = clock->now();
  engine_frame();
  EXPECT_TRUE(engine->element_events().empty()) << "the popped screen hears of it at the end";
  tick_at(asked, 0ms);  // the first step starts the slide

  // A sixth of the time: 1 - (5/6)^3 = 0.42 of the way. The popped screen
  // has moved 84 of 200 to the right; the revealed one, still 35 to the
  // left (its mark out of the window), shows under a black layer of alpha
  // 18 (red 255 x 237 / 255).
  tick_at(asked, 50ms);
  os::gfx::ComposedImage under_way = picture();
  constexpr std::uint32_t kDimmedRed = 0xFFED0000u;
  EXPECT_PRED2(near_colour, under_way.pixel(50, 50), kDimmedRed) << "the first screen is revealed, dimmed";
  EXPECT_PRED2(near_colour, under_way.pixel(20, 20), kDimmedRed) << "its mark is still off to the left";
  EXPECT_PRED2(near_colour, under_way.pixel(82, 50), kDimmedRed);
  EXPECT_EQ(under_way.pixel(87, 50), kBlue) << "the second, over it, is not dimmed";
  EXPECT_EQ(under_way.pixel(150, 50), kBlue);
  expect_settled_on_red(asked, 300ms);
}

// A push: the frames, in order, show the first screen alone; the second
// coming in from the right over it, half the time in at seven eighths of
// the way (its edge at 25 of 200) with the first screen 52.5 to the left
// (its mark gone) under black of alpha 27 (red 228); at the end of the time
// the first screen rests 30 % of the width to the left under alpha 31;
// then the second screen alone.
TEST_F(NavigationFrames, APushSlidesTheNewScreenInOverTheFirstAsItDims) {
  red_with_mark();
  engine_frame();
  os::gfx::ComposedImage first = picture();
  ASSERT_GT(first.width, 200u);
  EXPECT_EQ(first.pixel(20, 20), kGreen);
  EXPECT_EQ(first.pixel(150, 50), kRed);
  (void)engine->element_events();

  screen(12, "#0000ff");
  const auto pushed = clock->now();
  engine_frame();
  tick_at(pushed, 0ms);
  os::gfx::ComposedImage start = picture();
  EXPECT_EQ(start.pixel(20, 20), kGreen) << "the first step poses the push at its start";
  EXPECT_EQ(start.pixel(190, 50), kRed) << "the new screen waits beyond the right edge";

  tick_at(pushed, 150ms);
  os::gfx::ComposedImage half = picture();
  constexpr std::uint32_t kDimmedRed = 0xFFE40000u;
  EXPECT_PRED2(near_colour, half.pixel(10, 50), kDimmedRed) << "the first screen, dimmed";
  EXPECT_PRED2(near_colour, half.pixel(10, 20), kDimmedRed) << "its mark has moved off to the left";
  EXPECT_EQ(half.pixel(30, 50), kBlue) << "the new screen's edge is at 25";
  EXPECT_EQ(half.pixel(190, 50), kBlue);

  // The end of the time but a hair: the views as the change leaves them.
  tick_at(pushed, 299ms);
  ASSERT_EQ(surface->window_tables.borrow()->navigation.pending.size(), 1u);
  {
    auto tables = surface->window_tables.borrow();
    const PageChange& change = tables->navigation.pending[0];
    ASSERT_TRUE(change.outgoing);
    EXPECT_NEAR(change.outgoing->side->translate[0], -60, 1e-2) << "30 % of the width to the left";
    const view::ViewRef& layer = change.dimming.view();
    ASSERT_TRUE(layer);
    ASSERT_EQ(layer->side->hosted.size(), 1u);
    EXPECT_EQ(static_cast<const render::ColourHost&>(*layer->side->hosted[0].content).colour(), 31u)
        << "black at alpha 31";
  }

  tick_at(pushed, 300ms);
  os::gfx::ComposedImage end = picture();
  EXPECT_EQ(end.pixel(10, 50), kBlue);
  EXPECT_EQ(end.pixel(190, 50), kBlue);
  EXPECT_TRUE(surface->window_tables.borrow()->navigation.pending.empty());
  EXPECT_TRUE(surface->frame_callbacks.borrow()->empty()) << "the step's callback went with the last change";
}

// The step asked for while the window's tables are in use changes nothing
// and asks to be called again at once.
TEST_F(NavigationFrames, AStepAskedForInsideAnotherWaitsForTheNext) {
  red_below_blue();
  engine_frame();
  apply(op::OpRecord{op::ViewCommand{.kind = op::ViewCommandKind::Back, .node = 1}});
  engine_frame();
  {
    auto held = surface->window_tables.borrow_mut();
    ASSERT_EQ(held->navigation.pending.size(), 1u);
    const surface::FrameAnswer nested = drive_frame(*surface, 5.0);
    EXPECT_EQ(nested.keep, 2);
    EXPECT_EQ(nested.value, 5.0);
    EXPECT_FALSE(held->navigation.pending[0].started);
  }
  const surface::FrameAnswer answer = drive_frame(*surface, 5.0);
  EXPECT_EQ(answer.keep, 2);
  EXPECT_NEAR(answer.value, 5.301, 1e-9);
  EXPECT_TRUE(surface->window_tables.borrow()->navigation.pending[0].started);
}

// A screen whose `animation` asks for the quick transition fades out over
// 200 ms when it is popped, instead of sliding for 300 ms.
TEST_F(NavigationFrames, AQuickScreenFadesOutWhenPopped) {
  red_below_blue();
  apply(op::OpRecord{op::SetNativeProp{
      12, qel_core::commands::testing::sub_pv(qel_core::messages::PropKind::ScreenGroup, 19, std::int64_t{1})}});
  engine_frame();
  (void)engine->element_events();

  apply(op::OpRecord{op::ViewCommand{.kind = op::ViewCommandKind::Back, .node = 1}});
  const auto asked = clock->now();
  engine_frame();
  tick_at(asked, 0ms);
  // A fifth of the time is half the way (1 - 0.8^3 = 0.49).
  tick_at(asked, 40ms);
  os::gfx::ComposedImage midway = picture();
  for (int x : {50, 150}) {
    const std::uint32_t p = midway.pixel(x, 50);
    const std::uint32_t red = (p >> 16) & 0xFF;
    const std::uint32_t blue = p & 0xFF;
    EXPECT_GT(red, 0x60u) << x << ": the page below shows through";
    EXPECT_GT(blue, 0x60u) << x << ": the popped page is half faded";
  }
  expect_settled_on_red(asked, 200ms);
}

TEST_F(NavigationFrames, EachScreenOfAStackIsToldItsLayoutOnce) {
  create(10, kStackKind);
  style(10, {{"width", StyleInput::num(200)}, {"height", StyleInput::num(100)}});
  insert(1, 10);
  screen(11, "#ff0000");
  engine_frame();
  auto frames = engine->view_frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].window, 11u);
  EXPECT_EQ(frames[0].size.width, 200.0f);
  EXPECT_EQ(frames[0].size.height, 100.0f);
  auto events = engine->element_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, EventKind::Insets);
  EXPECT_EQ(events[0].target, 11u);
  const auto& insets = std::get<qel_core::records::FieldList>(events[0].payload);
  for (const char* side : {"top", "right", "bottom", "left"}) {
    ASSERT_NE(insets.find<double>(side), nullptr) << side;
    EXPECT_EQ(*insets.find<double>(side), 0.0) << side;
  }

  // A second page is told; the first, laid out as before, is not told again.
  screen(12, "#0000ff");
  engine_frame();
  frames = engine->view_frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].window, 12u);
  events = engine->element_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, EventKind::Insets);
  EXPECT_EQ(events[0].target, 12u);
}

// The top inset a screen was told by its onInsets events, in order.
std::vector<double> told_tops(const std::vector<qel_core::records::ElementEvent>& events) {
  std::vector<double> tops;
  for (const auto& e : events) {
    if (e.kind != EventKind::Insets) continue;
    const double* top = std::get<qel_core::records::FieldList>(e.payload).find<double>("top");
    tops.push_back(top != nullptr ? *top : -1);
  }
  return tops;
}

TEST_F(NavigationFrames, AScreensTransparentHeaderTakesTheTopInsetAwayOnceItIsSet) {
  surface->environment.safe_area = {24, 0, 0, 0};
  create(10, kStackKind);
  style(10, {{"width", StyleInput::num(200)}, {"height", StyleInput::num(100)}});
  insert(1, 10);
  screen(11, "#ff0000");
  engine_frame();
  EXPECT_EQ(told_tops(engine->element_events()), std::vector<double>{24}) << "the window's safe area";
  (void)engine->view_frames();

  const auto transparent = [&](bool on) {
    apply(op::OpRecord{op::SetNativeProp{
        11, qel_core::commands::testing::sub_pv(qel_core::messages::PropKind::ScreenGroup, 5, on)}});
  };
  transparent(true);
  engine_frame();
  EXPECT_EQ(told_tops(engine->element_events()), std::vector<double>{0});
  auto frames = engine->view_frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].window, 11u);
  EXPECT_EQ(frames[0].insets.top, 0.0f);

  // The same options again (another screen option changed) tell nothing.
  apply(op::OpRecord{op::SetNativeProp{11, qel_core::commands::testing::sub_pv(
                                               qel_core::messages::PropKind::ScreenGroup, 0,
                                               qel_core::commands::testing::shared("Home"))}});
  engine_frame();
  EXPECT_TRUE(told_tops(engine->element_events()).empty());
  EXPECT_TRUE(engine->view_frames().empty());

  transparent(false);
  engine_frame();
  EXPECT_EQ(told_tops(engine->element_events()), std::vector<double>{24});
}

}  // namespace
}  // namespace qel_platform_windows::navigation
