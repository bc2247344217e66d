/*
 * Slides a panel in and out by animating its presence and offset values, and records the outcome
 * in the mounted, shown and sliding signals. slide_in starts both animations itself, while for a
 * slide-out the caller starts the presence animation and passes its completion to
 * start_slide_out_tasks. Either way spawn_waiters sets the completion against a timer, and both
 * call the same finishing function with the slide's generation. Copies of a panel share their
 * cells, so a task holding a copy still sees the current generation and closing flag.
 */
#include "qel_base/popup/slide.h"

#include <cmath>
#include <utility>

#include "qel_base/button/pressable.h"
#include "qel_base/task/alive_flag.h"
#include "qel_core/ambient/ambient.h"
#include "qel_core/executor/animated.h"
#include "qel_core/executor/timer.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/reactive/reactive_typed.h"

namespace qel_base::popup {

namespace ex = qel_core::executor;
namespace rec = qel_core::records;

namespace {

void write_flag(r::ReactiveHandle signal, bool on) {
  const r::Done done = r::write_typed<bool>(signal, on);
  if (!done) pressable::stop(done.error());
}

r::ReactiveHandle new_slide_value(float initial) { return ex::create_value(initial).first; }

// Runs `finish` under `owner` inside an effect batch.
template <class F>
void run_finish_under(r::OptionalHandle owner, F finish) {
  r::OwnerBatchGuard guard = r::enter_owner_batch(owner);
  finish();
  r::leave_owner_batch(guard);
}

void spawn_slide_task(ex::BoxedFuture future) { (void)task::spawn_owned(*ex::current_executor(), std::move(future)); }

// The pair of waiting tasks of one slide: the animation's completion and
// the fallback timer, each ending the slide with `finish`.
void spawn_waiters(ex::ReplyRef<uint8_t> done, void (*finish)(const SlidePanel&, uint64_t), const SlidePanel& panel,
                   uint64_t generation) {
  // Captured at spawn because the tasks are polled later, when another owner may be current.
  const r::OptionalHandle owner = r::current_owner_handle();
  spawn_slide_task(ex::make_future([done, finish, panel, generation, owner](const ex::Waker& waker) mutable {
    if (!ex::await_reply(done, waker)) return ex::Poll::Pending;
    run_finish_under(owner, [&] { finish(panel, generation); });
    return ex::Poll::Ready;
  }));
  auto sleep =
      std::make_unique<ex::Sleep>(rec::add(rec::monotonic_now(), rec::Duration::from_millis(kSlideFallbackMillis)));
  // The loser of the pair also calls finish. That is harmless to the state: after a slide-in it
  // writes the same flags again, and after a slide-out it finds closing already cleared.
  spawn_slide_task(ex::make_future([sleep = std::move(sleep), finish, panel, generation, owner](const ex::Waker& waker) {
    if (ex::timer_driver(*sleep, waker) == ex::Poll::Pending) return ex::Poll::Pending;
    run_finish_under(owner, [&] { finish(panel, generation); });
    return ex::Poll::Ready;
  }));
}

// Zero and negative zero compare equal, so a top panel of height 0, whose dy is -0, does not count
// as moved from 0.
bool offscreen_changed(float before, float now) { return std::isnan(before) || std::isnan(now) || before != now; }

}  // namespace

bool reduce_motion() {
  std::expected<qel_core::ambient::AmbientEnvironment, r::Failure> environment = qel_core::ambient::environment();
  return environment && environment->reduce_motion;
}

SlidePanel new_slide_panel() {
  SlidePanel panel;
  panel.presence = new_slide_value(0.0f);
  panel.offscreen_dx = new_slide_value(0.0f);
  panel.offscreen_dy = new_slide_value(0.0f);
  panel.offset = new_slide_value(0.0f);
  panel.mounted = r::create_typed_signal<bool>(false);
  panel.shown = r::create_typed_signal<bool>(false);
  panel.sliding = r::create_typed_signal<bool>(false);
  panel.cells = std::make_shared<SlideCells>();
  return panel;
}

// For a 400 by 300 panel on the left, coming from (0, 300), dx becomes -400 and dy 0, and both
// values are set. If its height then grows to 350, neither number changes and nothing is set.
void set_panel_offscreen(const SlidePanel& panel, float width, float height) {
  float dx = 0.0f;
  float dy = -height;
  switch (panel.cells->side) {
    case kSideBottom: dy = height; break;
    case kSideLeft:
      dx = -width;
      dy = 0.0f;
      break;
    case kSideRight:
      dx = width;
      dy = 0.0f;
      break;
    default: break;
  }
  // The cells keep the last numbers computed, so the comparison needs no read of the animated
  // values.
  SlideCells& cells = *panel.cells;
  const float old_dx = std::exchange(cells.offscreen_dx, dx);
  const float old_dy = std::exchange(cells.offscreen_dy, dy);
  if (offscreen_changed(old_dx, dx)) ex::set_value(panel.offscreen_dx, dx);
  if (offscreen_changed(old_dy, dy)) ex::set_value(panel.offscreen_dy, dy);
}

uint64_t bump_generation(const SlidePanel& panel) { return ++panel.cells->generation; }

ex::ReplyRef<uint8_t> animate_timing(r::ReactiveHandle value, float to, float millis, float curve) {
  return ex::animate(value, ex::AnimationDescription{0, {millis, curve}, {to}});
}

void slide_in(const SlidePanel& panel) {
  // Bumped before the reduced-motion branch too, so that waiters of an earlier slide cannot act on
  // a panel placed at once.
  const uint64_t g = bump_generation(panel);
  const float rest = panel.cells->rest_offset;
  if (reduce_motion()) {
    ex::set_value(panel.offset, rest);
    ex::set_value(panel.presence, 1.0f);
    write_flag(panel.shown, true);
    write_flag(panel.sliding, false);
    return;
  }
  (void)animate_timing(panel.offset, rest, kSlideInMillis, kCurveEaseOut);
  // Only the presence animation is waited for; the offset runs with the same duration and curve,
  // so its own completion is dropped.
  ex::ReplyRef<uint8_t> done = animate_timing(panel.presence, 1.0f, kSlideInMillis, kCurveEaseOut);
  spawn_waiters(std::move(done), &finish_slide_in, panel, g);
}

// The generation is taken as given, not bumped. The closing flag must be set by the time a task
// finishes, or finish_slide_out leaves the panel mounted.
void start_slide_out_tasks(const SlidePanel& panel, uint64_t generation, ex::ReplyRef<uint8_t> presence_done) {
  spawn_waiters(std::move(presence_done), &finish_slide_out, panel, generation);
}

void finish_slide_in(const SlidePanel& panel, uint64_t generation) {
  // A panel marked closing is not reported as shown, even when the generation still matches.
  if (panel.cells->generation != generation || panel.cells->closing) return;
  write_flag(panel.shown, true);
  write_flag(panel.sliding, false);
}

void finish_slide_out(const SlidePanel& panel, uint64_t generation) {
  if (panel.cells->generation != generation) return;
  // Clearing the flag lets just one task of the pair unmount. The generation is tested first so
  // that a task from an older slide cannot use up the flag of a newer one.
  if (!std::exchange(panel.cells->closing, false)) return;
  write_flag(panel.mounted, false);
  write_flag(panel.sliding, false);
}

}  // namespace qel_base::popup
