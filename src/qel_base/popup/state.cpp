/*
 * Decides whether a popup is open, turns requests to change that into "openChange" events, and
 * reports "open" and "close" once the popup's visibility has really changed. A request is compared
 * with the pending or effective state; an uncontrolled popup then writes its own flag, while a
 * controlled one remembers the request until a deferred call clears it. The shown tracking is a
 * separate effect that uses a counter to cancel an outdated "open". Both paths share the close
 * reason through the same cells, so the order of recording and clearing it matters.
 */
#include "qel_base/popup/state.h"

#include <array>
#include <utility>

#include "qel_base/button/pressable.h"
#include "qel_core/executor/task.h"
#include "qel_core/messages/prop_slots.h"
#include "qel_core/messages/prop_values.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/reactive/reactive_typed.h"
#include "qel_util/panic.h"

namespace qel_base::popup {

namespace m = qel_core::messages;
namespace ex = qel_core::executor;

namespace {

// Indexed by the numeric value of OpenChangeReason, so the order must match the enum: Swipe is 3
// and finds "swipe". A new reason needs its name at the same position and a larger array size.
constexpr std::array<std::string_view, 11> kReasonNames = {
    "triggerPress", "pressOutside", "backdropPress", "swipe",       "cancel",     "select",
    "hover",        "focus",        "longPress",     "contextMenu", "inputChange"};

void queue_open_change(uint32_t instance, bool open, OpenChangeReason reason) {
  qel_util::json::JsonObject payload;
  payload["open"] = qel_util::JsonValue(open);
  payload["reason"] = qel_util::JsonValue(std::string(reason_name(reason)));
  pressable::queue_event(instance, "openChange", qel_util::JsonValue(std::move(payload)));
}

void write_or_stop(const r::Done& done) {
  if (!done) qel_util::invariant_stop(r::panic_message(done.error()));
}

}  // namespace

std::string_view reason_name(OpenChangeReason reason) {
  const auto at = static_cast<size_t>(reason);
  // A value past the table gives an empty view instead of reading beyond the array.
  return at < kReasonNames.size() ? kReasonNames[at] : std::string_view{};
}

PopupState new_state(r::ReactiveHandle open_prop, r::ReactiveHandle default_open, uint32_t instance) {
  std::expected<bool, r::Failure> initial = r::get<bool>(default_open, m::kPropWord, false);
  if (!initial) qel_util::invariant_stop(r::panic_message(initial.error()));
  PopupState state;
  state.owner = r::current_owner_handle();
  state.open_prop = open_prop;
  state.own_open = r::create_typed_signal<bool>(*initial);
  state.cells = std::make_shared<OpenCells>();
  state.instance = instance;
  return state;
}

std::expected<bool, r::Failure> is_open(const PopupState& state, bool tracked) {
  std::expected<m::OptionalBool, r::Failure> given = r::get<m::OptionalBool>(state.open_prop, m::kPropWord, tracked);
  if (!given) return std::unexpected(std::move(given.error()));
  // A given prop decides alone and own_open is not read, so a tracked reader subscribes to
  // own_open only while the prop is None.
  if (*given != m::OptionalBool::None) return *given == m::OptionalBool::True;
  return r::get<bool>(state.own_open, "a signal", tracked);
}

void set_open(const PopupState& state, bool requested, OpenChangeReason reason, bool record_reason) {
  if (record_reason && !requested) state.cells->close_reason = reason;
  bool current = false;
  // With the prop at closed, a first request to open queues an event and leaves pending at true. A
  // second open request before the deferred call equals it and returns, while a close request
  // differs and queues another event.
  if (state.cells->pending) {
    current = *state.cells->pending;
  } else {
    std::expected<bool, r::Failure> open = is_open(state, false);
    if (!open) qel_util::invariant_stop(r::panic_message(open.error()));
    current = *open;
  }
  if (requested == current) return;
  queue_open_change(state.instance, requested, reason);
  std::expected<m::OptionalBool, r::Failure> given = r::get<m::OptionalBool>(state.open_prop, m::kPropWord, false);
  if (!given) qel_util::invariant_stop(r::panic_message(given.error()));
  // Without a prop the flag changes at once, so the next request already compares with the new
  // state and needs no pending value.
  if (*given == m::OptionalBool::None) {
    write_or_stop(r::write_typed<bool>(state.own_open, requested));
    return;
  }
  // Controlled: the script answers; until the deferred call ran, a repeat
  // compares with this request.
  state.cells->pending = requested;
  // The deferred call is pushed inside the owner's batch so that it belongs to this owner and is
  // dropped with it.
  r::OwnerBatchGuard guard = r::enter_owner_batch(state.owner);
  ex::push_pending(*ex::current_executor(), [state, requested] {
    state.cells->pending.reset();
    if (requested) return;
    // Still open after a close request means the script refused it. The reason is dropped so that
    // it cannot be taken for that of a later close.
    std::expected<bool, r::Failure> open = is_open(state, false);
    if (open && *open) state.cells->close_reason.reset();
  });
  r::leave_owner_batch(guard);
}

std::optional<OpenChangeReason> take_close_reason(const PopupState& state) {
  return std::exchange(state.cells->close_reason, std::nullopt);
}

std::shared_ptr<ShownCells> shown_effect(r::ReactiveHandle source, uint32_t instance,
                                         std::shared_ptr<OpenCells> popover_form) {
  auto cells = std::make_shared<ShownCells>();
  r::create_typed_effect(r::NodeKind::Effect, [=]() -> r::Done {
    // The tracked read is what makes the effect run again when the source changes.
    std::expected<bool, r::Failure> now = r::get<bool>(source, "a signal", true);
    if (!now) return std::unexpected(std::move(now.error()));
    const bool before = std::exchange(cells->shown, *now);
    if (before && !*now) {
      // Going false also advances the counter, which cancels an "open" still waiting: true makes
      // it 1, false makes it 2, and the deferred call holding 1 returns without an event.
      ++cells->emissions;
      // A popup that was hidden before its "open" went out reports no "close" either, so the two
      // events stay paired.
      if (std::exchange(cells->open_emitted, false)) {
        if (popover_form) popover_form->close_reason.reset();
        pressable::queue_event(instance, "close", qel_util::JsonValue());
      }
    } else if (!before && *now) {
      const uint64_t g = ++cells->emissions;
      ex::push_pending(*ex::current_executor(), [cells, g, instance, popover_form] {
        if (cells->emissions != g) return;
        cells->open_emitted = true;
        if (popover_form) popover_form->close_reason.reset();
        pressable::queue_event(instance, "open", qel_util::JsonValue());
      });
    }
    return {};
  });
  return cells;
}

}  // namespace qel_base::popup
