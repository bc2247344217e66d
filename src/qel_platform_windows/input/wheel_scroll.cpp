/*
 * Scrolls views natively for the wheel, in one of two ways. A notch finds the innermost view that
 * can still move, latches it for a short while and usually animates it towards a target; a precise
 * delta opens a sequence that keeps to one view and moves it at once, until it has been idle long
 * enough. The latch and the sequence live in the surface's wheel state, so they outlast one event.
 * The sequence is closed by a timer, by an explicit end, or by the next delta when no timer could
 * be set; drag events mark its start and end on enabled scroll views.
 */
#include "qel_platform_windows/input/wheel_scroll.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <vector>

#include "os/textedit/textedit_values.h"
#include "os/window/types.h"
#include "qel_platform_windows/input/press.h"
#include "qel_platform_windows/mount/mount_state.h"
#include "qel_platform_windows/scroll/scroll.h"
#include "qel_platform_windows/surface/tick.h"
#include "qel_platform_windows/text_input/text_field.h"
#include "qel_platform_windows/timer/thread_timer.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_platform_windows/view/hit_testing.h"
#include "qel_util/log.h"

namespace qel_platform_windows::input {

namespace {

using qel_core::records::EventKind;
using view::View;

bool is_horizontal(float dx, float dy) { return std::abs(dx) > std::abs(dy); }

bool is_scroll_view(const View& view) { return view.kind == view::ViewKind::Scroll; }

// A precise sequence holds the view (it does not move by itself).
bool held_by_sequence(const view::ScrollState& s) {
  const auto* wheel = std::get_if<view::WheelPhase>(&s.phase_data);
  return wheel != nullptr && wheel->held;
}

bool snaps(const view::ScrollState& s) {
  return s.config.snap_interval > 0 || !s.config.snap_offsets.empty() || s.config.paging != 0;
}

// The wheel's delta along a view that scrolls on one axis: a horizontal
// view takes the horizontal delta when there is one (reversed when the view
// is mirrored), else the vertical one.
float axis_delta(const view::ScrollState& s, float dx, float dy) {
  if (!s.horizontal) return dy;
  if (dx != 0) return s.mirrored ? -dx : dx;
  return dy;
}

// The scroll view's offset moved by the delta within its range: at once
// or along the wheel's curve.
void scroll_by(surface::Surface& surface, View& view, float dx, float dy, bool smooth) {
  scroll::scroll_by(surface, view, dx, dy, smooth);
}

// A notch on a scroll view with scroll state, its delta already in the
// view's lines.
void notch_scroll_view(surface::Surface& surface, View& view, float dx, float dy) {
  view::ScrollState& s = *view.scroll;
  if (s.smooth_wheel && !s.zooms() && !snaps(s)) {
    scroll_by(surface, view, dx, dy, true);
    return;
  }
  if (s.config.enabled == 0) return;
  if (s.zooms() || snaps(s)) {
    scroll_by(surface, view, dx, dy, false);
    return;
  }
  // While a vertical view is refreshing, its range begins above the content: with a refresh offset
  // of 60 the lower bound is -60, so a notch does not clamp the pulled-down gap away.
  const float lower = !s.horizontal && s.refreshing ? -s.config.refresh_offset.value_or(kWheelRefreshPull) : 0.0f;
  const scroll::Vec2 extent = scroll::extent(view);
  const std::size_t axis = s.horizontal ? 0 : 1;
  const float upper = std::max(lower, extent[axis]);
  const float delta = axis_delta(s, dx, dy);
  const float offset = s.offset[axis];
  if (offset < lower - 0.5f || offset > upper + 0.5f) {
    scroll_by(surface, view, dx, dy, false);
    return;
  }
  if (held_by_sequence(s)) return;
  const auto* animation = std::get_if<view::ScrollAnimationPhase>(&s.phase_data);
  // Notches add up from where the running animation is heading: at offset 20 on the way to 48, a
  // further 48 aims at 96, not 68.
  const float base = animation != nullptr ? animation->to[axis] : offset;
  const float target = std::clamp(base + delta, lower, upper);
  if (std::abs(target - base) < 0.5f) return;
  scroll::settle_scroll(surface, view);
  view::Vec2 to = s.offset;
  to[axis] = target;
  // The animation starts a frame back and its first tick comes at once:
  // the notch shows without waiting for the next blank. It ends the scroll
  // (onScrollEnd) unless a further notch takes over first.
  scroll::animate_to(surface, view, to[0], to[1], kWheelAnimationMs, false, true, kWheelFrameMs);
  surface::tick_for_input(surface);
}

void notched(surface::Surface& surface, float x, float y, float dx, float dy, double time) {
  if (dx == 0 && dy == 0) return;
  const bool horizontal = is_horizontal(dx, dy);
  view::ViewRef target;
  // A latched view takes the notch without a new search, even at the end of its range, so a quick
  // turn does not jump to an outer view. Each notch that finds a target restarts the latch's time.
  if (scroll_latch_holds(surface, horizontal, time)) {
    target = surface.wheel.scroll_latch->view;
  } else {
    target = wheel_target_at(surface, x, y, dx, dy);
  }
  if (!target) {
    surface.wheel.scroll_latch.reset();
    return;
  }
  surface.wheel.scroll_latch = WheelLatch{target, horizontal ? kAxisHorizontal : kAxisVertical, time};
  if (!is_scroll_view(*target)) {
    scroll_view_by(surface, *target, dx, dy);
    return;
  }
  if (target->scroll && target->scroll->config.wheel_line_height > 0) {
    // A line height of 32 doubles the delta, 48 to 96, since the delta was computed at 16 pixels a
    // line. Precise deltas do not come through here.
    const float factor = target->scroll->config.wheel_line_height / 16.0f;
    dx *= factor;
    dy *= factor;
  }
  if (surface.window_tables.borrow()->reduce_motion) {
    scroll_view_by(surface, *target, dx, dy);
    return;
  }
  if (!target->scroll) return;
  notch_scroll_view(surface, *target, dx, dy);
}

void end_sequence(surface::Surface& surface) {
  // Taking the sequence out first makes a second call do nothing, including one set off by the
  // event sent below.
  const std::optional<PreciseSequence> sequence = std::exchange(surface.wheel.sequence, std::nullopt);
  if (!sequence || !sequence->view || !is_scroll_view(*sequence->view)) return;
  View& view = *sequence->view;
  // The hold is missing when the view was disabled at the start or has since changed phase; no
  // drag end is sent then.
  if (!view.scroll || !held_by_sequence(*view.scroll)) return;
  view.scroll->phase_data = view::IdlePhase{};
  scroll::emit_event(surface, view, EventKind::ScrollDragEnd);
  scroll::release(surface, view, 0, 0, 0);
}

void precise(surface::Surface& surface, float x, float y, float dx, float dy, double time) {
  if (dx == 0 && dy == 0) return;
  WheelState& wheel = surface.wheel;
  // Without its timer a sequence ends when the next event finds it idle.
  if (wheel.sequence && !wheel.sequence_timer_armed && time - wheel.sequence->time >= kPreciseIdleMs) {
    end_sequence(surface);
  }
  if (!wheel.sequence) {
    view::ViewRef target = wheel_target_at(surface, x, y, dx, dy);
    if (!target) return;
    // The sequence is stored before the drag starts, because the start event may reach code that
    // ends it; hence the second check below.
    wheel.sequence = PreciseSequence{target, time};
    if (is_scroll_view(*target)) start_precise_drag(surface, *target);
    // A timer left from an earlier sequence serves the new one: sequence_timer_fired measures the
    // idle time afresh.
    if (!wheel.sequence_timer_armed) wheel.sequence_timer_armed = arm_sequence_timer(surface, kPreciseIdleMs);
  }
  if (!wheel.sequence) return;
  wheel.sequence->time = time;
  view::ViewRef target = wheel.sequence->view;
  scroll_view_by(surface, *target, dx, dy);
}

// The views a wheel turn over `view` may scroll, innermost first: its
// ancestors, except that a view standing in for another (a text field's
// built-in bar, laid over the field beside it) hands on to that view and
// its ancestors, so the turn scrolls the field.
std::vector<view::ViewRef> wheel_path(surface::Surface& surface, View& view) {
  std::vector<view::ViewRef> path;
  for (View* v = &view; v != nullptr; v = v->parent()) {
    path.emplace_back(v);
    const std::optional<qel_core::records::NodeId> target = v->paint_props->scroll_target;
    if (!target) continue;
    View* field = surface.mount_table.borrow()->views.get(*target);
    // A target that is missing, is the view itself or has no host at its root is ignored, and the
    // walk goes on to the parent.
    if (field == nullptr || field == v || !view::root_has_host(*field)) continue;
    std::vector<view::ViewRef> rest = view::ancestor_chain(*field);
    path.insert(path.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    return path;
  }
  return path;
}

// The text field that a view holds and that scrolls with the wheel.
text_input::TextField* multiline_field(View& view) {
  text_input::TextField* field = view.text_field.get();
  return field != nullptr && text_input::field_multiline(*field) ? field : nullptr;
}

}  // namespace

bool latched_view_usable(View& view) {
  if (!view::root_has_host(view)) return false;
  // The walk starts with the view itself: hiding an ancestor or turning off its pointer events
  // also ends a latch, though the view's own props are unchanged.
  for (const View* v = &view; v != nullptr; v = v->parent()) {
    if (v->paint_props->hidden || v->paint_props->pointer_events == view::kPointerNone) return false;
  }
  return true;
}

bool scroll_latch_holds(const surface::Surface& surface, bool horizontal, double now) {
  const std::optional<WheelLatch>& latch = surface.wheel.scroll_latch;
  return latch && latch->view && latch->axis == (horizontal ? kAxisHorizontal : kAxisVertical) &&
         now - latch->time < kWheelLatchMs && latched_view_usable(*latch->view);
}

std::uint8_t scroll_axis(const View& view) {
  if (view.scroll) return view.scroll->horizontal ? kAxisHorizontal : kAxisVertical;
  if (view.text_field) return text_input::field_multiline(*view.text_field) ? kAxisVertical : kAxisNone;
  return kAxisNone;
}

std::optional<FieldScroll> text_field_scroll_state(const text_input::TextField& field) {
  if (!field.pair.services) return std::nullopt;
  os::textedit::TextServices& services = *field.pair.services;
  os::window::Point at{0, 0};
  (void)services.send_message(os::textedit::EM_GETSCROLLPOS, 0,
                              static_cast<os::textedit::LParam>(reinterpret_cast<std::intptr_t>(&at)));
  os::textedit::VScrollInfo info;
  if (auto got = services.get_vscroll()) info = *got;
  std::int32_t page = info.page;
  if (page <= 0 && field.pair.host) page = field.pair.host->client_rect.height();
  // For a range of 0 to 900 and a page of 300 the largest position is 600; a range shorter than
  // the page, say 0 to 200, gives 0. A page of 0 or less has been replaced by the host's client
  // height, if there is a host.
  return FieldScroll{at.y, std::max({info.min, info.max - page, 0})};
}

view::ViewRef wheel_target_at(surface::Surface& surface, float x, float y, float dx, float dy) {
  const view::ViewRef root = hit_test_root(surface);
  if (!root) return {};
  const view::HitResult hit = view::hit_test(*root, x, y, false);
  if (!hit.view) return {};
  const std::vector<view::ViewRef> path = wheel_path(surface, *hit.view);
  const std::uint8_t axis = is_horizontal(dx, dy) ? kAxisHorizontal : kAxisVertical;
  // One view on the turn's axis is enough to rule out the others, even if it is at its end: a
  // vertical turn over a horizontal list in a vertical page goes to the page. With no vertical
  // view on the path, the list may take it.
  const bool any_on_axis = std::ranges::any_of(path, [&](const view::ViewRef& v) { return scroll_axis(*v) == axis; });
  for (const view::ViewRef& v : path) {
    if (any_on_axis && scroll_axis(*v) != axis) continue;
    if (is_scroll_view(*v) && v->scroll && scroll::can_scroll_by(*v, dx, dy)) return v;
    if (std::abs(dx) > std::abs(dy) || dy == 0) continue;
    const text_input::TextField* field = multiline_field(*v);
    if (field == nullptr) continue;
    if (const std::optional<FieldScroll> f = text_field_scroll_state(*field)) {
      if ((dy > 0 && f->position < f->largest) || (dy < 0 && f->position > 0)) return v;
    }
  }
  return {};
}

void scroll_view_by(surface::Surface& surface, View& view, float dx, float dy) {
  if (is_scroll_view(view) && view.scroll) {
    scroll_by(surface, view, dx, dy, false);
    return;
  }
  text_input::TextField* field = multiline_field(view);
  if (field == nullptr) return;
  const std::optional<FieldScroll> state = text_field_scroll_state(*field);
  if (!state) return;
  // The delta is scaled to the units of the field's position: at scale 1.5 and position 100, a dy
  // of 48 gives 172.
  const double moved = std::round(static_cast<double>(std::max(field->scale, 0.01f)) * dy + state->position);
  constexpr double kLow = std::numeric_limits<std::int32_t>::min();
  constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
  // Converting NaN or a value outside the integer's range is undefined, so both are dealt with
  // before the cast.
  const std::int32_t wanted = std::isnan(moved) ? 0 : static_cast<std::int32_t>(std::clamp(moved, kLow, kHigh));
  // Scrolling down does not pull back a field already past its largest position: at 610 with a
  // largest of 600 it stays at 610.
  const std::int32_t next =
      dy > 0 ? std::max(state->position, std::min(wanted, state->largest)) : std::max(wanted, 0);
  if (next == state->position) return;
  os::window::Point at{0, next};
  (void)field->pair.services->send_message(os::textedit::EM_SETSCROLLPOS, 0,
                                           static_cast<os::textedit::LParam>(reinterpret_cast<std::intptr_t>(&at)));
  if (field->pair.host) field->pair.host->needs_repaint = true;
  view::mark_dirty(view);
  // The caret moved on the screen: a focused field reports it.
  (void)text_input::flush_host_changes(&surface, view, *field);
}

void start_precise_drag(surface::Surface& surface, View& view) {
  view::ScrollState* s = view.scroll.get();
  if (s == nullptr || s->config.enabled == 0) return;
  scroll::settle_scroll(surface, view);
  s->phase_data = view::WheelPhase{.held = true, .last_wheel = scroll::now_ms(surface)};
  scroll::emit_event(surface, view, EventKind::ScrollDragStart);
}

bool arm_sequence_timer(surface::Surface& surface, double delay_ms) {
  // Rounding up keeps the delay from being cut short (0.4 becomes 1), and the bounds keep the
  // conversion to 32 bits defined.
  const double ms = std::clamp(std::ceil(delay_ms), 0.0, 4294967295.0);
  auto started = timer::start(static_cast<std::uint32_t>(ms), [key = surface.key] { sequence_timer_fired(key); });
  if (!started) QEL_WARN(timer::kInputLogTarget, "{}", timer::kSetTimerFailed);
  return started.has_value();
}

void sequence_timer_fired(std::uint64_t surface_key) {
  const surface::SurfaceRef surface = surface::surface_for_window(surface_key);
  if (!surface) return;
  WheelState& wheel = surface->wheel;
  if (!wheel.sequence) {
    wheel.sequence_timer_armed = false;
    return;
  }
  // Deltas update the time but do not re-arm a running timer. If it fires 30 ms after the last
  // delta and the limit is longer, it is set again for the limit less those 30 ms, at least 1 ms.
  const double idle = scroll::now_ms(*surface) - wheel.sequence->time;
  if (idle < kPreciseIdleMs) {
    wheel.sequence_timer_armed = arm_sequence_timer(*surface, std::max(kPreciseIdleMs - idle, 1.0));
    if (wheel.sequence_timer_armed) return;
  }
  wheel.sequence_timer_armed = false;
  // If re-arming failed, the sequence stays open with the flag cleared, and precise ends it on the
  // next delta that finds it idle.
  if (idle >= kPreciseIdleMs) end_sequence(*surface);
}

void wheel_scroll(surface::Surface& surface, float x, float y, float dx, float dy, double time,
                  WheelScrollPhase phase) {
  switch (phase) {
    case WheelScrollPhase::Notched:
      notched(surface, x, y, dx, dy, time);
      return;
    case WheelScrollPhase::Precise:
      precise(surface, x, y, dx, dy, time);
      return;
    case WheelScrollPhase::End:
      end_sequence(surface);
      return;
  }
}

}  // namespace qel_platform_windows::input
