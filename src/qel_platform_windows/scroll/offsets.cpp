// Offsets, their reports, the programmatic requests and the eased scroll.
#include <algorithm>
#include <cmath>

#include "qel_core/messages/engine_event.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/services/request_text.h"
#include "qel_platform_windows/mount/mount_state.h"
#include "qel_platform_windows/scroll/scroll.h"
#include "qel_platform_windows/scroll/scroll_internal.h"
#include "qel_platform_windows/surface/frame_updates.h"
#include "qel_platform_windows/surface/tick.h"
#include "qel_platform_windows/text_input/field_scroll.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_platform_windows::scroll {

namespace vu = qel_core::records;
namespace ee = qel_core::messages;
using qel_core::records::EventKind;
using view::ScrollState;

double now_ms(const surface::Surface& surface) { return surface::surface_now(surface) * 1000.0; }

// Both insets count toward the scrolled length but are not scaled by the zoom. With no insets and
// a viewport 400 high, content of 1000 gives 600 at zoom 1 and 1600 at zoom 2; content that fits
// gives 0. Like the other geometry helpers here it needs a view with scroll state.
Vec2 extent(const View& view) {
  const ScrollState& s = *view.scroll;
  const float z = s.zoom_scale;
  // fmax: a NaN size gives no extent rather than a NaN bound.
  const float x = std::fmax(s.inset_left() + s.inset_right() + z * s.content_size[0] - view.frame.width, 0.0f);
  const float y = std::fmax(s.inset_top() + s.inset_bottom() + z * s.content_size[1] - view.frame.height, 0.0f);
  return {x, y};
}

Range scroll_range(const View& view) {
  const ScrollState& s = *view.scroll;
  const Vec2 e = extent(view);
  // A negative configured refresh height would put the minimum above the
  // maximum; the pull always lies above the content.
  const float refresh_min = !s.horizontal && s.refreshing ? std::fmin(-s.refresh_offset(), 0.0f) : 0.0f;
  Range r;
  // Only a zooming view can move on both axes; for the others the cross axis is pinned to 0. A
  // refresh offset of 80 while refreshing gives min_y -80, so the pulled position counts as inside
  // the range.
  if (s.zooms()) {
    r = {0, e[0], refresh_min, e[1]};
  } else if (s.horizontal) {
    r = {0, e[0], 0, 0};
  } else {
    r = {0, 0, refresh_min, e[1]};
  }
  // The comparisons are negated so that a NaN bound stops here too, not only a reversed one.
  if (!(r.min_x <= r.max_x) || !(r.min_y <= r.max_y)) {
    qel_util::invariant_stop("scroll: a scroll range whose minimum exceeds its maximum");
  }
  return r;
}

// The engine does not hear the overshoot of a rubber band or a pull. With an extent of 600 and no
// inset, 700 is reported as 600 and -30 as 0; with a leading inset of 20, an offset of 0 is
// reported as -20.
Vec2 reported_offset(const View& view) {
  const ScrollState& s = *view.scroll;
  const Vec2 e = extent(view);
  const auto axis = [](float offset, float ext, float lead) {
    const float o = std::isnan(offset) ? 0.0f : offset;
    return std::min(ext, std::max(o, 0.0f)) - lead;
  };
  return {axis(s.offset[0], e[0], s.inset_left()), axis(s.offset[1], e[1], s.inset_top())};
}

double deceleration(const View& view) {
  const ScrollState& s = *view.scroll;
  // The rate is the share of speed kept per millisecond: after 100 ms, 0.99 leaves about 37% and
  // 0.998 about 82%. A NaN, zero or out-of-range setting fails the test below and takes a default.
  const double r = s.config.deceleration_rate;
  if (r > 0 && r < 1) return r;
  const bool snapping = s.config.snap_interval > 0 || !s.config.snap_offsets.empty() || s.config.paging != 0;
  return snapping ? 0.99 : 0.998;
}

// The comparisons are exact on purpose: deceleration() returns these same literals. For a rate
// between 0 and 1 the result is negative.
double log_rate(double r) {
  // The two defaults by their exact logarithms.
  if (r == 0.99) return -0.010050326585769653;
  if (r == 0.998) return -0.002001976827159524;
  return std::log(r);
}

std::uint8_t snaps(const View& view) {
  if (!view.scroll) return 2;
  const auto& c = view.scroll->config;
  if (c.snap_interval > 0 || !c.snap_offsets.empty()) return 1;
  return c.paging != 0 ? 1 : 0;
}

float clamp_into(float v, float lo, float hi) {
  // NaN needs its own test because std::max(v, lo) would hand a NaN v straight through. Should lo
  // exceed hi, hi wins, as the minimum is taken last.
  if (std::isnan(v)) return lo;
  return std::min(std::max(v, lo), hi);
}

Vec2 clamp_offset(const Range& r, Vec2 p) { return {clamp_into(p[0], r.min_x, r.max_x), clamp_into(p[1], r.min_y, r.max_y)}; }

Vec2 centring(const View& view, float zoom) {
  const ScrollState& s = *view.scroll;
  if (!s.zooms() || s.config.center_content == 0) return {0, 0};
  // Half the free space on each side. Content 100 wide at zoom 0.5 in a viewport of 100 leaves 50
  // free, so it is shifted by 25; content that fills the viewport makes this negative and the
  // shift becomes 0.
  const float cx = (view.frame.width - s.inset_left() - s.inset_right() - zoom * s.content_size[0]) * 0.5f;
  const float cy = (view.frame.height - s.inset_top() - s.inset_bottom() - zoom * s.content_size[1]) * 0.5f;
  return {std::max(cx, 0.0f), std::max(cy, 0.0f)};
}

// The inverse of offset_for_focus before its clamp. `zoom` must be the scale that the stored
// offset belongs to, and not 0, so take the point before the offset or zoom changes. Offset 300,
// point 200 and zoom 2 without insets or centring give content point 250.
Vec2 content_point_under(const View& view, float zoom, Vec2 point) {
  const ScrollState& s = *view.scroll;
  const Vec2 c = centring(view, zoom);
  return {(s.offset[0] - s.inset_left() + point[0] - c[0]) / zoom,
          (s.offset[1] - s.inset_top() + point[1] - c[1]) / zoom};
}

// Uses the stored zoom, so a new scale has to be stored first. Content point 250 at zoom 2 with
// anchor 200 gives 2 * 250 - 200 = 300. Near an edge the clamp wins and the point ends up beside
// the anchor.
Vec2 offset_for_focus(const View& view, Vec2 content_point, Vec2 anchor) {
  const ScrollState& s = *view.scroll;
  const float z = s.zoom_scale;
  const Vec2 c = centring(view, z);
  return clamp_offset(scroll_range(view), {s.inset_left() + content_point[0] * z + c[0] - anchor[0],
                                           s.inset_top() + content_point[1] * z + c[1] - anchor[1]});
}

bool outside_range(const View& view, const Range& r) {
  const Vec2& o = view.scroll->offset;
  constexpr float kSlack = 0.5f;
  // The slack covers both ends, but the last test takes it away at the top when no refresh is
  // held: with a range of 0 to 600, 600.2 counts as inside while -0.2 counts as outside.
  return o[0] < r.min_x - kSlack || o[0] > r.max_x + kSlack || o[1] < r.min_y - kSlack || o[1] > r.max_y + kSlack ||
         (o[1] < 0 && r.min_y == 0);
}

namespace {

// The animated values bound to the view's offset and pull take their new
// values.
void follow_offset(surface::Surface& surface, View& view) {
  const ScrollState& s = *view.scroll;
  // A graph the caller is changing is left alone.
  if (surface.graph.is_borrowed()) return;
  const std::array<float, 2> offset{s.offset[0] - s.inset_left(), s.offset[1] - s.inset_top()};
  // The sign is turned so that pulling down is positive: an offset of -30 is a pull of 30. The
  // leading inset is not subtracted here, unlike in the offset above.
  const float pull = s.horizontal ? 0.0f : -s.offset[1];
  // The graph is borrowed only for this condition, so it is free again when the frame updates run
  // below.
  if (!graph::scroll_moved(*surface.graph.borrow_mut(), view.node_id, offset, pull)) return;
  // The views bound to the values follow without waiting for a frame; while
  // the views are being changed, the drain's or the tick's frame updates
  // carry the change.
  if (!surface.mount_table.is_borrowed()) surface::run_frame_updates(surface);
}

}  // namespace

// The new offset is stored before the sticky views, the bound values and the report, which read it
// from the state. A call that changes nothing returns early and neither wakes the indicator nor
// asks for a frame.
void set_offset(surface::Surface& surface, View& view, float x, float y) {
  ScrollState* s = view.scroll.get();
  if (s == nullptr) return;
  // 1. NaN never enters the state: that coordinate keeps its value.
  if (std::isnan(x)) x = s->offset[0];
  if (std::isnan(y)) y = s->offset[1];
  // The flag is consumed before the early return, so it forces exactly one call. It lets a zoom
  // change be reported although the offset stayed equal.
  const bool forced = std::exchange(s->force_offset, false);
  if (x == s->offset[0] && y == s->offset[1] && !forced) return;
  // 2. The pull above a vertical view's content.
  s->offset = {x, y};
  // At or below the start nothing is pulled any more, so closing is over. The spinner is reset
  // only when no refresh is running, since a running one keeps turning while the user scrolls.
  if (!s->horizontal && y >= 0) {
    s->refresh_closing = false;
    if (!s->refreshing) {
      s->spinner_start.reset();
      s->spinner_angle = 0;
    }
  }
  // 3. The indicator wakes.
  if (s->indicator_shown) {
    s->indicator_activity = now_ms(surface);
    s->indicator_opacity = 1;
    s->indicator_fading = false;
  }
  // 4, 5. Changed, repainted; its sticky views and bound values follow.
  s->changed = true;
  view::mark_dirty(view);
  apply_sticky_offsets(surface, view);
  follow_offset(surface, view);
  // 7. One report per frame while shown, else at once.
  if (view::root_has_host(view)) {
    // The flag keeps it to one callback however many moves a frame has: three calls in a row queue
    // one frame step, which reports the last offset.
    if (!std::exchange(s->tick_queued, true)) schedule_tick(surface, view);
  } else {
    report(surface, view);
  }
}

// Does not look at or set tick_queued. Callers set the flag first and call this only if it was
// clear, otherwise the view would be stepped twice in a frame.
void schedule_tick(surface::Surface& surface, View& view) {
  const std::uint64_t key = surface.key;
  ViewRef held(&view);
  surface::FrameCallback callback;
  // The surface is looked up again by its key when the callback runs, because it may be gone by
  // then; an empty answer is given in that case. The captured ViewRef keeps the view alive until
  // the callback is dropped.
  callback.call = [key, held](double now) -> surface::FrameAnswer {
    surface::SurfaceRef s = surface::surface_for_window(key);
    if (!s) return {};
    return frame_step(*held, *s, now);
  };
  callback.flag = 1;
  callback.value = surface::surface_now(surface);
  surface.frame_callbacks.borrow_mut()->push_back(std::move(callback));
  surface::ensure_ticker(surface);
}

namespace {

void send_to_engine(surface::Surface& surface, ee::EngineEvent event) {
  surface::send_engine_message(surface, std::move(event));
}

}  // namespace

void report(surface::Surface& surface, View& view) {
  ScrollState* s = view.scroll.get();
  if (s == nullptr || !s->changed) return;
  // Cleared before sending, so a second call without a new change sends nothing.
  s->changed = false;
  // A reported zoom of 0 means none was noted yet. A view that does not zoom then stays quiet
  // about its scale, but the scale is still noted below, so a later change is sent.
  const bool zoom_due =
      s->zoom_scale != s->reported_zoom && (s->reported_zoom != 0 || s->zooms());
  s->reported_zoom = s->zoom_scale;
  const float zoom = s->zoom_scale;
  const std::uint32_t sequence = s->scroll_sequence;
  const Vec2 offset = reported_offset(view);
  if (zoom_due) send_to_engine(surface, ee::ScrollValue{view.node_id, zoom});
  send_to_engine(surface, ee::ScrollOffset{{offset[0], offset[1]}, view.node_id, sequence});
  // A view that listens to onScroll hears each move of its offset, with
  // its sizes and zoom; the engine thins them under scrollEventThrottle.
  if (view.side->event_flags.has(EventKind::Scroll) && s->scroll_event_offset != offset) {
    // Remembering the offset separates onScroll from the position report: a repeated request to
    // the same place sends a report with a new sequence number but no second onScroll.
    s->scroll_event_offset = offset;
    vu::FieldList fields;
    fields.fields = {{std::string(vu::kScrollEventOffset), vu::PointF{offset[0], offset[1]}},
                     {std::string(vu::kScrollEventContentSize), vu::SizeF{s->content_size[0], s->content_size[1]}},
                     {std::string(vu::kScrollEventSize), vu::SizeF{view.frame.width, view.frame.height}},
                     {std::string(vu::kScrollEventZoomScale), static_cast<double>(zoom)}};
    surface::send_engine_event(surface, view.node_id, EventKind::Scroll, std::move(fields));
  }
}

void emit_event(surface::Surface& surface, View& view, EventKind kind) {
  // An end is heard after the move that reached its offset: a move made in
  // this step (a key's jump, an animation's last frame) is reported first
  // rather than at the next frame.
  if (kind == EventKind::ScrollEnd || kind == EventKind::MomentumEnd) report(surface, view);
  // At the end of a scroll the snapping values that follow its offset glide
  // to a bound; the ticker runs them.
  if (kind == EventKind::ScrollEnd && !surface.graph.is_borrowed() &&
      graph::scroll_ended(*surface.graph.borrow_mut(), view.node_id) > 0) {
    surface::ensure_ticker(surface);
  }
  // Tested only after the report and the snapping above, which must happen whether or not the
  // script listens.
  if (!view.side->event_flags.has(kind)) return;
  const Vec2 offset = view.scroll ? reported_offset(view) : Vec2{0, 0};
  surface::send_engine_event(surface, view.node_id, kind, vu::Offset{{offset[0], offset[1]}});
}

// Sends onMomentumEnd at most and no onScrollEnd, so an animated scroll cut short here loses the
// end event it was flagged for; the new motion has to supply its own.
void settle_scroll(surface::Surface& surface, View& view) {
  ScrollState* s = view.scroll.get();
  if (s == nullptr) return;
  bool momentum_end = false;
  if (s->phase() == view::phase::kMomentum) momentum_end = true;
  if (const auto* a = std::get_if<view::ScrollAnimationPhase>(&s->phase_data)) momentum_end = a->momentum_end;
  // Both flags are read before this, since the assignment destroys the phase that `a` points into.
  // The view is already idle when the event goes out.
  s->phase_data = view::IdlePhase{};
  if (momentum_end) emit_event(surface, view, EventKind::MomentumEnd);
}

void end_events(surface::Surface& surface, View& view, bool momentum_end, bool scroll_end) {
  if (momentum_end) emit_event(surface, view, EventKind::MomentumEnd);
  if (scroll_end) emit_event(surface, view, EventKind::ScrollEnd);
}

void animate_to(surface::Surface& surface, View& view, float x, float y, double duration_ms, bool momentum_end,
                bool scroll_end, double started_ms_ago) {
  ScrollState* s = view.scroll.get();
  if (s == nullptr) return;
  // The target is clamped once, here, against the range at the start.
  const Vec2 to = clamp_offset(scroll_range(view), {x, y});
  const float distance = std::max(std::abs(to[0] - s->offset[0]), std::abs(to[1] - s->offset[1]));
  // Written as a negation so that a NaN duration jumps as well. Going from 100 to 100.3 is a
  // distance of 0.3 and also jumps, with the end events sent at once instead of by a frame.
  if (!(duration_ms > 0) || distance < 0.5f) {
    s->phase_data = view::IdlePhase{};
    set_offset(surface, view, to[0], to[1]);
    end_events(surface, view, momentum_end, scroll_end);
    return;
  }
  s->phase_data = view::ScrollAnimationPhase{momentum_end, scroll_end, s->offset, to, now_ms(surface) - started_ms_ago,
                                             duration_ms};
  if (!std::exchange(s->tick_queued, true)) schedule_tick(surface, view);
}

namespace {

void scroll_to(surface::Surface& surface, View& view, std::optional<Vec2> requested, bool animated) {
  ScrollState& s = *view.scroll;
  Vec2 target = s.offset;
  if (requested) {
    // A request names a place in the content without the leading inset: 0 with an inset of 20
    // becomes offset 20. A view that does not zoom takes its own axis only and keeps the other
    // coordinate.
    if (s.zooms()) {
      target = {s.inset_left() + (*requested)[0], s.inset_top() + (*requested)[1]};
    } else if (s.horizontal) {
      target[0] = s.inset_left() + (*requested)[0];
    } else {
      target[1] = s.inset_top() + (*requested)[1];
    }
  } else {
    // To the end of the main axis.
    const Vec2 e = extent(view);
    (s.horizontal ? target[0] : target[1]) = s.horizontal ? e[0] : e[1];
  }
  // The number and the changed flag are set even if the offset will not move, so that the engine
  // gets an answer to each request.
  ++s.scroll_sequence;
  s.changed = true;
  target = clamp_offset(scroll_range(view), target);
  // Ends the earlier motion before the new one starts. If that sends onMomentumEnd, emit_event
  // first reports the old offset, already under the new sequence number.
  settle_scroll(surface, view);
  if (animated) {
    animate_to(surface, view, target[0], target[1], kAnimationMs, false, true);
  } else {
    set_offset(surface, view, target[0], target[1]);
  }
  // Sent now and not at the next frame. For an animation that has just begun this carries the
  // starting offset.
  report(surface, view);
  // A jump ends its scroll at once, after its report, as an animated one
  // does at its end.
  if (!animated) end_events(surface, view, false, true);
}

// The cast is unchecked: call this only for kinds whose box holds a ScrollCommand. ScrollToIndex
// boxes another type.
const ee::ScrollCommand* scroll_payload(const vu::ViewCommand& command) {
  const auto* boxed = std::get_if<vu::ViewCommand::Boxed>(&command.args);
  if (boxed == nullptr || !*boxed) return nullptr;
  return static_cast<const ee::ScrollCommand*>(boxed->get());
}

}  // namespace

void apply_command(surface::Surface& surface, View& view, const vu::ViewCommand& command) {
  using ee::ViewCommandKind;
  const auto kind = ee::view_command_of(command.code);
  if (!kind) return;
  switch (*kind) {
    case ViewCommandKind::ScrollTo: {
      // A text field scrolls its own text, vertically.
      if (const auto* to = std::get_if<vu::ViewCommand::ScrollTo>(&command.args); to && view.text_field) {
        text_input::scroll_to(view, to->y);
        return;
      }
      if (!view.scroll) return;
      if (const auto* to = std::get_if<vu::ViewCommand::ScrollTo>(&command.args)) {
        scroll_to(surface, view, Vec2{to->x, to->y}, to->animated != 0);
      } else if (const auto* boxed = scroll_payload(command)) {
        scroll_to(surface, view, Vec2{boxed->x, boxed->y}, boxed->animated);
      }
      return;
    }
    case ViewCommandKind::ScrollToEnd: {
      if (!view.scroll) return;
      const auto* end = scroll_payload(command);
      // A missing payload means a jump.
      scroll_to(surface, view, std::nullopt, end != nullptr && end->animated);
      return;
    }
    case ViewCommandKind::ZoomTo: {
      const auto* zoom = scroll_payload(command);
      if (zoom == nullptr) return;
      std::optional<Vec2> center;
      if (zoom->center) center = Vec2{(*zoom->center)[0], (*zoom->center)[1]};
      // The command's x carries the scale.
      zoom_to(surface, view, zoom->x, center, zoom->animated);
      return;
    }
    case ViewCommandKind::ScrollToIndex:
      QEL_DEBUG(kLogTarget, "scroll: {} is not supported", qel_core::services::request_text(command));
      return;
    default: return;
  }
}

void apply_batch_work(surface::Surface& surface) {
  std::vector<mount::WindowTables::ScrollCommand> commands;
  std::vector<ViewRef> followups;
  {
    // The lists are moved out and the borrow ends with this block, before any command runs.
    // Requests queued while the commands run land in the emptied lists and wait for the next call.
    auto tables = surface.window_tables.borrow_mut();
    commands = std::exchange(tables->scroll_commands, {});
    followups = std::exchange(tables->scroll_followups, {});
  }
  for (const auto& c : commands) apply_command(surface, *c.view, c.command);
  for (const ViewRef& v : followups) {
    ScrollState* s = v->scroll.get();
    if (s == nullptr) continue;
    if (const std::optional<view::ScrollAnimation> a = std::exchange(s->animation, std::nullopt)) {
      // The animation's target is clamped into the range, so a separate settle is not needed.
      s->settle_pending = false;
      // The drag keeps control; the animation was already taken out and is dropped, not postponed.
      if (s->phase() == view::phase::kDragging) continue;
      animate_to(surface, *v, a->x, a->y, a->duration_ms, false, false);
      continue;
    }
    // The order of the operands matters: without a pending settle, tick_queued must not be
    // touched, or it would be set with no callback behind it.
    if (std::exchange(s->settle_pending, false) && !std::exchange(s->tick_queued, true)) {
      // The frame step brings an idle view back into its range.
      schedule_tick(surface, *v);
    }
  }
}

}  // namespace qel_platform_windows::scroll
