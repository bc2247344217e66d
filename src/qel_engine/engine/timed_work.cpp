// Timed element work: mouse moves thinned to one delivery per node every
// 8 ms, scroll events throttled per scroll view, the waiting touch, and the
// core's element events for the script.
#include <algorithm>
#include <utility>

#include "qel_core/event_kind/event_kind.h"
#include "qel_engine/engine/engine.h"
#include "qel_js/events.h"
#include "qel_util/panic.h"

namespace qel_engine::engine {

namespace {

namespace ev = qel_core::element_event;
using qel_core::event_kind::EventKind;
using std::chrono::nanoseconds;

constexpr nanoseconds kMouseMoveInterval{8'000'000};

}  // namespace

void deliver_element_event(EngineState& state, const ev::ElementEvent& event) {
  // The core's own handlers take none of these kinds yet; the script does.
  if (state.host) {
    qel_js::host::dispatch_element_event(*state.host, event.target, qel_core::event_kind::to_byte(event.kind),
                                         event.payload);
  }
}

void dispatch_script_events(EngineState& state) {
  if (!state.dispatcher) return;
  std::vector<ev::ElementEvent>& queued = state.dispatcher->outgoing_events();
  if (queued.empty()) return;
  state.script_events.swap(queued);
  for (const ev::ElementEvent& event : state.script_events) deliver_element_event(state, event);
  state.script_events.clear();
}

void deliver_pending_touch(EngineState& state) {
  std::optional<ev::ElementEvent> touch = std::exchange(state.pending_touch, std::nullopt);
  if (!touch || !state.host) return;
  qel_js::host::dispatch_element_event(*state.host, touch->target, qel_core::event_kind::to_byte(EventKind::Touch),
                                       touch->payload);
}

void queue_mouse_move(EngineState& state, ev::ElementEvent move) {
  for (ev::ElementEvent& queued : state.mouse_moves) {
    if (queued.target == move.target) {
      queued.payload = std::move(move.payload);
      return;
    }
  }
  state.mouse_moves.push_back(std::move(move));
}

bool mouse_flush_due(const EngineState& state, Instant now) {
  return !state.mouse_moves.empty() && (!state.last_mouse_flush || now >= *state.last_mouse_flush + kMouseMoveInterval);
}

void flush_mouse_moves(EngineState& state) {
  if (state.mouse_moves.empty()) return;
  state.last_mouse_flush = engine_now(state);
  state.mouse_flush.swap(state.mouse_moves);
  for (const ev::ElementEvent& move : state.mouse_flush) deliver_element_event(state, move);
  // The storage goes back to the queue; moves queued meanwhile are kept.
  state.mouse_flush.clear();
  if (state.mouse_moves.empty()) state.mouse_moves.swap(state.mouse_flush);
}

void flush_scroll_events(EngineState& state) {
  if (state.scroll_throttles.empty()) return;
  const Instant now = engine_now(state);
  // Scroll views that are gone or no longer listen leave the table.
  std::erase_if(state.scroll_throttles, [&](const auto& entry) {
    if (!state.dispatcher || !state.dispatcher->is_live(entry.first)) return true;
    return !state.dispatcher->listeners(entry.first).has(qel_core::event_kind::to_byte(EventKind::Scroll));
  });
  for (auto& [node, throttle] : state.scroll_throttles) {
    if (!throttle.pending) continue;
    if (throttle.last_emission) {
      auto next = qel_js::deadline::checked_add(*throttle.last_emission, throttle.interval);
      if (!next) qel_util::invariant_stop(qel_core::time::kInstantOverflowMessage);
      if (now < *next) continue;
    }
    throttle.pending = false;
    throttle.last_emission = now;
    ev::FieldList fields;
    fields.fields = {{"offset", throttle.offset},
                     {"contentSize", throttle.content_size},
                     {"size", throttle.viewport_size},
                     {"zoomScale", static_cast<double>(throttle.zoom_scale)}};
    deliver_element_event(state, {std::move(fields), node, EventKind::Scroll});
  }
}

std::optional<Instant> next_timed_work(const EngineState& state) {
  std::optional<Instant> earliest;
  auto take = [&](Instant at) {
    if (!earliest || at < *earliest) earliest = at;
  };
  for (const auto& [node, throttle] : state.scroll_throttles) {
    if (throttle.pending) take(throttle.last_emission ? *throttle.last_emission + throttle.interval : engine_now(state));
  }
  if (!state.mouse_moves.empty()) {
    take(state.last_mouse_flush ? *state.last_mouse_flush + kMouseMoveInterval : engine_now(state));
  }
  if (state.pending_touch) take(engine_now(state));
  return earliest;
}

}  // namespace qel_engine::engine
