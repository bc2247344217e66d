#include "qel_platform_windows/navigation/surface_link.h"

#include <utility>

#include "os/window/links.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/keyboard/focus.h"
#include "qel_platform_windows/navigation/navigation.h"
#include "qel_platform_windows/surface/tick.h"
#include "qel_platform_windows/text_input/focus.h"

namespace qel_platform_windows::navigation {
namespace {

void send_all(surface::Surface& surface, NavigationOutput& out) {
  // A screen's size before what it is told about it.
  for (const ScreenFrame& f : out.frames) {
    surface::send_engine_message(
        surface, qel_core::messages::ViewFrame{.window = f.screen,
                                               .insets = {f.insets[0], f.insets[1], f.insets[2], f.insets[3]},
                                               .size = {f.width, f.height}});
  }
  out.frames.clear();
  for (OutgoingEvent& e : out.events) surface::send_engine_event(surface, e.node, e.kind, std::move(e.payload));
  out.events.clear();
}

// Outside a batch the focus that layers took away or gave back moves at
// once: the fields' first, then the views'. (After a batch the drain
// serves them in its order.)
void serve_focus(surface::Surface& surface) {
  text_input::serve_focus_changes(surface);
  keyboard::serve_focus_requests(surface);
}

// Registers the driver once while changes run, and keeps the ticker going.
void ensure_driver(surface::Surface& surface) {
  {
    auto tables = surface.window_tables.borrow_mut();
    NavigationState& navigation = tables->navigation;
    if (navigation.pending.empty() || navigation.driver_registered) return;
    navigation.driver_registered = true;
  }
  const std::uint64_t key = surface.key;
  surface.frame_callbacks.borrow_mut()->push_back(surface::FrameCallback{
      [key](double now) -> surface::FrameAnswer {
        surface::SurfaceRef s = surface::surface_for_window(key);
        if (!s) return {};
        return drive_frame(*s, now);
      },
      1, surface::surface_now(surface)});
  surface::ensure_ticker(surface);
}

// A layer presented over the window takes the keyboard from a child window
// of the main window (a native component's): the main window gets it back,
// so that the layer's keys reach it.
void take_focus_from_child_windows(surface::Surface& surface) {
  const os::window::Hwnd main = surface.window_cell->get();
  const os::window::Hwnd focus = os::window::get_focus();
  if (!main || !focus || focus == main) return;
  if (os::window::get_ancestor(focus, os::window::GA_ROOT) != main) return;
  (void)os::window::set_focus(main);
}

}  // namespace

void after_batch(surface::Surface& surface) {
  if (!surface.root_view) return;
  NavigationOutput out;
  bool presented = false;
  {
    auto tables = surface.window_tables.borrow_mut();
    presented = !tables->navigation.newly_presented.empty();
    tables->navigation.reduce_motion = surface.environment.reduce_motion;
    const double now = surface::surface_now(surface);
    process_pending(*tables, *surface.root_view, now, out);
    for (; tables->navigation.back_requests > 0; --tables->navigation.back_requests) {
      // The engine's requests come from the script's back handling.
      go_back(*tables, *surface.root_view, now, out, true);
    }
  }
  if (presented) take_focus_from_child_windows(surface);
  send_all(surface, out);
  ensure_driver(surface);
}

bool request_back(surface::Surface& surface) {
  if (!surface.root_view) return false;
  NavigationOutput out;
  bool taken = false;
  {
    auto tables = surface.window_tables.borrow_mut();
    tables->navigation.reduce_motion = surface.environment.reduce_motion;
    taken = go_back(*tables, *surface.root_view, surface::surface_now(surface), out);
  }
  send_all(surface, out);
  serve_focus(surface);
  ensure_driver(surface);
  return taken;
}

surface::FrameAnswer drive_frame(surface::Surface& surface, double now) {
  // A step asked for while the window's records are in use (from inside
  // another step, or a batch) does nothing and is asked again.
  if (surface.window_tables.is_borrowed()) return {2, now};
  NavigationOutput out;
  StepAnswer answer;
  {
    auto tables = surface.window_tables.borrow_mut();
    answer = step_transitions(*tables, now, out);
  }
  send_all(surface, out);
  serve_focus(surface);
  return {answer.status, answer.deadline};
}

void after_device_loss(surface::Surface& surface) {
  if (surface.window_tables.is_borrowed()) return;
  NavigationOutput out;
  complete_drawn_changes(*surface.window_tables.borrow_mut(), out);
  send_all(surface, out);
  serve_focus(surface);
}

}  // namespace qel_platform_windows::navigation
