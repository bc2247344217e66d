// Drags, releases (bounce back, snapping, momentum) and the frame step.
#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <vector>

#include "qel_core/geometry/scroll_geometry.h"
#include "qel_platform_windows/scroll/scroll.h"
#include "qel_platform_windows/scroll/scroll_internal.h"
#include "qel_platform_windows/timer/thread_timer.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_util/log.h"

namespace qel_platform_windows::scroll {

using qel_core::records::EventKind;
using view::ScrollState;
namespace ph = view::phase;

namespace {

// The rubber band: overscroll d approaches but never reaches one viewport.
float rubber_band(float d, float viewport) {
  // The floor of 1 keeps a view without size from dividing by zero.
  const float size = std::max(viewport, 1.0f);
  // With d = 100 and a viewport of 500 the fraction is 0.11, so the result is (1 - 1 / 1.11) *
  // 500, about 49.5: the content moves roughly half as far as the pointer at first, and ever less
  // after that.
  return (1.0f - 1.0f / (d * 0.55f / size + 1.0f)) * size;
}

// Turns an unbounded drag position into the offset to show. Inside lo to hi it is unchanged;
// beyond a limit only the excess is banded, or cut off when the view does not bounce.
float band_axis(float raw, float lo, float hi, float viewport, bool bounces) {
  if (raw < lo) return bounces ? lo - rubber_band(lo - raw, viewport) : lo;
  if (raw > hi) return bounces ? hi + rubber_band(raw - hi, viewport) : hi;
  return raw;
}

}  // namespace

// Copies the scroll state into the form the shared geometry functions take. It is a snapshot, so
// take a new one after the offset or zoom changes. The view must have a scroll state; it is
// dereferenced without a check.
qel_core::geometry::ScrollGeometry geometry_of(const View& view) {
  const ScrollState& s = *view.scroll;
  qel_core::geometry::ScrollGeometry g;
  g.content_inset = {s.inset_top(), s.inset_right(), s.inset_bottom(), s.inset_left()};
  g.scrollbar_inset = {s.scrollbar_inset[0], s.scrollbar_inset[1], s.scrollbar_inset[2], s.scrollbar_inset[3]};
  g.min_zoom = s.config.min_zoom;
  g.max_zoom = s.config.max_zoom;
  g.zoom_enabled = s.config.zoom_enabled != 0;
  g.center_content = s.config.center_content != 0;
  g.scroll_enabled = s.config.enabled != 0;
  g.shows_indicator = s.indicator_shown;
  g.horizontal = s.horizontal;
  g.right_to_left = s.mirrored;
  g.refreshing = s.refreshing;
  g.refresh_offset = s.config.refresh_offset;
  g.content_width = s.content_size[0];
  g.content_height = s.content_size[1];
  g.offset = {s.offset[0], s.offset[1]};
  g.zoom = s.zoom_scale;
  return g;
}

namespace {

// The snap points of a release, in reported units (less the lead).
void snap_points(const View& view, float m, std::vector<float>& out) {
  const ScrollState& s = *view.scroll;
  const float viewport = s.horizontal ? view.frame.width : view.frame.height;
  const float i = s.config.snap_interval;
  // The settings exclude one another in this order: interval, listed offsets, paging. With none of
  // them set, out stays empty and the release does not snap.
  if (i > 0) {
    const float a = s.snap_alignment == view::kSnapCenter ? (viewport - i) * 0.5f
                    : s.snap_alignment == view::kSnapEnd  ? viewport - i
                                                          : 0.0f;
    // Interval 200, viewport 300, centred, m = 500: a = 50 and n = ceil(550 / 200) = 3, giving
    // -50, 150, 350 and 550, clamped to 0, 150, 350 and 500. The floor of 0 keeps one point when
    // an interval wider than the viewport makes m + a negative.
    const float n = std::max(std::ceil((m + a) / i), 0.0f);
    for (float k = 0; k <= n; ++k) out.push_back(clamp_into(k * i - a, 0, m));
  } else if (!s.config.snap_offsets.empty()) {
    for (float o : s.config.snap_offsets) out.push_back(clamp_into(o, 0, m));
  } else if (s.config.paging != 0) {
    const float page = std::max(viewport, 1.0f);
    // Viewport 400 and m = 1000 give n = 3 and the points 0, 400, 800 and 1000; the last page is
    // cut to the end of the content.
    const float n = std::ceil(m / page);
    for (float k = 0; k <= n; ++k) out.push_back(std::min(k * page, m));
  }
}

// The nearest point (the first of equally near ones).
float nearest(const std::vector<float>& points, float p) {
  // Needs at least one point; snap_target returns before this call when there is none.
  float best = points.front();
  for (float q : points) {
    if (std::abs(q - p) < std::abs(best - p)) best = q;
  }
  return best;
}

// Picks where a release comes to rest. v is the speed per millisecond, p the current offset less
// the lead, m the largest such offset, and the result is in the same units as p. No value means
// that the view does not snap and release goes on to glide or stop.
std::optional<float> snap_target(const View& view, float v, float p, float m, double ln_r) {
  const ScrollState& s = *view.scroll;
  if (s.zooms()) return std::nullopt;
  std::vector<float> points;
  snap_points(view, m, points);
  if (points.empty()) return std::nullopt;
  // Stepping views move at most to the neighbouring point however fast the release was; the others
  // aim for where a glide would have ended.
  const bool step = s.disable_interval_momentum ||
                    (s.config.paging != 0 && s.config.snap_interval <= 0 && s.config.snap_offsets.empty());
  const float main = s.horizontal ? s.offset[0] : s.offset[1];
  const float lead = s.horizontal ? s.inset_left() : s.inset_top();
  // A speed that decays exponentially covers -v / ln_r in total: v = 1 and ln_r = -0.002 add 500
  // to the offset. The lead is taken off because the points are measured without it.
  const float q = step ? p : static_cast<float>(main - v / ln_r - lead);
  // Beyond 0.3 either way the direction decides, else the nearest point. Both scans return their
  // first match, so they rely on the points running in ascending order.
  if (v > 0.3f) {
    // The next point ahead: past p by half a pixel one step at a time, at
    // the resting point (within half a pixel) when projected.
    for (float point : points) {
      if (step ? point > q + 0.5f : point >= q - 0.5f) return point;
    }
    return m;
  }
  if (v < -0.3f) {
    for (auto it = points.rbegin(); it != points.rend(); ++it) {
      if (step ? *it < q - 0.5f : *it <= q + 0.5f) return *it;
    }
    return 0.0f;
  }
  return nearest(points, q);
}

// Frames are needed until this time (ms) while the phase moves.
double motion_deadline(const ScrollState& s, double t, double r) {
  if (const auto* m = std::get_if<view::MomentumPhase>(&s.phase_data)) {
    const double speed = std::max(std::abs(m->velocity[0]), std::abs(m->velocity[1]));
    // Such a speed or rate gives no usable logarithm below, so one more millisecond is asked for
    // and the next step ends the motion.
    if (speed < 0.01 || !(r > 0 && r < 1)) return std::max(m->last_step, t) + 1;
    // Solves speed * r^T = 0.01, the speed at which step_phase stops. Speed 1 with a log rate of
    // -0.002 gives about 2303 ms. The two limits must stay equal, or the deadline no longer
    // matches the real end.
    const double T = std::max(std::log(0.01 / speed) / log_rate(r), 0.0);
    return std::max(m->last_step + T, t) + 1;
  }
  if (const auto* a = std::get_if<view::ScrollAnimationPhase>(&s.phase_data)) return std::max(a->start + a->duration, t) + 1;
  if (const auto* z = std::get_if<view::ZoomAnimationPhase>(&s.phase_data)) return std::max(z->start + z->duration, t) + 1;
  if (const auto* w = std::get_if<view::WheelPhase>(&s.phase_data)) {
    // The wheel phase lasts until both its curve and the 150 ms of quiet that step_phase waits for
    // are over.
    return std::max(std::max(w->last_wheel + 150, w->curve_start + w->curve_duration), t) + 1;
  }
  return t + 1;
}

// Progress from 0 to 1, fast at first: halfway through the time, 1 - 0.125 = 0.875 of the way is
// done. The clamp holds it at the ends for times outside the animation.
double ease_out(double start, double duration, double t) {
  const double s = std::clamp((t - start) / duration, 0.0, 1.0);
  return 1 - (1 - s) * (1 - s) * (1 - s);
}

void step_zoom(surface::Surface& surface, View& view, double t);

// One step of the phase; answers nothing, moves the offset.
void step_phase(surface::Surface& surface, View& view, double t) {
  ScrollState& s = *view.scroll;
  const Range range = scroll_range(view);
  switch (s.phase()) {
    case ph::kIdle:
      // The range can shrink under a resting view, for example when its content gets shorter; the
      // offset is then corrected at once, without animation.
      if (outside_range(view, range)) {
        const Vec2 c = clamp_offset(range, s.offset);
        set_offset(surface, view, c[0], c[1]);
      }
      return;
    case ph::kWheel: {
      // A copy, because its fields are still read after phase_data has been replaced by IdlePhase.
      auto w = std::get<view::WheelPhase>(s.phase_data);
      if (w.held) return;
      if (w.curve_start + w.curve_duration > t) {
        const qel_core::geometry::SmoothScroll curve{{w.from[0], w.from[1]}, w.carried, w.curve_start,
                                                     w.curve_start + w.curve_duration, std::bit_cast<double>(w.curve)};
        const auto p = qel_core::geometry::sample_smooth_scroll(curve, {w.target[0], w.target[1]}, t);
        set_offset(surface, view, p.x, p.y);
        return;
      }
      if (t - w.last_wheel <= 150) return;
      // Equal to a phase with only these three fields set means that no curve was started. Its
      // target is then just the default value, and moving there would make the content jump.
      const bool zero = w == view::WheelPhase{w.held, w.wheel_travel, w.last_wheel};
      if (!zero) set_offset(surface, view, w.target[0], w.target[1]);
      s.phase_data = view::IdlePhase{};
      // The wheel leaves no speed behind, so the hint supplies a direction: 0.6 is above
      // snap_target's 0.3 and selects the next point the way the wheel went. Travel below 1 gives
      // 0 and thus the nearest point.
      const float hint = snaps(view) == 1 && std::abs(w.wheel_travel) >= 1 ? std::copysign(0.6f, w.wheel_travel) : 0;
      release(surface, view, 0, 0, hint);
      return;
    }
    case ph::kMomentum: {
      auto m = std::get<view::MomentumPhase>(s.phase_data);
      const double r = deceleration(view);
      const double ln_r = log_rate(r);
      // A frame time before the last step counts as no time, so the glide cannot run backwards.
      const double dt = std::max(t - m.last_step, 0.0);
      const double k = std::pow(r, dt);
      const std::array<float, 2> lo{range.min_x, range.min_y};
      const std::array<float, 2> hi{range.max_x, range.max_y};
      Vec2 next = s.offset;
      bool moving = false;
      for (std::size_t a = 0; a < 2; ++a) {
        const double v = m.velocity[a];
        if (v == 0) continue;
        // The exact integral of the decaying speed, so the path does not depend on the frame rate.
        // With v = 1, ln_r = -0.002 and 16 ms, k is about 0.9685 and the step about 15.75.
        next[a] = static_cast<float>(s.offset[a] + v * (k - 1) / ln_r);
        const double nv = v * k;
        // Each axis stops by itself, when slow or at a limit; the other may glide on.
        if (std::abs(nv) < 0.01 || next[a] <= lo[a] || next[a] >= hi[a]) {
          m.velocity[a] = 0;
        } else {
          m.velocity[a] = static_cast<float>(nv);
          moving = true;
        }
      }
      next = clamp_offset(range, next);
      if (moving) {
        m.last_step = t;
        // m is a copy, so the new speeds and time count only once they are written back.
        s.phase_data = m;
        set_offset(surface, view, next[0], next[1]);
      } else {
        // Idle is set before the last offset and the end events, so code reading the phase during
        // them finds the glide finished.
        s.phase_data = view::IdlePhase{};
        set_offset(surface, view, next[0], next[1]);
        end_events(surface, view, true, true);
      }
      return;
    }
    case ph::kAnimatedScroll: {
      const auto a = std::get<view::ScrollAnimationPhase>(s.phase_data);
      const double e = ease_out(a.start, a.duration, t);
      const float x = static_cast<float>(a.from[0] + (a.to[0] - a.from[0]) * e);
      const float y = static_cast<float>(a.from[1] + (a.to[1] - a.from[1]) * e);
      // The step that finds the time used up still moves first: ease_out is 1 there, so the offset
      // lands on the target before the end events go out. The copy in a keeps their flags after
      // the phase is replaced.
      const bool done = (t - a.start) / a.duration >= 1;
      if (done) s.phase_data = view::IdlePhase{};
      set_offset(surface, view, x, y);
      if (done) end_events(surface, view, a.momentum_end, a.scroll_end);
      return;
    }
    case ph::kAnimatedZoom: step_zoom(surface, view, t); return;
    default: return;  // drags move with the pointer
  }
}

// Zoom and focus point advance by the same eased progress, and the offset is then derived from
// them so that the point stays under the fixed anchor.
void step_zoom(surface::Surface& surface, View& view, double t) {
  ScrollState& s = *view.scroll;
  const auto z = std::get<view::ZoomAnimationPhase>(s.phase_data);
  const double e = ease_out(z.start, z.duration, t);
  const float zoom = static_cast<float>(z.from_zoom + (z.to_zoom - z.from_zoom) * e);
  const Vec2 point{static_cast<float>(z.from_point[0] + (z.to_point[0] - z.from_point[0]) * e),
                   static_cast<float>(z.from_point[1] + (z.to_point[1] - z.from_point[1]) * e)};
  // The new zoom has to be stored before offset_for_focus runs below, which is passed no zoom. A
  // NaN leaves the last zoom in place.
  if (zoom != s.zoom_scale && !std::isnan(zoom)) {
    s.zoom_scale = zoom;
    s.force_offset = true;
  }
  const Vec2 offset = offset_for_focus(view, point, z.anchor);
  if ((t - z.start) / z.duration >= 1) s.phase_data = view::IdlePhase{};
  set_offset(surface, view, offset[0], offset[1]);
}

}  // namespace

bool can_scroll_by(const View& view, float dx, float dy) {
  // The null check has to come first, since geometry_of dereferences the scroll state.
  return view.scroll && qel_core::geometry::can_scroll_by_wheel(geometry_of(view), view.frame.width,
                                                                view.frame.height, dx, dy);
}

void drag_move(surface::Surface& surface, View& view, float dx, float dy) {
  ScrollState* s = view.scroll.get();
  if (s == nullptr) return;
  auto* drag = std::get_if<view::DragPhase>(&s->phase_data);
  if (drag == nullptr) return;
  // Content follows the pointer, so the offset moves the opposite way; in a mirrored horizontal
  // view it moves the same way. Only a zooming view moves on both axes.
  Vec2 move{0, -dy};
  if (s->zooms()) {
    move = {-dx, -dy};
  } else if (s->horizontal) {
    move = {s->mirrored ? dx : -dx, 0};
  }
  // The raw travel is summed and the offset recomputed from the start of the drag. Adding each
  // move to the shown offset would band it again every time, and a pointer brought back to its
  // start would not bring the content back.
  drag->travel = {drag->travel[0] + move[0], drag->travel[1] + move[1]};
  const Range r = scroll_range(view);
  const float x = band_axis(drag->start[0] + drag->travel[0], r.min_x, r.max_x, view.frame.width, s->bounces);
  const float y = band_axis(drag->start[1] + drag->travel[1], r.min_y, r.max_y, view.frame.height, s->bounces);
  set_offset(surface, view, x, y);
}

bool begin_thumb_drag(surface::Surface& surface, View& view, Vec2 local) {
  ScrollState* s = view.scroll.get();
  if (s == nullptr || !s->indicator_shown || s->indicator_opacity <= 0) return false;
  // Taken before settle_scroll, so the start position recorded below is that of the thumb the
  // pointer hit, even if settling moves the content.
  const auto g = geometry_of(view);
  const qel_core::geometry::Rect visible{0, 0, view.frame.width, view.frame.height};
  if (!qel_core::geometry::hit_scrollbar_thumb(g, view.frame.width, view.frame.height, visible, {local[0], local[1]})) {
    return false;
  }
  // Ends a running motion before its phase is overwritten by the thumb drag.
  settle_scroll(surface, view);
  const auto thumb = qel_core::geometry::scrollbar_thumb_rect(g, view.frame.width, view.frame.height);
  const float along = !thumb ? 0.0f : s->horizontal ? thumb->rect.x : thumb->rect.y;
  s->phase_data = view::IndicatorDragPhase{along};
  s->indicator_activity = now_ms(surface);
  s->indicator_opacity = 1.0f;
  s->indicator_fading = false;
  view::mark_dirty(view);
  emit_event(surface, view, EventKind::ScrollDragStart);
  return true;
}

void drag_indicator(surface::Surface& surface, View& view, float dx, float dy) {
  ScrollState* s = view.scroll.get();
  if (s == nullptr) return;
  const auto* drag = std::get_if<view::IndicatorDragPhase>(&s->phase_data);
  if (drag == nullptr) return;
  const auto thumb = qel_core::geometry::scrollbar_thumb_rect(geometry_of(view), view.frame.width, view.frame.height);
  if (!thumb) return;
  const float movement = s->horizontal ? (s->mirrored ? -dx : dx) : dy;
  const Range r = scroll_range(view);
  const float lo = s->horizontal ? 0.0f : r.min_y;
  const float ext = s->horizontal ? extent(view)[0] : extent(view)[1];
  // Maps the thumb's track onto the scroll range: range 1000, free track 200, start 50 and
  // movement 30 give 1000 * 80 / 200 = 400. A thumb that fills its track has no free length, so
  // the result is 0 instead of a division by zero.
  const float main = thumb->free_track > 0 ? ext * (drag->start_position + movement) / thumb->free_track : 0.0f;
  const float offset = clamp_into(main, lo, ext);
  if (s->horizontal) {
    set_offset(surface, view, offset, s->offset[1]);
  } else {
    set_offset(surface, view, s->offset[0], offset);
  }
}

void release(surface::Surface& surface, View& view, float vx, float vy, float hint) {
  ScrollState* s = view.scroll.get();
  if (s == nullptr) return;
  // 1. The speed and the reference position.
  const float u = s->horizontal ? vx : vy;
  // The hint replaces the speed only for choosing a snap point; the duration and the glide below
  // use the real one.
  const float v = hint != 0 ? hint : u;
  const float lead = s->horizontal ? s->inset_left() : s->inset_top();
  const float main = s->horizontal ? s->offset[0] : s->offset[1];
  const Vec2 e = extent(view);
  const float p = main - lead;
  // The largest offset measured from the lead, held at 0 when the content is too short to scroll.
  const float m = std::max((s->horizontal ? e[0] : e[1]) - lead, 0.0f);
  const Range range = scroll_range(view);
  // 4. Bounce back first.
  if (outside_range(view, range)) {
    const Vec2 c = clamp_offset(range, s->offset);
    animate_to(surface, view, c[0], c[1], kAnimationMs, false, true);
    return;
  }
  // 2, 3, 5. Snap.
  const double ln_r = log_rate(deceleration(view));
  if (const std::optional<float> target = snap_target(view, v, p, m, ln_r)) {
    Vec2 to = s->offset;
    (s->horizontal ? to[0] : to[1]) = lead + *target;
    const float d = (s->horizontal ? to[0] : to[1]) - main;
    // Already on the point: it lands without duration and without MomentumStart, so the first flag
    // is false, unlike in the call below that follows a start event.
    if (std::abs(d) < 0.5f) {
      animate_to(surface, view, to[0], to[1], 0, false, true);
      return;
    }
    emit_event(surface, view, EventKind::MomentumStart);
    // ease_out begins at three times its average speed, so 3 * |d| / |u| carries on at the speed
    // of the release: 100 at speed 1 takes 300 ms, while 300 at 0.5 would take 1800 and is cut to
    // 600. Movement against the release, or without speed, takes the fixed time.
    const double duration = d * u > 0 ? std::clamp(3.0 * std::abs(d) / std::abs(u), 180.0, 600.0) : kAnimationMs;
    animate_to(surface, view, to[0], to[1], duration, true, true);
    return;
  }
  // 6. Glide, or stop.
  const bool can_move = (vx > 0 && s->offset[0] < range.max_x) || (vx < 0 && s->offset[0] > range.min_x) ||
                        (vy > 0 && s->offset[1] < range.max_y) || (vy < 0 && s->offset[1] > range.min_y);
  // A view at its end in the direction of travel does not enter the glide; ScrollEnd is reported
  // right away.
  if (std::max(std::abs(vx), std::abs(vy)) > 0.05f && can_move) {
    s->phase_data = view::MomentumPhase{{vx, vy}, now_ms(surface)};
    emit_event(surface, view, EventKind::MomentumStart);
    // tick_queued allows one pending tick per view; frame_step clears it when no more frames are
    // needed.
    if (!std::exchange(s->tick_queued, true)) schedule_tick(surface, view);
    return;
  }
  s->phase_data = view::IdlePhase{};
  emit_event(surface, view, EventKind::ScrollEnd);
}

// Moves the phase, reports, updates bar and spinner, and answers whether more frames are needed.
// The bar and the answer depend on the phase after the step, so this order matters. Time comes in
// and goes out in seconds but is kept in milliseconds.
surface::FrameAnswer frame_step(View& view, surface::Surface& surface, double now_seconds) {
  constexpr surface::FrameAnswer kDone{0, 0};
  ScrollState* s = view.scroll.get();
  if (s == nullptr) return kDone;
  const double t = now_seconds * 1000.0;
  // 1. Off the window: idle and reported.
  if (!view::root_has_host(view)) {
    s->phase_data = view::IdlePhase{};
    report(surface, view);
    s->tick_queued = false;
    s->refresh_closing = false;
    if (!s->refreshing) {
      s->spinner_start.reset();
      s->spinner_angle = 0;
    }
    return kDone;
  }
  // 2, 3. The phase moves; one report.
  step_phase(surface, view, t);
  report(surface, view);
  // 4. The indicators.
  if (s->phase() == ph::kDraggingIndicator) s->indicator_activity = t;
  // Full opacity during the rest, then a linear fade: half of kIndicatorFadeMs past the rest gives
  // 0.5. A thumb drag renews the activity on every frame and so never starts to fade.
  const double rest = t - s->indicator_activity;
  if (s->indicator_opacity > 0) {
    const float opacity =
        rest < kIndicatorRestMs ? 1.0f : static_cast<float>(std::max(1 - (rest - kIndicatorRestMs) / kIndicatorFadeMs, 0.0));
    if (opacity != s->indicator_opacity) {
      s->indicator_opacity = opacity;
      view::mark_dirty(view);
    }
  }
  if (s->phase() == ph::kIdle && s->refresh_closing) {
    s->refresh_closing = false;
    view::mark_dirty(view);
    if (!s->refreshing) {
      s->spinner_start.reset();
      s->spinner_angle = 0;
    }
  }
  const bool spinning = !s->horizontal && s->offset[1] < 0 && (s->refreshing || s->refresh_closing) &&
                        !s->config.refresh_offset;
  if (spinning) {
    if (!s->spinner_start) s->spinner_start = t;
    // One turn per 1000 ms: 250 ms after the start the angle is a quarter turn, about 1.57.
    s->spinner_angle =
        static_cast<float>(2 * std::numbers::pi * (std::fmod(std::max(t - *s->spinner_start, 0.0), 1000.0) / 1000.0));
    view::mark_dirty(view);
  }
  // 5. The answer.
  const std::uint8_t p = s->phase();
  const bool held = p == ph::kWheel && std::get<view::WheelPhase>(s->phase_data).held;
  const bool moving = p == ph::kMomentum || p == ph::kAnimatedScroll || p == ph::kAnimatedZoom || (p == ph::kWheel && !held);
  const bool fading = rest >= kIndicatorRestMs && s->indicator_opacity > 0;
  const auto frames = [&]() -> surface::FrameAnswer {
    if (moving) return {2, motion_deadline(*s, t, deceleration(view)) / 1000.0};
    if (held) return {1, std::get<view::WheelPhase>(s->phase_data).curve_start / 1000.0};
    return {1, 0};
  };
  if (moving || fading || spinning || held) return frames();
  // Nothing changes while a bar rests, so one timer replaces the frames until the fade. If it
  // cannot be started, the flag is taken back and frames go on, or the bar would never fade.
  if (s->indicator_opacity > 0 && rest < kIndicatorRestMs) {
    if (!s->fade_timer_armed) {
      s->fade_timer_armed = true;
      if (!arm_fade_timer(surface, view, static_cast<std::uint64_t>(std::ceil(kIndicatorRestMs - rest)))) {
        s->fade_timer_armed = false;
        return frames();
      }
    }
  }
  // Cleared although the timer may be running; its callback gives up when a tick is still marked
  // as queued.
  s->tick_queued = false;
  return kDone;
}

bool arm_fade_timer(surface::Surface& surface, View& view, std::uint64_t ms) {
  // The callback may run after the surface is gone, so it carries the key and looks the surface up
  // again instead of keeping a reference.
  const std::uint64_t key = surface.key;
  ViewRef held(&view);
  // Limits the delay before the cast, which would otherwise wrap a large value to a short one.
  const auto delay = static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, 0xFFFF'FFFFu));
  auto started = timer::start(delay, [key, held] {
    surface::SurfaceRef surface = surface::surface_for_window(key);
    ScrollState* s = held->scroll.get();
    if (!surface || s == nullptr) return;
    s->fade_timer_armed = false;
    if (!view::root_has_host(*held)) {
      s->indicator_opacity = 0;
      return;
    }
    // No wake-up is needed for a bar that has vanished, for a view whose queued frame will handle
    // the fade, or during a thumb drag.
    if (s->indicator_opacity <= 0 || s->tick_queued || s->phase() == ph::kDraggingIndicator) return;
    const double rest = now_ms(*surface) - s->indicator_activity;
    // Activity since arming moved the end of the rest: if it came 400 ms after arming, 400 ms
    // remain, and a new timer waits for them. If that fails, a tick is scheduled instead and
    // frame_step takes over.
    if (rest < kIndicatorRestMs) {
      s->fade_timer_armed = true;
      if (arm_fade_timer(*surface, *held, static_cast<std::uint64_t>(std::ceil(kIndicatorRestMs - rest)))) return;
      s->fade_timer_armed = false;
    }
    s->tick_queued = true;
    schedule_tick(*surface, *held);
  });
  // The caller has set fade_timer_armed beforehand and must clear it when this answers false.
  if (!started) {
    QEL_WARN(timer::kInputLogTarget, "{}", timer::kSetTimerFailed);
    return false;
  }
  return true;
}

}  // namespace qel_platform_windows::scroll
