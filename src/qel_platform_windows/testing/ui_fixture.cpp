/*
 * Puts shared window, timer, popup and input state back to a known start around each test, and
 * builds the surfaces, windows and views that tests act on. SetUp and TearDown both end in
 * reset(); windows made by surface_with_window are listed in windows_ so that TearDown can destroy
 * them ahead of it. The remaining helpers stand in for the display and the message loop:
 * step_blanks advances the manual compositor, and the queue helpers take messages off the queue or
 * send them straight to a window.
 */
#include "qel_platform_windows/testing/ui_fixture.h"

#include "os/window/dwm.h"
#include "os/window/window_values.h"
#include "qel_engine/event_senders.h"
#include "os/ime/testing.h"
#include "os/testing/available.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/dialogs/dialogs.h"
#include "qel_platform_windows/input/pen_touch.h"
#include "qel_platform_windows/popup/overlay_windows.h"
#include "qel_platform_windows/render/frame_wait.h"
#include "qel_platform_windows/render/window_frame.h"
#include "qel_platform_windows/richedit/text_host.h"
#include "qel_platform_windows/shell/pass_through.h"
#include "qel_platform_windows/surface/visibility.h"
#include "qel_platform_windows/window/messages.h"
#include "qel_platform_windows/screens/screens.h"
#include "qel_platform_windows/timer/thread_timer.h"

namespace qel_platform_windows::testing {

UiFixture::UiFixture() = default;
UiFixture::~UiFixture() = default;

void UiFixture::SetUp() { reset(); }

void UiFixture::TearDown() {
  // Destroyed with their messages, so that their records are freed.
  for (os::window::Hwnd hwnd : windows_) {
    // A test may have destroyed its window already, so a listed handle can be dead by now.
    if (os::window::is_window(hwnd)) (void)os::window::destroy_window(hwnd);
  }
  windows_.clear();
  reset();
}

// Not part of reset(): a test that leaves such state behind has to call this itself. The thread
// timers are cleared by both.
void UiFixture::reset_field_services() {
  timer::reset_for_testing();
  os::testing::reset_availability();
  richedit::reset_text_services_for_testing();
  os::ime::testing::reset_for_testing();
}

void UiFixture::reset() {
  os::testing::clear_faults();
  window::reset_ui_thread_for_testing();
  os::window::testing::reset_for_testing();
  // The window system's timers are gone: closures left in the thread-timer
  // table would never run, and a new timer that gets a reused id would find
  // one of them in its place.
  timer::reset_for_testing();
  os::window::dwm::testing::reset();
  screens::reset_cache_for_testing();
  popup::reset_popups_for_testing();
  shell::reset_pass_through_for_testing();
  input::reset_pointer_samples_for_testing();
  dialogs::reset_for_testing();
}

qel_util::Receiver<qel_core::messages::EngineEvent> UiFixture::link_engine(surface::Surface& surface) {
  auto [tx, rx] = qel_util::channel<qel_core::messages::EngineEvent>();
  surface.engine_handle.replace(surface::EngineHandle{
      .sender = std::move(tx),
      .wake_flag = nullptr,
      .coalescing = std::make_shared<qel_engine::event_senders::DownloadCleanupRegistry>()});
  // The explicit move is needed, since a structured binding is not moved from implicitly on
  // return.
  return std::move(rx);
}

view::ViewRef add_view(surface::Surface& surface, view::View& parent, view::NodeId id, view::RectF frame,
                       std::uint64_t handlers, view::ViewKind kind) {
  view::ViewRef v = view::new_view(id, kind);
  v->frame = frame;
  view::set_side(*v, &view::ViewSideRecord::event_flags, view::EventFlags{handlers, 0});
  view::insert_child(parent, *v, nullptr);
  // The tree and the table must name the same view. Assigning replaces an entry with the same id,
  // so ids have to be unique within the surface.
  surface.mount_table.borrow_mut()->views[id] = v;
  return v;
}

std::pair<view::ViewRef, os::window::Hwnd> open_app_window(surface::Surface& surface, view::NodeId id, float width,
                                                          float height) {
  namespace messages = qel_core::messages;
  view::ViewRef element = view::new_view(id, view::ViewKind::Modal);
  element->frame = {0, 0, width, height};
  surface.mount_table.borrow_mut()->views[id] = element;
  messages::OpenWindowRecord open;
  open.options.id = "w";
  open.options.default_size = messages::WindowSizeRecord{width, height};
  app_window::handle_request(surface, id, element,
                             {.form = messages::kOpenWindowForm,
                              .attributes = std::make_shared<const qel_core::style::WindowAttributes>(),
                              .open = std::make_shared<const messages::OpenWindowRecord>(std::move(open))});
  // The window is looked up by its element's id after the request, and without a record the handle
  // is null. It is not entered in windows_, so TearDown does not destroy it by its handle as it
  // does a main window.
  const app_window::AppWindowRef window = app_window::window_record_by_id(surface, id);
  return {element, window ? window->hwnd : os::window::Hwnd{}};
}

surface::SurfaceRef UiFixture::surface_with_window() {
  auto surface = surface::make_surface();
  auto window = app_window::create_main_window(surface, {.title = u"test"});
  // A failed creation marks the test as failed without stopping it, and the surface is returned
  // all the same.
  EXPECT_TRUE(window.has_value());
  if (window) windows_.push_back(*window);
  return surface;
}

surface::SurfaceRef UiFixture::shown_surface_with_window() {
  surface::SurfaceRef surface = surface_with_window();
  os::window::show_window(surface->window_cell->get(), os::window::SW_SHOW);
  // Written after the window is shown, so the root starts at 800 x 600 whatever showing it did to
  // the frame.
  surface->root_view->frame = {0, 0, 800, 600};
  return surface;
}

void UiFixture::leave_root_frameless(surface::Surface& surface) {
  surface.root_view->frame = {};
  surface::on_main_window_resized(surface, surface.window_cell->get());
}

void UiFixture::step_blanks(int n) {
  using namespace std::chrono_literals;
  auto& compositor = os::clock::Compositor::get();
  const auto wait_for = [&](bool flushing) {
    const auto deadline = std::chrono::steady_clock::now() + 100ms;
    // Polls until the ticker is in its flush (`flushing` true) or out of it (false). With a parked
    // ticker the two waits for true run out and the wait for false ends at once, so each blank
    // costs about 200 ms.
    while ((compositor.flush_waiters_for_testing() != 0) != flushing &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
  };
  for (int i = 0; i < n; ++i) {
    wait_for(true);
    compositor.step_for_testing();
    // Without this wait, the next one could still count the waiter of the old flush and return
    // before the ticker had acted on the blank.
    wait_for(false);
    wait_for(true);
  }
}

void UiFixture::settle_frame_wait(os::window::Hwnd hwnd) {
  const app_window::WindowDataRef data = app_window::window_data_of(hwnd);
  // A window without data, a render target or a frame wait has nothing to settle.
  if (!data || !data->render || !data->render->target || !data->render->target->frame_wait) return;
  data->render->target->frame_wait->cancel();
}

// The same value as lower and upper bound limits the peek to this one message, and the flag 1
// (PM_REMOVE) takes it off the queue, without which the loop would find it again and again. The
// messages are dropped, not dispatched.
int UiFixture::take_queued(os::window::Hwnd hwnd, uint32_t message) {
  int count = 0;
  os::window::Msg msg{};
  while (os::window::peek_message(msg, hwnd, message, message, 1)) ++count;
  return count;
}

void UiFixture::deliver_surface_events(os::window::Hwnd hwnd) {
  (void)take_queued(hwnd, window::MSG_SURFACE_EVENTS);
  // Sent even when none was queued, and handled before this call returns.
  os::window::send_message(hwnd, window::MSG_SURFACE_EVENTS, 0, 0);
}

bool UiFixture::paint_if_asked(os::window::Hwnd hwnd) {
  os::window::Rect update;
  // Asked before the wait is settled, so a window with nothing to paint keeps its frame wait.
  if (!os::window::get_update_rect(hwnd, &update)) return false;
  settle_frame_wait(hwnd);
  os::window::send_message(hwnd, os::window::WM_PAINT, 0, 0);
  return true;
}

}  // namespace qel_platform_windows::testing
