/*
 * Builds an overlay scrollbar for a scroll view and keeps it in step with that view. Reported
 * scroll metrics enter through on_scroll_metrics and land in a signal, from which Geometry works
 * out the thumb's length and place for the computed styles. Presses travel the other way:
 * PressHandler turns them into thumb positions, and scroll_target_to queues a ScrollTo for the
 * view. Whether the bar shows is a memo over mode, drag, hover and a flag that reveal sets and a
 * timer clears; its changes run run_motion, which drives the fade and slide values. One Bar,
 * created in view, holds the state shared by all the closures.
 */
#include "qel_base/scrollbar/scrollbar.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "qel_base/button/pressable.h"
#include "qel_base/popup/values.h"
#include "qel_base/registry/component.h"
#include "qel_base/terminal/parts.h"
#include "qel_base/time/timer.h"
#include "qel_core/ambient/ambient.h"
#include "qel_core/animation/easing.h"
#include "qel_core/components/flow/bindings.h"
#include "qel_core/components/props/prop_records.h"
#include "qel_core/executor/animated.h"
#include "qel_core/executor/task.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/reactive/reactive_typed.h"
#include "qel_core/style/style_value.h"
#include "qel_core/style/transform_values.h"
#include "qel_util/panic.h"

namespace qel_base::scrollbar {

namespace c = qel_core::components;
namespace r = qel_core::reactive;
namespace m = qel_core::messages;
namespace st = qel_core::style;
namespace ex = qel_core::executor;
namespace amb = qel_core::ambient;
namespace rec = qel_core::records;
namespace anim = qel_core::animation;
using pressable::stop;
using m::Axis;
using m::ScrollbarMode;

namespace {

// The animated style property of the bar's opacity.
constexpr uint8_t kAnimatedOpacity = 0;
// The animation graph's multiply.
constexpr uint8_t kMultiply = 3;
// The longest idle time a hide task sleeps.
constexpr double kLongestIdleMillis = 2147483647.0;

// NaN fails both comparisons and passes through, so the callers test for it before they clamp.
float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

double millis_between(rec::Instant later, rec::Instant earlier) {
  return rec::saturating_sub(later, earlier).as_secs_f64() * 1000.0;
}

}  // namespace

// Reduces the two-axis metrics to the bar's own axis, so the arithmetic below needs no axis. A NaN
// offset does not make the geometry invalid; thumb_offset turns it into 0.
Geometry Geometry::of(float track, const Metrics& metrics, float min_thumb, Axis axis) {
  Geometry g;
  g.track = track;
  g.min_thumb = min_thumb;
  const bool vertical = axis == Axis::Vertical;
  g.content = vertical ? metrics.m.content_height : metrics.m.content_width;
  g.viewport = vertical ? metrics.m.viewport_height : metrics.m.viewport_width;
  g.offset = vertical ? metrics.m.offset_y : metrics.m.offset_x;
  // A track or viewport that is not a number counts as no metrics: the
  // thumb fills the track and nothing scrolls.
  g.valid = metrics.valid && !std::isnan(track) && !std::isnan(g.viewport) && !std::isnan(g.content);
  return g;
}

// Content 800 in a viewport of 200 can scroll by 600. Content shorter than its viewport gives 0,
// not a negative range.
float Geometry::range() const { return valid ? std::max(content - viewport, 0.0f) : 0.0f; }

// The thumb takes the share of the track that the viewport takes of the content: track 100,
// viewport 200 and content 800 give 25, which a minimum of 30 raises to 30. The minimum is capped
// at the track, and a NaN minimum fills it. Dividing by at least 1 keeps empty content from
// dividing by zero.
float Geometry::thumb_length() const {
  if (!valid) return track;
  const float lower = std::isnan(min_thumb) ? track : std::min(min_thumb, track);
  const float proportional = viewport * track / std::max(content, 1.0f);
  if (proportional < lower) return lower;
  if (proportional > track) return track;
  return std::isnan(proportional) ? track : proportional;
}

// The distance the thumb can move: 75 for a thumb of 25 on a track of 100. A thumb that fills the
// track gives 0, which callers take as nothing to drag.
float Geometry::travel() const {
  const float t = track - thumb_length();
  return t > 0 ? t : 0;
}

// Maps the offset's share of the range onto the travel: offset 300 of 600 puts a thumb with travel
// 75 at 37.5. Clamping keeps the thumb inside the track when the view scrolls past its ends.
float Geometry::thumb_offset() const {
  const float r = range();
  if (!valid || !(r > 0)) return 0;
  const float at = offset / r;
  return std::isnan(at) ? 0 : clamp01(at) * travel();
}

// The inverse of thumb_offset: a thumb at 37.5 of 75 asks for offset 300 of 600. Zero travel would
// divide by zero, so it answers 0.
float Geometry::scroll_offset_for(float thumb) const {
  const float t = travel();
  if (!(t > 0)) return 0;
  const float at = thumb / t;
  return std::isnan(at) ? 0 : clamp01(at) * range();
}

namespace {

// How far the last animation has come by `now`, linearly: 1 once it ended
// (or when it took no time).
float progress(const MotionState& last, rec::Instant now) {
  const double elapsed = millis_between(now, last.start);
  return last.duration > 0 ? std::min(static_cast<float>(elapsed / last.duration), 1.0f) : 1.0f;
}

}  // namespace

// Recomputes where the slide animation stands instead of reading it back, so these formulas must
// match the curves run_motion starts: cubic out towards shown, cubic in towards hidden. Halfway
// through a full show the slide is at 0.875; halfway through a full hide it is also 0.875, as 1 -
// 0.125.
float slide_at(const MotionState& last, rec::Instant now) {
  const float p = progress(last, now);
  const bool rising = last.fade < last.target || last.slide < last.target;
  const float q = rising ? 1 - (1 - p) * (1 - p) * (1 - p) : p * p * p;
  return last.slide + (last.target - last.slide) * q;
}

// Works from its arguments alone and changes nothing; the caller must store plan.next, because the
// next plan starts from it.
MotionPlan plan_motion(const MotionState& last, bool shown, double duration, uint8_t entrance, rec::Instant now) {
  MotionPlan plan;
  const float c = shown ? 1.0f : 0.0f;
  plan.target = c;
  const float d = static_cast<float>(duration);
  // Written as a negation so that a NaN duration also takes this branch. The state stored has
  // duration 0, which progress reads as ended.
  if (!(d > 0)) {
    plan.at_once = true;
    plan.next = MotionState{now, c, c, c, 0, 0};
    return plan;
  }
  // The running animation already leads there, so it goes on undisturbed. A changed entrance gets
  // past this test even when the target is the same.
  if (c == last.target && entrance == last.entrance) {
    plan.nothing = true;
    plan.next = last;
    return plan;
  }
  const float p = progress(last, now);
  // The direction of the last animation, judged from where it started, selects the curve it has
  // been following.
  const bool rising = last.fade < last.target || last.slide < last.target;
  const float cube = p * p * p;
  const float fade_progress = rising ? p : cube;
  const float fade_now = last.fade + (last.target - last.fade) * fade_progress;
  const float slide_now = slide_at(last, now);
  // Entrance 0 puts the track in place at once, leaving just the fade to be seen. Other entrances,
  // and hiding, go on from where the slide stands now.
  const float slide_from = (shown && entrance == 0) ? 1.0f : slide_now;
  plan.jump_slide = slide_from != slide_now;
  plan.slide_from = slide_from;
  // The time is scaled by the longer distance still to go, so a reversal midway does not take the
  // full time. A show stopped halfway has fade 0.5 and slide 0.875; a hide of 100 ms then takes
  // 87.5 ms. A NaN slide distance leaves the fade to decide.
  const float by_fade = std::fabs(c - fade_now);
  const float by_slide = std::fabs(c - slide_from);
  plan.duration = d * (std::isnan(by_slide) ? by_fade : std::max(by_fade, by_slide));
  plan.next = MotionState{now, fade_now, slide_from, c, plan.duration, entrance};
  return plan;
}

// 1500 gives 1.5 seconds. NaN and negative times mean no wait at all, while a time above the
// limit, infinity included, gives no value, which reveal takes as never hiding by timer.
std::optional<rec::Duration> idle_delay(double idle_ms) {
  if (std::isnan(idle_ms) || idle_ms < 0) return rec::Duration{};
  if (idle_ms > kLongestIdleMillis) return std::nullopt;
  return time::duration_from_secs_f64(idle_ms / 1000.0);
}

namespace {

// What the bar's closures share.
struct Bar {
  // Read once in view, where the element tree and its layout handlers are built for this axis.
  Axis axis = Axis::Vertical;
  bool desktop = false;
  // Timer and scroll callbacks enter this owner's batch before they write signals.
  r::OptionalHandle owner;
  std::weak_ptr<ex::TaskExecutor> executor;
  // Prop signals.
  r::ReactiveHandle scroll, mode, motion, min_thumb;
  // The bar's own state.
  r::ReactiveHandle metrics, track_length, visible, bar_hovered, thumb_hovered, drag, shown, hover_reveals;
  // A plain field, not a signal: presses read it, and no style or memo depends on it.
  rec::PointF track_origin;
  // The bar's size across its axis, as the bar's layout gives it: how far
  // the track slides out.
  r::ReactiveHandle thickness;
  // Set while a hide task is pending. It can move later without restarting the timer, since
  // hide_due checks it again.
  std::optional<rec::Instant> hide_deadline;
  std::optional<time::ComponentTimer> hide_timer;
  // The timer whose closure runs is kept until the next one: a task is not
  // removed from inside its own poll.
  std::optional<time::ComponentTimer> retired_timer;
  // The bar's opacity, and the track's slide progress (0 out, 1 in).
  r::ReactiveHandle fade, slide;
  // The start, target, duration and entrance of the last planned animation, from which plan_motion
  // computes the present position.
  MotionState motion_state;
  bool first_motion = true;
  ex::WatchHandle watch;
  // Where the press that began the drag was, in page coordinates.
  rec::PointF press_page;
  // Filled with the node ids of the thumb and track elements, so that a press can be matched to
  // its target. 0 stands for no node yet.
  r::ValueRef thumb_node = r::make_value<rec::NodeId>(0);
  r::ValueRef track_node = r::make_value<rec::NodeId>(0);
};
using BarRef = std::shared_ptr<Bar>;

// Reads without subscribing the computation that runs, for event handlers and for values that must
// not trigger a rerun. A failed read stops through stop, as there is no result to return it in.
template <class T>
T peek(r::ReactiveHandle handle, std::string_view what = "a signal") {
  std::expected<T, r::Failure> value = r::get<T>(handle, what, false);
  if (!value) stop(value.error());
  return std::move(*value);
}
template <class T>
void put(r::ReactiveHandle handle, T value) {
  r::Done done = r::write_typed<T>(handle, std::move(value));
  if (!done) stop(done.error());
}
// Reads and subscribes, and hands a failure back so that the memo, effect or style that called can
// return it.
template <class T>
std::expected<T, r::Failure> track(r::ReactiveHandle handle, std::string_view what = "a signal") {
  return r::get<T>(handle, what, true);
}

rec::NodeId node_in(const r::ValueRef& cell) {
  const rec::NodeId* id = r::value_as<rec::NodeId>(cell);
  return id ? *id : 0;
}

// The view the bar follows, or none.
std::optional<rec::NodeId> watched_node(const Bar& bar) {
  const m::ScrollTarget target = peek<m::ScrollTarget>(bar.scroll, m::kPropWord);
  // Any other form of target, or node 0, leaves the bar attached to nothing, and scroll_target_to
  // then does nothing.
  if (target.form != m::ScrollTarget::Form::Node || target.first == 0) return std::nullopt;
  return target.first;
}

Geometry geometry_now(const Bar& bar) {
  return Geometry::of(peek<float>(bar.track_length), peek<Metrics>(bar.metrics), peek<float>(bar.min_thumb, m::kPropWord),
                      bar.axis);
}

// The subscribing twin of geometry_now: whoever calls it reruns when the track length, the metrics
// or the minimum thumb length change.
std::expected<Geometry, r::Failure> geometry_tracked(const Bar& bar) {
  auto length = track<float>(bar.track_length);
  if (!length) return std::unexpected(std::move(length.error()));
  auto metrics = track<Metrics>(bar.metrics);
  if (!metrics) return std::unexpected(std::move(metrics.error()));
  auto min = track<float>(bar.min_thumb, m::kPropWord);
  if (!min) return std::unexpected(std::move(min.error()));
  return Geometry::of(*length, *metrics, *min, bar.axis);
}

// Queues the view's ScrollTo and moves the bar's copy at once.
void scroll_target_to(Bar& bar, float offset) {
  const std::optional<rec::NodeId> node = watched_node(bar);
  if (!node) return;
  // A copy in which just the bar's axis is replaced. ScrollTo carries both offsets, so the other
  // axis is sent as last known, and without valid metrics there is nothing to send.
  Metrics metrics = peek<Metrics>(bar.metrics);
  if (!metrics.valid) return;
  (bar.axis == Axis::Horizontal ? metrics.m.offset_x : metrics.m.offset_y) = offset;
  std::shared_ptr<ex::TaskExecutor> executor = bar.executor.lock();
  if (!executor) return;
  m::ViewCommand command{m::ViewCommandKind::ScrollTo, *node, m::ScrollCommand{metrics.m.offset_x, metrics.m.offset_y, false},
                         std::nullopt};
  ex::TaskRecord record;
  record.kind = ex::TaskRecord::Kind::ElementCommand;
  record.id = *node;
  // Braced initialisers are evaluated from left to right, so the code is read before the command
  // is moved away.
  record.payload = ex::ElementCommand{command.written_code(), r::make_value<m::ViewCommand>(std::move(command))};
  executor->enqueue_and_notify(std::move(record));
  // Without this the thumb would wait for the view's next report to follow the pointer.
  put<Metrics>(bar.metrics, metrics);
}

// Declared ahead because hide_due and arm_hide call each other.
void arm_hide(const BarRef& bar, rec::Duration delay);

// Runs when the timer fires, which may be before a deadline that reveal has since moved. With an
// idle time of 1000 ms and reveals at 0 and 600, the timer fires at 1000, finds 600 ms left and
// sleeps again until 1600. If the deadline was cleared, it does nothing.
void hide_due(const BarRef& bar) {
  r::OwnerBatchGuard guard = r::enter_owner_batch(bar->owner);
  if (bar->hide_deadline) {
    const rec::Duration remaining = rec::saturating_sub(*bar->hide_deadline, rec::monotonic_now());
    if (remaining > rec::Duration{}) {
      arm_hide(bar, remaining);
    } else {
      bar->hide_deadline.reset();
      put<bool>(bar->visible, false);
    }
  }
  r::leave_owner_batch(guard);
}

void arm_hide(const BarRef& bar, rec::Duration delay) {
  std::shared_ptr<ex::TaskExecutor> executor = bar->executor.lock();
  if (!executor) return;
  bar->retired_timer = std::move(bar->hide_timer);
  // The bar owns the timer, so a strong reference in the timer's closure would form a cycle and
  // keep both alive.
  std::weak_ptr<Bar> weak = bar;
  bar->hide_timer = time::start_timer(*executor, delay, [weak] {
    if (BarRef held = weak.lock()) hide_due(held);
  });
}

// Shows the bar and moves its hide deadline to `idle` from now; a hide task
// starts only when none is pending.
void reveal(const BarRef& bar) {
  if (!peek<bool>(bar->visible)) put<bool>(bar->visible, true);
  const std::optional<rec::Duration> delay = idle_delay(peek<m::ScrollbarMotion>(bar->motion, m::kPropWord).idle);
  std::optional<rec::Instant> deadline;
  if (delay) deadline = rec::checked_add(rec::monotonic_now(), *delay);
  if (!deadline) {
    // Too long to wait for: the bar stays until something hides it.
    bar->hide_deadline.reset();
    bar->hide_timer.reset();
    return;
  }
  // Must be read before the new deadline is stored, or a task would seem to be pending every time
  // and none would start.
  const bool pending = bar->hide_deadline.has_value();
  bar->hide_deadline = deadline;
  if (!pending) arm_hide(bar, *delay);
}

// Takes a report from the watched view. During a drag the bar's own offset wins, because reports
// can lag behind the commands already queued and would pull the thumb back; sizes and the other
// axis are still taken from the report.
void on_scroll_metrics(const BarRef& bar, const ex::ScrollMetrics& reported) {
  r::OwnerBatchGuard guard = r::enter_owner_batch(bar->owner);
  const Metrics previous = peek<Metrics>(bar->metrics);
  const ThumbDrag drag = peek<ThumbDrag>(bar->drag);
  Metrics next{true, reported};
  const bool dragging = previous.valid && drag.dragging;
  if (dragging) {
    if (bar->axis == Axis::Horizontal) {
      next.m.offset_x = previous.m.offset_x;
    } else {
      next.m.offset_y = previous.m.offset_y;
    }
  }
  // Stored before the code below, since geometry_now and scroll_target_to read the metrics from
  // this signal.
  put<Metrics>(bar->metrics, next);
  if (previous.valid) {
    // Track and minimum are 0 here because these two serve just to compare the sizes along the
    // bar's axis.
    const Geometry before = Geometry::of(0, previous, 0, bar->axis);
    const Geometry after = Geometry::of(0, next, 0, bar->axis);
    // The thumb stays under the pointer, so a new size means a new offset. On a track of 100 with
    // viewport 200, content growing from 800 to 1000 makes a thumb held at 40 ask for 400 instead
    // of 320, if no minimum length applies.
    if (dragging && (before.content != after.content || before.viewport != after.viewport)) {
      scroll_target_to(*bar, geometry_now(*bar).scroll_offset_for(drag.current));
    }
    // Read again because scroll_target_to may have changed the offset. The first report has
    // nothing to compare with and so does not reveal the bar.
    const Metrics stored = peek<Metrics>(bar->metrics);
    if (stored.m.offset_x != previous.m.offset_x || stored.m.offset_y != previous.m.offset_y) reveal(bar);
  }
  r::leave_owner_batch(guard);
}

// Takes hold of the thumb where it is: start and current are equal and no scroll is queued, so the
// press itself moves nothing.
void begin_thumb_drag(Bar& bar) {
  const float t = geometry_now(bar).thumb_offset();
  put<ThumbDrag>(bar.drag, ThumbDrag{true, t, t});
}

// Centres the thumb on the press and starts a drag from there. A press at 60 with origin 0, thumb
// 25 and travel 75 puts the thumb at 47.5, which is offset 380 of a range of 600.
void press_track(Bar& bar, float along) {
  const Geometry g = geometry_now(bar);
  const float origin = bar.axis == Axis::Horizontal ? bar.track_origin.x : bar.track_origin.y;
  const float t = std::min(g.travel(), std::max(0.0f, along - origin - g.thumb_length() * 0.5f));
  put<ThumbDrag>(bar.drag, ThumbDrag{true, t, t});
  scroll_target_to(bar, g.scroll_offset_for(t));
}

// The translation counts from the press, not from the last move, so clamping loses nothing. From
// start 37.5 a move of 60 stops at travel 75, and the thumb leaves the end only once the pointer
// is back within 37.5 of the press.
void drag_to(Bar& bar, float translation) {
  const ThumbDrag drag = peek<ThumbDrag>(bar.drag);
  if (!drag.dragging) return;
  const Geometry g = geometry_now(bar);
  if (!(g.travel() > 0)) return;
  const float t = std::min(g.travel(), std::max(0.0f, drag.start + translation));
  put<ThumbDrag>(bar.drag, ThumbDrag{true, drag.start, t});
  scroll_target_to(bar, g.scroll_offset_for(t));
}

// The drag alone may have kept the bar shown, so its end begins a fresh idle time. Without a drag,
// an end or cancel reveals nothing.
void end_drag(const BarRef& bar) {
  if (!peek<ThumbDrag>(bar->drag).dragging) return;
  put<ThumbDrag>(bar->drag, ThumbDrag{});
  reveal(bar);
}

// The bar's presses: a raw touch handler of the bar element, which hears
// the whole gesture of a press that began on it or inside it.
class PressHandler final : public c::EventHandler {
 public:
  explicit PressHandler(std::weak_ptr<Bar> bar) : bar_(std::move(bar)) {}
  void call(const rec::EventPayload& payload) override {
    const auto* touch = std::get_if<rec::TouchPayload>(&payload);
    BarRef bar = bar_.lock();
    if (touch == nullptr || !touch->record || !bar) return;
    const qel_core::input::TouchEvent& event = *touch->record;
    const auto point = std::find_if(event.points.begin(), event.points.end(), [](const auto& p) { return p.changed; });
    if (point == event.points.end()) return;
    const bool horizontal = bar->axis == Axis::Horizontal;
    switch (event.detail.phase) {
      case qel_core::input::Phase::Start: {
        // A further touch during a drag must not replace the press position or the drag's start.
        if (peek<ThumbDrag>(bar->drag).dragging) return;
        // Page coordinates do not depend on the element under the pointer or on the thumb's own
        // movement, so the differences taken on Move stay true.
        bar->press_page = {point->page_x, point->page_y};
        if (point->target != 0 && point->target == node_in(bar->thumb_node)) {
          begin_thumb_drag(*bar);
          return;
        }
        // The point in the bar's space: a press on the track is given in
        // the track's.
        float along = horizontal ? point->location_x : point->location_y;
        if (point->target != 0 && point->target == node_in(bar->track_node)) {
          along += horizontal ? bar->track_origin.x : bar->track_origin.y;
        }
        press_track(*bar, along);
        return;
      }
      case qel_core::input::Phase::Move:
        drag_to(*bar, horizontal ? point->page_x - bar->press_page.x : point->page_y - bar->press_page.y);
        return;
      case qel_core::input::Phase::End:
      case qel_core::input::Phase::Cancel: end_drag(bar); return;
    }
  }

 private:
  std::weak_ptr<Bar> bar_;
};

void on_press(c::ElementBuilder& builder, const BarRef& bar) {
  builder.handlers.push_back(c::HandlerEntry{rec::to_byte(rec::EventKind::Touch),
                                             c::EventHandlerRef(new PressHandler(bar)), r::current_owner_handle(),
                                             std::nullopt});
}

// Registers enter and leave together. With `reveals`, leaving also restarts the idle time, so the
// bar stays for that long after the pointer has gone.
void on_hover(c::ElementBuilder& builder, const BarRef& bar, r::ReactiveHandle flag, bool reveals) {
  const r::OptionalHandle owner = r::current_owner_handle();
  std::weak_ptr<Bar> weak = bar;
  for (const bool inside : {true, false}) {
    c::on_event(
        builder, rec::to_byte(inside ? rec::EventKind::MouseEnter : rec::EventKind::MouseLeave),
        [weak, flag, inside, reveals] {
          BarRef held = weak.lock();
          if (!held) return;
          put<bool>(flag, inside);
          if (reveals) reveal(held);
        },
        owner);
  }
}

// A hidden bar takes no presses, except where hovering must reveal it: there it has to accept the
// pointer, or the enter event would not arrive. "box-none" lets children be hit but not the view
// itself; "auto" lets the desktop bar be hit over its whole area.
std::expected<std::string_view, r::Failure> pointer_events(const Bar& bar, bool whole_bar) {
  auto shown = track<bool>(bar.shown, "a memo");
  if (!shown) return std::unexpected(std::move(shown.error()));
  auto hover = track<bool>(bar.hover_reveals, "a memo");
  if (!hover) return std::unexpected(std::move(hover.error()));
  if (whole_bar) {
    if (bar.desktop && (*shown || *hover)) return "auto";
    return *shown ? "box-none" : "none";
  }
  return (*shown || *hover) ? "box-none" : "none";
}

anim::Easing cubic(anim::CurveMode mode) { return anim::Easing::named(anim::Curve::Cubic, 0, mode); }

void animate_to(r::ReactiveHandle value, float target, float duration, anim::Easing easing) {
  ex::AnimationDescription spec;
  spec.kind = 0;
  spec.parameters = {duration};
  spec.target = {target};
  spec.easing = easing;
  (void)ex::animate(value, std::move(spec));
}

// One run of the show and hide animation.
r::Done run_motion(Bar& bar) {
  auto shown = track<bool>(bar.shown, "a memo");
  if (!shown) return std::unexpected(std::move(shown.error()));
  // Peeked, so a change of these props does not start an animation; it applies from the next run
  // on.
  const m::ScrollbarMotion motion = peek<m::ScrollbarMotion>(bar.motion, m::kPropWord);
  const ScrollbarMode mode = peek<ScrollbarMode>(bar.mode, m::kPropWord);
  uint8_t entrance = motion.entrance;
  if (mode == ScrollbarMode::Hover && peek<bool>(bar.thumb_hovered)) entrance = motion.thumb_hover_entrance;
  double duration = 0;
  // The first run, the Always mode and reduced motion leave the duration at 0, which plan_motion
  // answers with a jump to the target.
  if (!bar.first_motion && mode != ScrollbarMode::Always) {
    auto reduce = amb::property<bool>(amb::Property::ReduceMotion);
    if (!reduce) return std::unexpected(std::move(reduce.error()));
    if (!*reduce) duration = *shown ? motion.enter : motion.exit;
  }
  bar.first_motion = false;
  const MotionPlan plan = plan_motion(bar.motion_state, *shown, duration, entrance, rec::monotonic_now());
  bar.motion_state = plan.next;
  if (plan.nothing) return {};
  if (plan.at_once) {
    ex::set_value(bar.fade, plan.target);
    ex::set_value(bar.slide, plan.target);
    return {};
  }
  // Has to come before the animations start, so that the slide runs from the new position.
  if (plan.jump_slide) {
    ex::set_value(bar.slide, plan.slide_from);
  }
  // These curves are the ones plan_motion and slide_at compute with: the fade is linear in and
  // cubic out of view, the slide cubic both ways. Changing one side alone would make an
  // interrupted animation jump or be timed wrongly.
  const anim::Easing slide_curve = cubic(*shown ? anim::CurveMode::Out : anim::CurveMode::In);
  animate_to(bar.fade, plan.target, plan.duration, *shown ? anim::Easing::linear() : cubic(anim::CurveMode::In));
  animate_to(bar.slide, plan.target, plan.duration, slide_curve);
  return {};
}

c::ElementBuilder with_style(c::ElementBuilder builder, terminal::StyleCompute compute) {
  return c::add_style_source(std::move(builder), terminal::computed_style(std::move(compute)));
}

std::string_view direction(Axis axis) { return axis == Axis::Horizontal ? "row" : "column"; }

// How far the track stands out of the bar, across the axis: a whole
// thickness at slide 0, none at 1, computed on the UI thread as the slide
// runs.
r::ReactiveHandle slide_offset(const Bar& bar) {
  // Slide 0.25 becomes 0.75, and with a thickness of 8 the track stands 6 out of the bar.
  const r::ReactiveHandle out = ex::interpolate(bar.slide, {0.0f, 1.0f}, {1.0f, 0.0f});
  return ex::combine(ex::NodeOperand{out}, kMultiply, ex::NodeOperand{bar.thickness});
}

// The track's translation across the axis (x for a vertical bar, y for a
// horizontal one), driven by the slide offset.
st::StyleValue slide_translation(const Bar& bar) {
  const ex::AnimatedValueRef* record = ex::try_read_animated(slide_offset(bar));
  st::TransformListEntry entry;
  entry.steps.push_back(st::TransformStep{0.0f, bar.axis == Axis::Horizontal ? st::StepKind::TranslateY : st::StepKind::TranslateX,
                                          record && *record ? std::optional<uint32_t>((*record)->id) : std::nullopt});
  return entry;
}

c::ElementBuilder hidden_view() {
  c::ElementBuilder none;
  none.style.entries = {terminal::declaration(st::PropertyId::Display, "none")};
  return none;
}

}  // namespace

// Builds the state first, then the memos and the effect that read it, then the elements from the
// thumb outwards. In text mode it returns a hidden view before any of that exists.
std::optional<c::ElementBuilder> view(registry::TableComponent& component) {
  std::expected<bool, r::Failure> text_mode = terminal::text_mode();
  if (!text_mode) stop(text_mode.error());
  if (*text_mode) return hidden_view();
  std::shared_ptr<ex::TaskExecutor> executor = ex::current_executor();
  if (!executor) qel_util::invariant_stop(ex::kExecutorMessage);

  auto bar = std::make_shared<Bar>();
  bar->axis = peek<Axis>(pressable::prop_handle(component, "axis"), m::kPropWord);
  std::expected<bool, r::Failure> desktop = amb::is_desktop();
  if (!desktop) stop(desktop.error());
  bar->desktop = *desktop;
  bar->owner = r::current_owner_handle();
  bar->executor = executor;
  bar->scroll = pressable::prop_handle(component, "scroll");
  bar->mode = pressable::prop_handle(component, "mode");
  bar->motion = pressable::prop_handle(component, "motion");
  bar->min_thumb = pressable::prop_handle(component, "minThumbLength");
  bar->metrics = r::create_typed_signal<Metrics>(Metrics{});
  bar->track_length = r::create_typed_signal<float>(0.0f);
  bar->visible = r::create_typed_signal<bool>(false);
  bar->bar_hovered = r::create_typed_signal<bool>(false);
  bar->thumb_hovered = r::create_typed_signal<bool>(false);
  bar->drag = r::create_typed_signal<ThumbDrag>(ThumbDrag{});
  bar->fade = ex::create_value(0).first;
  bar->slide = ex::create_value(0).first;
  bar->motion_state.start = rec::monotonic_now();

  // The watch is held by the bar, so its callbacks refer to the bar weakly; once the bar is gone
  // they report no node and ignore metrics.
  std::weak_ptr<Bar> weak = bar;
  bar->watch = ex::watch_scroll(
      *executor, std::make_shared<const std::function<std::optional<rec::NodeId>()>>([weak]() -> std::optional<rec::NodeId> {
        BarRef held = weak.lock();
        return held ? watched_node(*held) : std::nullopt;
      }),
      std::make_shared<const std::function<void(const ex::ScrollMetrics&)>>([weak](const ex::ScrollMetrics& reported) {
        if (BarRef held = weak.lock()) on_scroll_metrics(held, reported);
      }));
  // The owner's end takes the watch, the pending hide task and the state.
  r::on_cleanup(r::make_cleanup([bar] {
    bar->watch.remove();
    bar->hide_timer.reset();
    bar->retired_timer.reset();
  }));

  // The memos, the effect and the computed styles hold a plain pointer and rely on the cleanup
  // above, whose strong reference keeps the bar until its owner ends. Tests run in order and
  // return early, so a signal is subscribed to only if those before it left the answer open.
  // Content that cannot scroll hides the bar even in Always mode.
  bar->shown = r::create_typed_memo<bool>([b = bar.get()]() -> std::expected<bool, r::Failure> {
    std::expected<Geometry, r::Failure> g = geometry_tracked(*b);
    if (!g) return std::unexpected(std::move(g.error()));
    if (!g->scrollable()) return false;
    auto mode = track<ScrollbarMode>(b->mode, m::kPropWord);
    if (!mode) return std::unexpected(std::move(mode.error()));
    if (*mode == ScrollbarMode::Always) return true;
    auto drag = track<ThumbDrag>(b->drag);
    if (!drag) return std::unexpected(std::move(drag.error()));
    if (drag->dragging) return true;
    auto hovered = track<bool>(b->bar_hovered);
    if (!hovered) return std::unexpected(std::move(hovered.error()));
    if (*hovered) return true;
    return track<bool>(b->visible);
  });
  // Just for desktop and Hover mode; in other cases it returns before reading the geometry, so
  // scrolling does not rerun it.
  bar->hover_reveals = r::create_typed_memo<bool>([b = bar.get()]() -> std::expected<bool, r::Failure> {
    auto mode = track<ScrollbarMode>(b->mode, m::kPropWord);
    if (!mode) return std::unexpected(std::move(mode.error()));
    if (*mode != ScrollbarMode::Hover || !b->desktop) return false;
    std::expected<Geometry, r::Failure> g = geometry_tracked(*b);
    if (!g) return std::unexpected(std::move(g.error()));
    return g->scrollable();
  });
  // Created after the memo, the fade and the slide, all of which run_motion uses.
  r::create_typed_effect(r::NodeKind::Effect, [b = bar.get()]() -> r::Done { return run_motion(*b); });
  // Needed by slide_translation below and filled in by the root's layout handler.
  bar->thickness = ex::create_value(0).first;

  const Axis axis = bar->axis;
  const bool horizontal = axis == Axis::Horizontal;

  c::ElementBuilder thumb = c::bind_class_names(c::ElementBuilder{}, *component.slot("thumbClass"));
  std::expected<c::ElementBuilder, r::Failure> styled = c::bind_style_prop(std::move(thumb), *component.slot("thumbStyle"));
  if (!styled) stop(styled.error());
  thumb = std::move(*styled);
  // Put in front of the entries from thumbStyle, so that those come later and can override them.
  // They make the thumb fill the slot, which carries the computed length.
  thumb.style.entries.insert(thumb.style.entries.begin(),
                             {terminal::declaration(st::PropertyId::FlexGrow, 1.0),
                              terminal::declaration(st::PropertyId::FlexShrink, 1.0),
                              terminal::declaration(st::PropertyId::FlexBasis, 0.0)});
  // The binders above may already have created the extras, which must not be replaced.
  if (!thumb.props.extras) thumb.props.extras = std::make_unique<c::PropExtras>();
  thumb.props.extras->node_handle = bar->thumb_node;
  on_hover(thumb, bar, bar->thumb_hovered, false);

  // A wrapper sized and placed by the geometry, which keeps the computed length and position apart
  // from the caller's thumb styles.
  c::ElementBuilder slot;
  slot.style.entries = {terminal::declaration(st::PropertyId::FlexShrink, 0.0),
                        terminal::declaration(st::PropertyId::FlexDirection, direction(axis))};
  slot = with_style(std::move(slot), [b = bar.get(), horizontal]() -> std::expected<st::StyleEntries, r::Failure> {
    std::expected<Geometry, r::Failure> g = geometry_tracked(*b);
    if (!g) return std::unexpected(std::move(g.error()));
    std::expected<std::string_view, r::Failure> events = pointer_events(*b, false);
    if (!events) return std::unexpected(std::move(events.error()));
    return st::StyleEntries{
        terminal::declaration(horizontal ? st::PropertyId::Width : st::PropertyId::Height, double{g->thumb_length()}),
        terminal::declaration(horizontal ? st::PropertyId::Left : st::PropertyId::Top, double{g->thumb_offset()}),
        terminal::declaration(st::PropertyId::PointerEvents, *events)};
  });
  slot.children.push_back(std::move(thumb));

  c::ElementBuilder track_view;
  track_view.style.entries = {terminal::declaration(st::PropertyId::FlexGrow, 1.0),
                              terminal::declaration(st::PropertyId::FlexShrink, 1.0),
                              terminal::declaration(st::PropertyId::FlexBasis, 0.0),
                              terminal::declaration(st::PropertyId::FlexDirection, direction(axis)),
                              slide_translation(*bar)};
  track_view = with_style(std::move(track_view), [b = bar.get()]() -> std::expected<st::StyleEntries, r::Failure> {
    std::expected<std::string_view, r::Failure> events = pointer_events(*b, false);
    if (!events) return std::unexpected(std::move(events.error()));
    return st::StyleEntries{terminal::declaration(st::PropertyId::PointerEvents, *events)};
  });
  track_view.props.extras = std::make_unique<c::PropExtras>();
  track_view.props.extras->node_handle = bar->track_node;
  terminal::on_layout(track_view, [weak, horizontal](const rec::RectF& frame) {
    BarRef held = weak.lock();
    if (!held) return;
    // The origin serves presses alone, while the length is a signal because the thumb's style and
    // the shown memo depend on it.
    held->track_origin = {frame.x, frame.y};
    put<float>(held->track_length, horizontal ? frame.width : frame.height);
  });
  track_view.children.push_back(std::move(slot));

  // Hidden overflow clips the track while it slides out across the bar.
  c::ElementBuilder root;
  // The bar grows along its parent's main axis and stretches across it, so
  // that it fills the parent that places it; a class or style given to the
  // element comes after these.
  root.style.entries = {terminal::declaration(st::PropertyId::Overflow, "hidden"),
                        terminal::declaration(st::PropertyId::FlexDirection, direction(axis)),
                        terminal::declaration(st::PropertyId::FlexGrow, 1.0)};
  root = with_style(std::move(root), [b = bar.get()]() -> std::expected<st::StyleEntries, r::Failure> {
    std::expected<std::string_view, r::Failure> events = pointer_events(*b, true);
    if (!events) return std::unexpected(std::move(events.error()));
    return st::StyleEntries{terminal::declaration(st::PropertyId::PointerEvents, *events)};
  });
  root = c::bind_signal_effect(std::move(root), *component.slot("accessibilityLabel"));
  // The fade sets the opacity of the whole bar, while the slide moves just the track inside it.
  root = c::bind_animated(std::move(root), kAnimatedOpacity, bar->fade);
  terminal::on_layout(root, [weak, horizontal](const rec::RectF& frame) {
    BarRef held = weak.lock();
    if (!held) return;
    // The size across the axis, so a horizontal bar gives its height. Writing the animated value
    // updates the slide offset derived from it.
    ex::set_value(held->thickness, horizontal ? frame.height : frame.width);
  });
  // This hover reveals the bar; the thumb's own flag just selects the entrance in run_motion.
  on_hover(root, bar, bar->bar_hovered, true);
  on_press(root, bar);
  root.children.push_back(std::move(track_view));
  return root;
}

}  // namespace qel_base::scrollbar
