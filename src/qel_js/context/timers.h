// The script's timers and animation-frame callbacks: registration side.
//
// `setTimeout`/`setInterval` put (deadline, id) on a min-heap and the callback
// in a table keyed by id; clearing removes the table entry and leaves the
// heap entry stale, to be skipped by the engine when it fires timers (and
// compacted here once stale entries dominate). Frame callbacks are a list
// in request order. Ids count from 1 and wrap from 4294967295 to 1.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "qel_js/context/borrow.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/deadline.h"
#include "qel_util/clock.h"

namespace qel_js::inline context::timers {

inline constexpr const char* kConversionError = "Error converting from js '{}' into type '{}'";

struct TimerEntry {
  handles::HeldValue callback;
  // Set for a repeating timer.
  std::optional<deadline::Duration> period;
};

struct QueueEntry {
  deadline::Instant deadline;
  uint32_t id = 0;
  friend auto operator<=>(const QueueEntry&, const QueueEntry&) = default;
};

struct TimerState {
  std::unordered_map<uint32_t, TimerEntry> table;
  // A binary min-heap by (deadline, id).
  std::vector<QueueEntry> queue;
  uint32_t next_id = 0;
};

struct FrameEntry {
  uint32_t id = 0;
  handles::HeldValue callback;
};

struct FrameState {
  std::vector<FrameEntry> callbacks;
  uint32_t next_id = 0;
};

struct TimerGroups {
  borrow::BorrowCell<TimerState> timers;
  borrow::BorrowCell<FrameState> frames;
};

// The next id after `counter`: never 0.
uint32_t advance_id(uint32_t& counter);

// The duration of a delay in milliseconds; none when the timer is never to
// be scheduled (a delay past the clock's range, about 292 years).
std::optional<deadline::Duration> delay_duration(double delay_ms);

// The id argument of the clearing functions: valid ids are 1..4294967295.
std::optional<uint32_t> id_argument(JSContext* ctx, JSValueConst value);

// Bodies of the globals. `set` and `request_frame` return the id or throw
// the conversion TypeError.
JSValue set(JSContext* ctx, TimerGroups& groups, const qel_util::Clock& clock, bool repeat, int argc,
            JSValueConst* argv);
void clear(TimerGroups& groups, std::optional<uint32_t> id);
JSValue request_frame(JSContext* ctx, TimerGroups& groups, int argc, JSValueConst* argv);
void cancel_frame(TimerGroups& groups, std::optional<uint32_t> id);

// The earliest live deadline, dropping stale entries at the top (for the
// engine's wake-up time).
std::optional<deadline::Instant> next_deadline(TimerGroups& groups);

}  // namespace qel_js::context::timers
