// Hover intent of a hover card: where the pointer is (over the trigger,
// over the card) and the one change a hover has scheduled.
//
// Entering the trigger schedules opening after `openDelay`; leaving the
// trigger or the card, with the pointer over neither, schedules closing
// after `closeDelay`. A new schedule replaces the pending change, in
// either direction; entering the open card cancels a pending close, so
// the pointer can travel from the trigger to the card. A close that comes
// due while the pointer is back over either does nothing. The delay counts
// as it was when the change was scheduled; zero or less applies the change
// within the handler; above 2,147,483,647 ms nothing is scheduled.
//
// The hover state and the pending change are cells read and written in
// place, without notifying. The pending change holds at most one timer;
// disposing the owner the intent was made under removes it unrun. Engine
// thread only.
#pragma once

#include <memory>
#include <optional>

#include "qel_base/popup/state.h"
#include "qel_base/time/timer.h"
#include "qel_core/reactive/reactive.h"

namespace qel_base::hover_card {

namespace r = qel_core::reactive;

struct HoverState {
  bool over_trigger = false;
  bool over_card = false;
};

struct PendingChange {
  std::optional<time::ComponentTimer> timer;
  // The timer whose change is running or ran: released at the next
  // schedule, never while its own task runs.
  std::optional<time::ComponentTimer> retired;
};

struct Intent {
  popup::PopupState state;
  r::ReactiveHandle open_delay, close_delay;  // f64 milliseconds
  std::shared_ptr<HoverState> hover;
  std::shared_ptr<PendingChange> pending;
  // The owner changes run under.
  r::OptionalHandle owner;
};

// Made while the view is built; the current owner's cleanup drops the
// pending change.
Intent new_intent(const popup::PopupState& state, r::ReactiveHandle open_delay, r::ReactiveHandle close_delay);

// Drops the pending change, if any, so that it never runs.
void cancel_pending(const Intent& intent);
// Schedules opening (true) or closing (false), replacing the pending change.
void schedule_change(const Intent& intent, bool requested);
// Carries out a change now: a close while the pointer is over the trigger
// or the card does nothing.
void apply_change(const Intent& intent, bool requested);

// Whether a change is pending.
bool pending(const Intent& intent);

}  // namespace qel_base::hover_card
