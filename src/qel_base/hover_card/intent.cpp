/*
 * Turns hover changes into delayed open or close requests on the popup state. A scheduled change
 * waits as a timer in the PendingChange cell; when it comes due, its task goes through
 * apply_change, the same path that a zero delay takes at once. Copies of an Intent share the hover
 * flags and the cell, so a change sees where the pointer is when it runs, not where it was when
 * scheduled.
 */
#include "qel_base/hover_card/intent.h"

#include <utility>

#include "qel_base/popup/values.h"
#include "qel_core/executor/task.h"
#include "qel_core/messages/prop_slots.h"
#include "qel_core/reactive/owner.h"
#include "qel_util/panic.h"

namespace qel_base::hover_card {

namespace ex = qel_core::executor;
namespace m = qel_core::messages;
namespace rec = qel_core::records;
using popup::OpenChangeReason;

namespace {

// A delay longer than this schedules nothing.
constexpr double kLongestDelayMillis = 2147483647.0;

bool open_now(const popup::PopupState& state) {
  std::expected<bool, r::Failure> open = popup::is_open(state, false);
  if (!open) qel_util::invariant_stop(r::panic_message(open.error()));
  return *open;
}

double peek_delay(r::ReactiveHandle delay) {
  std::expected<double, r::Failure> ms = r::get<double>(delay, m::kPropWord, false);
  if (!ms) qel_util::invariant_stop(r::panic_message(ms.error()));
  return *ms;
}

}  // namespace

Intent new_intent(const popup::PopupState& state, r::ReactiveHandle open_delay, r::ReactiveHandle close_delay) {
  Intent intent{state, open_delay, close_delay, std::make_shared<HoverState>(), std::make_shared<PendingChange>(),
                r::current_owner_handle()};
  // Held weakly, so that the registered cleanup does not by itself keep the cell alive.
  std::weak_ptr<PendingChange> pending = intent.pending;
  r::on_cleanup(r::make_cleanup([pending] {
    if (std::shared_ptr<PendingChange> cell = pending.lock()) cell->timer.reset();
  }));
  return intent;
}

void cancel_pending(const Intent& intent) { time::cancel_timer_handle(intent.pending->timer); }

bool pending(const Intent& intent) { return intent.pending->timer.has_value(); }

void apply_change(const Intent& intent, bool requested) {
  // Emptying the slot first makes pending() false before set_open runs. The timer is kept rather
  // than destroyed because its closure may be the one executing this call.
  if (intent.pending->timer) intent.pending->retired = std::exchange(intent.pending->timer, std::nullopt);
  if (!requested && (intent.hover->over_trigger || intent.hover->over_card)) return;
  popup::set_open(intent.state, requested, OpenChangeReason::Hover);
}

void schedule_change(const Intent& intent, bool requested) {
  cancel_pending(intent);
  intent.pending->retired.reset();
  // Cancelling comes before this test on purpose: with the card closed and an opening pending, a
  // close request drops the opening and then stops here.
  if (open_now(intent.state) == requested) return;
  const double delay = peek_delay(requested ? intent.open_delay : intent.close_delay);
  // NaN counts as no delay.
  if (!(delay > 0)) {
    apply_change(intent, requested);
    return;
  }
  if (delay > kLongestDelayMillis) return;
  const rec::Duration duration = time::duration_from_secs_f64(delay / 1000.0);
  std::shared_ptr<ex::TaskExecutor> executor = ex::current_executor();
  // The timer lives in the cell it refers to, so its closure holds the
  // cell weakly.
  std::weak_ptr<PendingChange> cell = intent.pending;
  Intent weak = intent;
  // The copy brought a strong pointer to the cell with it; left in place, cell, timer and closure
  // would keep each other alive.
  weak.pending = nullptr;
  intent.pending->timer = time::start_timer(*executor, duration, [weak, cell, requested]() mutable {
    std::shared_ptr<PendingChange> pending = cell.lock();
    if (!pending) return;
    weak.pending = std::move(pending);
    r::OwnerBatchGuard guard = r::enter_owner_batch(weak.owner);
    apply_change(weak, requested);
    r::leave_owner_batch(guard);
  });
}

}  // namespace qel_base::hover_card
