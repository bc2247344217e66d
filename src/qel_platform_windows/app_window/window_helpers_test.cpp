// The window helpers recognise only this thread's app windows, and the
// plain background follows the appearance unless the main window's frame
// can show through.
#include "qel_platform_windows/app_window/window_helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "os/clock/source.h"
#include "os/env/env.h"
#include "os/gfx/swap_chain.h"
#include "os/window/appearance.h"
#include "os/window/queue.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/render/window_frame.h"
#include "qel_platform_windows/surface/background.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/window/messages.h"

namespace qel_platform_windows::app_window {
namespace {

namespace w = os::window;

// A QelWindow on the calling thread whose record is `data`.
w::Hwnd app_window_with(const WindowDataRef& data) {
  // The window receives the address of a heap-allocated reference to the record as its creation
  // parameter. If the record was not marked as created, the window did not take that reference
  // over, and it is deleted here; otherwise deleting it would pull it from under the window.
  auto* slot = new WindowDataRef(data);
  auto made = w::create_window({.class_name = std::u16string(window::kAppWindowClass),
                                .title = u"helper",
                                .style = w::WS_OVERLAPPEDWINDOW,
                                .width = 200,
                                .height = 100,
                                .create_param = slot});
  if (!data->created) delete slot;
  return made ? *made : w::Hwnd{};
}

// Gives each test a surface with a real window and a clock that moves only when told to, so timer
// checks need no waiting.
class WindowHelpers : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    // The clock is installed before the window is made, so whatever the window times from its
    // creation on uses the manual clock.
    os::clock::install(clock);
    surface = surface_with_window();
    hwnd = surface->window_cell->get();
  }
  // The clock and the Windows version override are process-wide, so both are put back here, which
  // also covers a test that stopped early at a failed assertion. The surface goes before the base
  // fixture is torn down.
  void TearDown() override {
    os::clock::install(nullptr);
    surface.reset();
    os::env::set_os_version_for_testing(std::nullopt);
    UiFixture::TearDown();
  }
  // Whether the pointer tracking timer of `target` fires within 16 ms.
  bool tracking_timer_fires(w::Hwnd target) {
    // Advances exactly one period and then takes the timer messages from the queue, so a timer
    // with a longer period would not count.
    clock->advance(std::chrono::milliseconds(kPointerTrackingMs));
    return take_queued(target, w::WM_TIMER) > 0;
  }

  // Starts an hour ahead of the real clock, so times read from the real clock before the fixture
  // was made lie in its past.
  std::shared_ptr<os::clock::ManualClock> clock =
      std::make_shared<os::clock::ManualClock>(os::clock::real_source().now() + std::chrono::hours(1));
  surface::SurfaceRef surface;
  w::Hwnd hwnd;
};

// Runs the id lookup and the timer request on five windows. The three that belong to this thread
// and class must have their record marked and their timer fire; for the other two, nothing may
// change.
TEST_F(WindowHelpers, OnlyThisThreadsAppWindowsHaveIdsAndFrameTimers) {
  auto secondary = std::make_shared<WindowData>();
  secondary->kind = WindowKind::Secondary;
  secondary->window_id = 7;
  const w::Hwnd with_id = app_window_with(secondary);
  auto unnumbered = std::make_shared<WindowData>();
  unnumbered->kind = WindowKind::Secondary;
  const w::Hwnd without_id = app_window_with(unnumbered);

  // A window of another class whose user data looks like a record's.
  ASSERT_TRUE(w::register_class({u"NotAnAppWindow", 0, w::def_window_proc}));
  auto foreign_record = std::make_shared<WindowData>();
  WindowDataRef foreign_slot = foreign_record;
  const w::Hwnd other_class = *w::create_window({.class_name = u"NotAnAppWindow", .title = u"other"});
  // The user data points at a genuine record reference, so a helper that looked at the user data
  // without checking the class would accept this window and mark `foreign_record`.
  w::set_window_long(other_class, w::GWLP_USERDATA, static_cast<int64_t>(reinterpret_cast<intptr_t>(&foreign_slot)));

  // An app window of another thread, alive while the checks run.
  auto threads_record = std::make_shared<WindowData>();
  // One promise hands the window's handle to the test, and the other keeps the thread, and with it
  // the window, alive until the checks are over. The thread destroys the window itself, since
  // DestroyWindow works only on the thread that created it.
  std::promise<w::Hwnd> made;
  std::promise<void> done;
  std::thread other_thread([&] {
    const w::Hwnd h = app_window_with(threads_record);
    made.set_value(h);
    done.get_future().wait();
    (void)w::destroy_window(h);
  });
  const w::Hwnd other_threads = made.get_future().get();

  struct Case {
    const char* what;
    w::Hwnd window;
    WindowDataRef record;
    std::optional<uint32_t> id;
  };
  const Case cases[] = {
      {"the main window", hwnd, window_data_of(hwnd), kMainWindowId},
      {"a secondary window", with_id, secondary, 7},
      {"a secondary window without an id yet", without_id, unnumbered, std::nullopt},
      {"a window of another class", other_class, foreign_record, std::nullopt},
      {"another thread's app window", other_threads, threads_record, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(w::is_window(c.window));
    EXPECT_EQ(window_id_from_hwnd(c.window), c.id);
    // Compared by handle, so an own window without an id still counts: it has no id to report, yet
    // it must get its timer.
    const bool own = c.window != other_class && c.window != other_threads;
    request_frame_timer(c.window);
    EXPECT_EQ(c.record->frame_requested, own);
    // Messages for another thread's window go to that thread's queue, which cannot be read from
    // here; for that window the record's flag is the check.
    if (c.window != other_threads) {
      EXPECT_EQ(tracking_timer_fires(c.window), own);
    }
  }
  // Lets the thread go on to destroy its window, then waits for it, so it no longer uses the
  // promises and the record when they go out of scope.
  done.set_value();
  other_thread.join();
  // The slot is a local variable, so its address is taken out of the window before the window is
  // destroyed.
  w::set_window_long(other_class, w::GWLP_USERDATA, 0);
  (void)w::destroy_window(other_class);
  (void)w::destroy_window(with_id);
  (void)w::destroy_window(without_id);
}

// A composition chain of 64 x 64 that keeps its alpha.
std::unique_ptr<render::WindowTarget> see_through_target() {
  // Null when the device or the chain cannot be made; the caller asserts on that, so a failed
  // setup is not mistaken for an opaque window.
  auto device = gfx::thread_device();
  if (!device) return nullptr;
  auto target = std::make_unique<render::WindowTarget>();
  target->device = (*device)->d3d_device;
  auto chain = os::gfx::create_swap_chain_for_composition(
      *target->device, {.width = 64, .height = 64, .buffer_count = 2, .alpha = os::gfx::DXGI_ALPHA_MODE_PREMULTIPLIED});
  if (!chain) return nullptr;
  target->chain = *chain;
  return target;
}

// The frame may start transparent only when two things hold: the window has a composition chain,
// and it is either transparent or has a backdrop that this Windows build draws. The third row is
// transparent without such a chain and must stay opaque; the last two rows sit on both sides of
// the build limit, 22621 and 22620.
TEST_F(WindowHelpers, TheBackgroundShowsThroughOnlyAChainThatKeepsItsAlpha) {
  const WindowDataRef data = window_data_of(hwnd);
  ASSERT_TRUE(data && data->render);
  struct Case {
    const char* what;
    bool composed;
    bool transparent;
    shell::WindowBackdrop backdrop;
    uint32_t build;
    bool see_through;
  };
  const Case cases[] = {
      {"an opaque window", true, false, shell::WindowBackdrop::None, 22631, false},
      {"a transparent window", true, true, shell::WindowBackdrop::None, 19045, true},
      {"a transparent window drawn into its own chain", false, true, shell::WindowBackdrop::None, 22631, false},
      {"a backdrop on a build that draws it", true, false, shell::WindowBackdrop::Window, 22621, true},
      {"a backdrop on an earlier build", true, false, shell::WindowBackdrop::Sidebar, 22620, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The target is replaced for each row, so no chain is carried over from the row before.
    data->render->target = c.composed ? see_through_target() : nullptr;
    ASSERT_EQ(data->render->target != nullptr, c.composed);
    data->attributes.transparent = c.transparent;
    data->attributes.backdrop = c.backdrop;
    os::env::set_os_version_for_testing(os::env::pack_os_version(c.build, 10));
    EXPECT_EQ(surface::has_see_through_background(*surface), c.see_through);
    // The opaque rows expect white, the colour of the light appearance.
    EXPECT_EQ(main_frame_background(*surface), c.see_through ? 0u : 0xFFFFFFFFu);
  }
  // Dropping the window itself must also give an opaque answer, not a failed lookup.
  data->render->target.reset();
  // Without its window the surface has no chain that could show through.
  surface->window_cell->set({});
  EXPECT_FALSE(surface::has_see_through_background(*surface));
}

TEST_F(WindowHelpers, TheBackgroundColourFollowsTheAppearance) {
  surface->dark = 0;
  EXPECT_EQ(background_colour(*surface), 0xFFFFFFFFu);
  surface->dark = 1;
  EXPECT_EQ(background_colour(*surface), 0x0A0A0AFFu);
}

// The pixel at (x, y) of the window's plain surface, premultiplied BGRA.
uint32_t surface_pixel(w::Hwnd hwnd, uint32_t x, uint32_t y) {
  // Carries the coordinates into the callback and the pixel out of it, since the lambda captures
  // nothing and sees just its context pointer.
  struct Read {
    uint32_t x, y, bgra = 0;
  } read{x, y};
  const auto use = [](void* context, const w::WindowAppearance&, const w::SurfacePixels* pixels) {
    auto* r = static_cast<Read*>(context);
    // With no pixels, or a point outside them, `bgra` stays 0, which differs from the opaque
    // colours the tests expect.
    if (pixels == nullptr || r->x >= pixels->width || r->y >= pixels->height) return;
    // Rows are `stride` bytes apart, which may be more than four times the width. The pixel at (5,
    // 5) starts 5 * stride + 20 bytes in.
    const uint8_t* p = pixels->data + static_cast<size_t>(r->y) * pixels->stride + r->x * 4;
    // The first byte becomes the lowest: 33 22 11 FF in memory reads as 0xFF112233, so the result
    // looks like ARGB.
    r->bgra = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  };
  (void)w::use_window_appearance(hwnd, use, &read);
  return read.bgra;
}

TEST_F(WindowHelpers, FillingTheBackgroundPaintsTheClientAreaInTheGivenColour) {
  // Red 0x11, green 0x22, blue 0x33: blue first in the surface's pixels.
  fill_background(hwnd, 0x112233FFu);
  const w::Rect client = w::get_client_rect(hwnd);
  // The first and last pixels of the client area are compared, which shows that the fill reaches
  // both corners; right and bottom are exclusive, hence the - 1.
  EXPECT_EQ(surface_pixel(hwnd, 0, 0), 0xFF112233u);
  EXPECT_EQ(surface_pixel(hwnd, static_cast<uint32_t>(client.right - 1), static_cast<uint32_t>(client.bottom - 1)),
            0xFF112233u);
  // The second fill goes through the surface's own colour, and the dark value differs from the
  // first fill, so a fill that was skipped would leave the old pixel and fail.
  surface->dark = 1;
  fill_main_background(*surface, hwnd);
  EXPECT_EQ(surface_pixel(hwnd, 5, 5), 0xFF0A0A0Au);
}

}  // namespace
}  // namespace qel_platform_windows::app_window
