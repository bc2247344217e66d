// Timed element work: mouse moves thinned to one delivery per node every
// 8 ms, scroll events throttled per scroll view and the waiting touch.
#include <algorithm>
#include <cmath>
#include <utility>

#include "qel_core/events/handle_event.h"
#include "qel_core/events/reports/environment_reports.h"
#include "qel_core/events/reports/window_reports.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/records/time.h"
#include "qel_core/tree/element_tree.h"
#include "qel_engine/engine/engine.h"
#include "qel_js/ui/events.h"
#include "qel_util/panic.h"

namespace qel_engine::engine {

namespace {

namespace ev = qel_core::records;
using qel_core::records::EventKind;
using std::chrono::nanoseconds;

// Seconds and nanoseconds: 8,000,000 ns is 8 ms, at most 125 flushes a second.
constexpr qel_core::records::Duration kMouseMoveInterval{0, 8'000'000};
// 365 days are 31,536,000,000 ms, or about 3.15e16 ns, well within a 64-bit count of nanoseconds.
constexpr double kLongestScrollThrottleMs = 365.0 * 24 * 3600 * 1000;

}  // namespace

// Without a script host the event is dropped.
void deliver_element_event(EngineState& state, const ev::ElementEvent& event) {
  // The core's own handlers take none of these kinds yet; the script does.
  if (state.host) {
    qel_js::host::dispatch_element_event(*state.host, event.target, qel_core::records::to_byte(event.kind),
                                         event.payload);
  }
}

// True for waiting moves that were never flushed before, or whose last flush is at least 8 ms old:
// after a flush at 100 ms the next is due at 108 ms, that instant included.
bool mouse_flush_due(const EngineState& state) {
  const qel_core::state::CoreState* core = state.core_state.get();
  if (core == nullptr || core->coalesced_moves.empty()) return false;
  if (!core->moves_flushed_at) return true;
  return qel_core::records::monotonic_now() >= qel_core::records::add(*core->moves_flushed_at, kMouseMoveInterval);
}

void flush_mouse_moves(EngineState& state) {
  qel_core::state::CoreState* core = state.core_state.get();
  if (core == nullptr) return;
  // Stamped before the check for an empty queue, so a flush that finds nothing also starts a new 8
  // ms interval.
  core->moves_flushed_at = qel_core::records::monotonic_now();
  if (core->coalesced_moves.empty()) return;
  std::vector<qel_core::state::CoalescedMove> moves;
  // Handlers run script that may queue further moves; with the queue swapped out, the loop walks a
  // list that no handler can change.
  moves.swap(core->coalesced_moves);
  for (const qel_core::state::CoalescedMove& move : moves) deliver_element_event(state, move.event);
  // The storage goes back to the queue; moves queued meanwhile are kept.
  moves.clear();
  if (core->coalesced_moves.empty()) core->coalesced_moves.swap(moves);
}

// True means the event was taken into the throttle table and will go out through
// `flush_scroll_events`, so delivering it as well would report it twice. False leaves the event to
// the caller.
bool keep_throttled_scroll(EngineState& state, const ev::ElementEvent& event) {
  if (event.kind != EventKind::Scroll) return false;
  const qel_core::state::CoreState* core = state.core_state.get();
  if (core == nullptr) return false;
  const std::optional<std::uint32_t> key = core->tree().find(event.target);
  if (!key) return false;
  const qel_core::tree::ElementNode& node = core->tree().element(*key);
  const qel_core::tree::ScrollSettings* settings = qel_core::tree::node_extra_or_default(node).scroll_settings.get();
  const float throttle_ms = settings ? settings->scroll_event_throttle : 0.0f;
  // Written as a negated comparison so that a NaN throttle, like zero or a negative one, counts as
  // no throttle and never reaches the rounding below.
  if (!node.scroll_view() || !(throttle_ms > 0)) return false;
  const auto* fields = std::get_if<ev::FieldList>(&event.payload);
  if (fields == nullptr) return false;
  // The first event makes the entry with no last emission, so the next flush sends it without a
  // wait. Later events overwrite it: three scrolls within one interval become one delivery with
  // the last offset.
  ScrollThrottle& entry = state.scroll_throttles[event.target];
  // A throttle beyond a year is a year: the next emission's instant must
  // stay representable.
  entry.interval = nanoseconds(std::llround(std::min<double>(throttle_ms, kLongestScrollThrottleMs) * 1e6));
  // A field the event lacks keeps its value from an earlier event.
  if (const auto* offset = fields->find<ev::PointF>(ev::kScrollEventOffset)) entry.offset = *offset;
  if (const auto* content = fields->find<ev::SizeF>(ev::kScrollEventContentSize)) entry.content_size = *content;
  if (const auto* size = fields->find<ev::SizeF>(ev::kScrollEventSize)) entry.viewport_size = *size;
  if (const auto* zoom = fields->find<double>(ev::kScrollEventZoomScale)) entry.zoom_scale = static_cast<float>(*zoom);
  entry.pending = true;
  return true;
}

void flush_scroll_events(EngineState& state) {
  if (state.scroll_throttles.empty()) return;
  // One reading of the clock serves all the scroll views of this flush.
  const Instant now = engine_now(state);
  // Scroll views that are gone or no longer listen leave the table.
  std::erase_if(state.scroll_throttles, [&](const auto& entry) {
    // A removed entry takes its waiting event with it; with no dispatcher the whole table is
    // emptied.
    if (!state.dispatcher || !state.dispatcher->is_live(entry.first)) return true;
    return !state.dispatcher->listeners(entry.first).has(qel_core::records::to_byte(EventKind::Scroll));
  });
  for (auto& [node, throttle] : state.scroll_throttles) {
    if (!throttle.pending) continue;
    // With a last emission at 100 ms and an interval of 50 ms, a flush at 140 ms leaves the event
    // waiting and one at 150 ms sends it.
    if (throttle.last_emission) {
      auto next = qel_js::deadline::checked_add(*throttle.last_emission, throttle.interval);
      if (!next) qel_util::invariant_stop(qel_core::records::kInstantOverflowMessage);
      if (now < *next) continue;
    }
    // Both are set before the delivery, so a scroll kept while the handler runs marks the entry as
    // pending again and waits a full interval from now.
    throttle.pending = false;
    throttle.last_emission = now;
    ev::FieldList fields;
    // All four fields are sent from the entry, whichever of them the latest event carried. The
    // zoom goes out as a double, the type `keep_throttled_scroll` looks for.
    fields.fields = {{std::string(ev::kScrollEventOffset), throttle.offset},
                     {std::string(ev::kScrollEventContentSize), throttle.content_size},
                     {std::string(ev::kScrollEventSize), throttle.viewport_size},
                     {std::string(ev::kScrollEventZoomScale), static_cast<double>(throttle.zoom_scale)}};
    deliver_element_event(state, {std::move(fields), node, EventKind::Scroll});
  }
}

// The earliest instant at which a turn has timed work to do, or nothing when none waits. It
// changes no state, and the instant may already have passed, which means the work is due now.
std::optional<Instant> next_timed_work(const EngineState& state) {
  std::optional<Instant> earliest;
  auto take = [&](Instant at) {
    if (!earliest || at < *earliest) earliest = at;
  };
  for (const auto& [node, throttle] : state.scroll_throttles) {
    // Entries with nothing pending are left out, so an idle scroll view does not wake the engine
    // when its interval ends.
    if (throttle.pending) take(throttle.last_emission ? *throttle.last_emission + throttle.interval : engine_now(state));
  }
  if (const qel_core::state::CoreState* core = state.core_state.get(); core && !core->coalesced_moves.empty()) {
    // The core keeps its flush time on the engine clock's scale.
    take(core->moves_flushed_at
             ? qel_core::records::to_steady(qel_core::records::add(*core->moves_flushed_at, kMouseMoveInterval))
             : engine_now(state));
  }
  if (const qel_core::state::CoreState* core = state.core_state.get(); core && core->pending_touch) {
    // A waiting touch has no deadline of its own: it is due at once, and `run_turn` delivers it
    // ahead of its other timed work.
    take(engine_now(state));
  }
  if (const qel_core::state::CoreState* core = state.core_state.get()) {
    // The core's instants are converted to the steady clock, or they could not be compared with
    // the others. `run_turn` serves both kinds, through `apply_due_environment` and
    // `end_expired_holds`.
    if (auto due = qel_core::events::reports::environment_due(*core)) take(qel_core::records::to_steady(*due));
    if (const auto hold = qel_core::events::reports::next_hold_deadline(*core))
      take(qel_core::records::to_steady(*hold));
  }
  return earliest;
}

}  // namespace qel_engine::engine
