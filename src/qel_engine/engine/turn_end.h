// The end of every engine turn, and of start-up (`finish_turn`, declared in
// engine.h and defined in turn_end.cpp), and the delivery of chunk loads.
//
// `finish_turn` runs last in each turn, after the view updates and the UI
// closures were handed over, in this order:
//   1. the size reports the event handling left in the core: the main
//      window's (`main_resize_done`), then each other window's
//      (`window_resize_done`), so the UI thread knows the frame of that size
//      is made;
//   2. the element-event count, when it changed since the last report
//      (`event_count_changed`);
//      then the core's own URL requests whose waiting task went away are
//      forgotten and cancelled with the request host, once each;
//   3. the chunks the script's imports asked for since the last turn: each
//      name goes to the sink's `load_chunk`; one the sink will not load is
//      posted back to the engine as a failed ChunkLoaded ("this host does
//      not load chunks (the app was built split)"), which fails the imports
//      that wait for it;
//   4. the script's fetches: dropped bodies cancelled, then every host
//      request the script queued sent to the request host
//      (engine/script_fetches.h);
//   5. one frame request (`request_frame`) when work waits for the next
//      frame tick and no request is outstanding (the tick clears it);
//   6. the script's stop, reported once per engine ("stopped").
// Start-up's end (start_events.h) runs it once after the first frame.
//
// Engine thread only; never inside a script entry (its script queries take
// the runtime lock without waiting).
#pragma once

#include <string_view>

#include "qel_core/messages/engine_event.h"
#include "qel_engine/engine/engine.h"

namespace qel_engine::engine {

inline constexpr std::string_view kNoChunkLoading = "this host does not load chunks (the app was built split)";

// Whether work waits for the next frame tick: animation-frame callbacks,
// a next-frame waiter whose task still holds it, queued element events,
// queued component updates, the script's pending core calls, lists that
// wait to settle, list rows waiting for the script, and the frame
// pipeline's request for another frame.
bool frame_work_waits(EngineState& state);

// One chunk load's outcome (tag 66) for the script: a loaded chunk (its
// source map filed with the reporter under "{name}:") goes into the
// context's chunk table and resumes the imports that wait for it; a failed
// one rejects them. Nothing without a script host.
void deliver_chunk(EngineState& state, qel_core::messages::ChunkLoaded chunk);
// The same for `host`, which need not be the state's yet (the setup's
// chunks are filed before the bundle runs).
void file_chunk(EngineState& state, qel_js::host::JsHost& host, qel_core::messages::ChunkLoaded chunk);

}  // namespace qel_engine::engine
