/*
 * Turns a wheel message into one record in logical pixels and passes it down a chain until a step
 * takes it: hosted content, the script's Wheel handler, a Control zoom, then native scrolling.
 * wheel_input runs the chain. Two latches in the surface's wheel state let a turn stay with the
 * view it began on: one for the handler, kept here, and one for scrolling, which is only read
 * here. An open zoom also lives in that state and is ended by a timer that carries the notch
 * number it was set for.
 */
#include "qel_platform_windows/input/wheel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <utility>

#include "os/clock/source.h"
#include "os/window/metrics.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/input/gesture_settings.h"
#include "qel_platform_windows/input/map_point.h"
#include "qel_platform_windows/input/pinch.h"
#include "qel_platform_windows/input/pointer_input.h"
#include "qel_platform_windows/input/press.h"
#include "qel_platform_windows/native/host.h"
#include "qel_platform_windows/timer/thread_timer.h"
#include "qel_platform_windows/view/hit_testing.h"
#include "qel_util/log.h"

namespace qel_platform_windows::input {

namespace w = os::window;

namespace {

thread_local std::optional<std::uint32_t> cached_lines;

using qel_core::records::EventKind;
namespace ev = qel_core::records;

double time_ms(const WheelInput& input) { return input.time * 1000.0; }

// The hosts of the view under the point, in attachment order, and a native
// component shown by it: the first that takes the wheel ends its path.
bool offer_to_hosts(surface::Surface& surface, const WheelInput& input) {
  const view::ViewRef root = hit_test_root(surface);
  if (!root) return false;
  const view::HitResult hit = view::hit_test(*root, input.x, input.y, true);
  if (!hit.view) return false;
  const LocalPoint local = local_point(*hit.view, input.x, input.y);
  const bool precise = input.precise != 0;
  // Each host is given the point relative to its own rectangle. The first that takes the wheel
  // ends the walk; the native component is asked only when none did.
  for (const view::HostedEntry& entry : hit.view->side->hosted) {
    if (entry.content && entry.content->take_wheel(local.x - entry.rect.x, local.y - entry.rect.y, input.dx,
                                                   input.dy, precise)) {
      return true;
    }
  }
  return hit.view->kind == view::ViewKind::NativeComponent && native::offer_wheel(surface, *hit.view, input);
}

// Which view hears Wheel, and whether it owns the turn (it is latched).
struct WheelTarget {
  view::ViewRef view;
  bool latched = false;
};

// The latch is taken out of the state first and put back only by a path that latches, so a turn
// that finds no handler, or one that only listens, also clears the old latch.
WheelTarget wheel_event_target(surface::Surface& surface, const WheelInput& input, bool horizontal,
                               bool scroll_latched) {
  const double now = time_ms(input);
  const std::uint8_t axis = horizontal ? kAxisHorizontal : kAxisVertical;
  const std::optional<WheelLatch> latch = std::exchange(surface.wheel.event_latch, std::nullopt);
  // A latch holds for the same axis, or for either axis when the input is precise. Renewing it
  // with the present time restarts the window, so a steady turn keeps its handler without another
  // hit test.
  if (latch && latch->view && (latch->axis == axis || input.precise != 0) && now - latch->time < kWheelLatchMs &&
      latched_view_usable(*latch->view) && latch->view->side->event_flags.has(EventKind::Wheel)) {
    surface.wheel.event_latch = WheelLatch{latch->view, axis, now};
    return {latch->view, true};
  }
  const view::ViewRef root = hit_test_root(surface);
  if (!root) return {};
  const view::HitResult hit = view::hit_test(*root, input.x, input.y, false);
  if (!hit.view) return {};
  // A scroll view (lists are scroll views on this side) anywhere on the
  // path scrolls the turn itself: the handler only hears it.
  bool on_scroll_path = false;
  for (view::View* v = hit.view.get(); v != nullptr; v = v->parent()) {
    on_scroll_path = on_scroll_path || v->kind == view::ViewKind::Scroll;
  }
  const bool control = input.modifiers[1] != 0;
  for (view::View* v = hit.view.get(); v != nullptr; v = v->parent()) {
    if (!v->side->event_flags.has(EventKind::Wheel)) continue;
    // A view laid out across the wheel's axis only hears the turn (Control
    // zooms whatever the axis).
    const std::uint8_t own_axis = layout_axis(v->paint_props->layout_axis);
    const bool agrees = control || own_axis == kAxisNone || own_axis == axis;
    // The handler owns the turn only when no native scroll is latched, no scroll view is on the
    // path and the axes agree; otherwise it just listens and wheel_input goes on. The nearest
    // handler settles the matter; those further out are not asked.
    const bool latched = !scroll_latched && !on_scroll_path && agrees;
    if (latched) surface.wheel.event_latch = WheelLatch{view::ViewRef(v), axis, now};
    return {view::ViewRef(v), latched};
  }
  return {};
}

void send_wheel_event(surface::Surface& surface, view::View& target, const WheelInput& input, bool precise) {
  const LocalPoint local = local_point(target, input.x, input.y);
  // Precise input is reported in pixels, notches in lines: a dy of 48 at 16 pixels a line becomes
  // 3.
  const float scale = precise ? 1.0f : 1.0f / kWheelLinePixels;
  ev::WheelPayload payload{.lines = precise ? 0u : 1u,
                           .delta = {input.dx * scale, input.dy * scale},
                           .position = {local.x, local.y},
                           .page_position = {input.x, input.y},
                           .modifiers = payload_modifiers(input.modifiers)};
  surface::send_engine_event(surface, target.node_id, EventKind::Wheel, std::move(payload));
}

// The nearest view under the point that zooms natively or takes pinches.
view::ViewRef zoom_target(surface::Surface& surface, float x, float y) {
  const view::ViewRef root = hit_test_root(surface);
  if (!root) return {};
  const view::HitResult hit = view::hit_test(*root, x, y, false);
  for (view::View* v = hit.view.get(); v != nullptr; v = v->parent()) {
    if (zooms_natively(*v) || v->side->event_flags.has(EventKind::PinchStart) || v->side->event_flags.has(EventKind::PinchEnd)) {
      return view::ViewRef(v);
    }
    bool takes = false;
    {
      auto tables = surface.window_tables.borrow();
      takes = gesture_settings_of(tables->gesture_settings, *v).takes_pinch();
    }
    if (takes) return view::ViewRef(v);
  }
  return {};
}

// A Control-wheel notch: answers whether it zoomed (or found nothing to
// zoom, false).
bool wheel_zoom(surface::Surface& surface, const WheelInput& input) {
  WheelState& wheel = surface.wheel;
  const std::uint64_t notch = ++wheel.notches;
  // The zoom is moved out while the pinch functions run and is stored again only once its ending
  // timer is set. With no target under the point the answer is false, and the caller scrolls
  // instead.
  std::optional<WheelZoom> zoom = std::exchange(wheel.zoom, std::nullopt);
  if (!zoom) {
    view::ViewRef target = zoom_target(surface, input.x, input.y);
    if (!target) return false;
    zoom = WheelZoom{pinch_begin(surface, *target), notch};
    // The wheel never turns anything.
    zoom->gesture.rotation_reported = false;
    pinch_start(surface, zoom->gesture);
  }
  // A dy of -48 gives the exponent 1 and scales by 1.1; a dy of 48 gives -1 and divides by 1.1.
  // The factors multiply over the zoom's notches.
  zoom->gesture.scale *= static_cast<float>(std::pow(kWheelZoomStep, input.dy / -kWheelZoomStepDips));
  zoom->gesture.focal = {input.x, input.y};
  update_pinch(surface, zoom->gesture);
  zoom->notch = notch;
  // The callback holds the surface's key and the notch number, not the surface, which may be gone
  // by then. Earlier timers are left to fire; their older number no longer matches.
  auto started = timer::start(kWheelZoomEndMs, [key = surface.key, notch] { zoom_timer_fired(key, notch); });
  if (!started) {
    QEL_WARN(timer::kInputLogTarget, "{}", timer::kSetTimerFailed);
    // No timer would end it: the zoom ends with this notch.
    pinch_end(surface, zoom->gesture);
    return true;
  }
  wheel.zoom = std::move(zoom);
  return true;
}
}  // namespace

std::uint32_t wheel_scroll_lines() {
  if (!cached_lines) {
    w::SystemParameter p;
    const std::uint32_t lines = w::system_parameters(w::SPI_GETWHEELSCROLLLINES, p) ? p.value : 3;
    cached_lines = lines == w::WHEEL_PAGESCROLL ? kMostWheelLines : std::clamp(lines, 1u, kMostWheelLines);
  }
  return *cached_lines;
}

void reset_wheel_lines_for_testing() { cached_lines.reset(); }

WheelInput make_wheel_input(const surface::Surface& surface, w::Hwnd hwnd, std::uint32_t message, w::WParam wparam,
                            w::LParam lparam, float scale) {
  const w::Point client = w::screen_to_client(hwnd, {w::low_word(lparam), w::high_word(lparam)});
  const std::int32_t delta = w::high_word(static_cast<w::LParam>(wparam));
  // One notch of 120 at 3 lines gives 1 * 3 * 16 = 48 pixels; a delta of 40 gives 16 and counts as
  // precise, since it is not a multiple of 120.
  const float amount = static_cast<float>(delta) / kWheelNotch * static_cast<float>(wheel_scroll_lines()) *
                       kWheelLinePixels;
  const auto now = os::clock::source().now();
  WheelInput input{.time = now > surface.origin ? std::chrono::duration<double>(now - surface.origin).count() : 0.0,
                   .x = static_cast<float>(client.x) / scale,
                   .y = static_cast<float>(client.y) / scale,
                   .modifiers = keyboard_modifiers(),
                   .precise = static_cast<std::uint8_t>(delta % kWheelNotch != 0 ? 1 : 0)};
  if (message == w::WM_MOUSEHWHEEL) {
    input.dx = amount;
  } else {
    input.dy = -amount;
  }
  return input;
}

void wheel_input(surface::Surface& surface, const WheelInput& input) {
  const double now = time_ms(input);
  const bool precise_record = input.precise != 0;
  bool horizontal = std::abs(input.dy) < std::abs(input.dx);
  const bool native_latched =
      surface.wheel.sequence.has_value() || scroll_latch_holds(surface, horizontal, now);
  // While a native scroll holds the turn the hosts are not offered it, so content that slides
  // under the pointer cannot take it over midway.
  if (!native_latched && offer_to_hosts(surface, input)) return;
  surface.pointer.last_pointer = view::Vec2{input.x, input.y};
  const bool shift = input.modifiers[0] != 0;
  const bool control = input.modifiers[1] != 0;
  if (input.dx != 0 || input.dy != 0) {
    bool precise = precise_record;
    // A notched vertical wheel with Shift scrolls sideways, in lines.
    if (input.dx == 0 && !precise && shift) horizontal = true;
    // Asked again because Shift may have changed the axis since the first check.
    const bool scroll_latched = surface.wheel.sequence.has_value() || scroll_latch_holds(surface, horizontal, now);
    const WheelTarget target = wheel_event_target(surface, input, horizontal, scroll_latched);
    if (target.view) {
      send_wheel_event(surface, *target.view, input, precise);
      if (target.latched) return;
    }
  }
  if (input.dy != 0 && control && wheel_zoom(surface, input)) return;
  if (precise_record) {
    wheel_scroll(surface, input.x, input.y, input.dx, input.dy, now, WheelScrollPhase::Precise);
    return;
  }
  float dx = input.dx;
  float dy = input.dy;
  if (shift && dx == 0) std::swap(dx, dy);
  wheel_scroll(surface, input.x, input.y, dx, dy, now, WheelScrollPhase::Notched);
}

std::uint8_t layout_axis(const qel_core::records::LayoutAxis& record) {
  constexpr std::uint8_t kAbsent = 2, kNoFlow = 255;
  if (record.tag == kAbsent) return kAxisNone;
  if (record.a < 2) return kAxisHorizontal;
  if (record.a < 4) return kAxisVertical;
  if (record.b != kNoFlow) return record.b < 2 ? kAxisHorizontal : kAxisVertical;
  // Reached only with a at 4 or more and b at 255. For example, tag 0, p 0 and r 1 give horizontal
  // when q is 2 and kAxisNone when q is 3.
  const bool q_odd = (record.q & 1u) != 0;
  if (record.tag != 0) return record.p == 0 && !q_odd ? kAxisHorizontal : kAxisNone;
  if (record.p != 0) return record.r == 0 ? kAxisVertical : kAxisNone;
  if (record.r != 0) return q_odd ? kAxisNone : kAxisHorizontal;
  return record.q != 0 ? kAxisVertical : kAxisNone;
}

void zoom_timer_fired(std::uint64_t surface_key, std::uint64_t notch) {
  const surface::SurfaceRef surface = surface::surface_for_window(surface_key);
  // Only the timer of the latest notch ends the zoom: after notches 7 and 8, the timer of 7 finds
  // 8 stored and does nothing.
  if (!surface || !surface->wheel.zoom || surface->wheel.zoom->notch != notch) return;
  // The state is cleared before pinch_end, so whatever that call sets off finds no open zoom.
  WheelZoom zoom = std::move(*surface->wheel.zoom);
  surface->wheel.zoom.reset();
  pinch_end(*surface, zoom.gesture);
}

}  // namespace qel_platform_windows::input
