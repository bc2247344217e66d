// Start-up's messages and its end: what the engine does with the messages
// the UI thread sends while the engine is being built, and how start-up
// ends with the first frame.
//
// Before the application exists (`drain_early_events`), only what the
// application's bring-up needs is applied at once: the environment, the
// theme tokens, font data and the pacing report (kept in `early_pacing` for
// the script's context, which takes it before the bundle runs). A stop ends start-up before the application
// is brought up. Every other message waits, the root's launch URLs too (the
// core has no native handler of them, so they go to the script once it
// exists).
//
// Once the script host or the native root exists (`finish_start`):
//   1. the waiting messages, then those that arrived since, go to the core
//      in arrival order, except the clock messages (advance clock, run
//      closure, settle), which wait for the first frame;
//   2. the script's pending jobs run;
//   3. the turn's font step runs;
//   4. for a script, the opened-windows host is made under the root (a
//      native root made its own with the root component);
//   5. the first commit; its view updates are the first batch the sink
//      gets, logged as "first frame: eval {}µs, total {}µs" under
//      "qel::perf" when the perf log is on;
//   6. the queued UI closures are handed over;
//   7. the turn's end (turn_end.h: size reports, chunk loads, the frame
//      request, the stop report);
//   8. the waiting clock messages are dispatched in arrival order.
// A message that stops the engine ends start-up with no engine; the
// messages not handled yet are dropped.
//
// Engine thread only.
#pragma once

#include <vector>

#include "qel_engine/engine/engine.h"

namespace qel_engine::engine {

inline constexpr const char* kFirstFrameLine = "first frame: eval {}µs, total {}µs";

// Receives without waiting until the channel is empty; the messages that
// wait for the application are appended to `early`, in arrival order.
// False at a Stop: the application is not brought up (the messages kept so
// far are dropped with `early`).
bool drain_early_events(EngineState& state, EventReceiver& receiver, std::vector<EngineEvent>& early);

// The end of start-up, steps 1 to 8 above. False when a message stopped the
// engine.
bool finish_start(EngineState& state, EventReceiver& receiver, std::vector<EngineEvent> early);

}  // namespace qel_engine::engine
