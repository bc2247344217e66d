#include "qel_engine/engine/turn_end.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "qel_core/events/deliver_events.h"
#include "qel_js/context/callbacks.h"
#include "qel_engine/engine/script_fetches.h"
#include "qel_js/modules/chunks.h"

namespace qel_engine::engine {

namespace {

namespace ee = qel_core::messages;
namespace chunks = qel_js::modules::chunks;

void report_sizes(EngineState& state) {
  qel_core::state::CoreState& core = *state.core_state;
  SurfaceSink* sink = state.sink.get();
  if (std::optional<qel_core::state::CoreState::SizeReport> root = std::exchange(core.root_point, std::nullopt)) {
    if (sink) sink->main_resize_done(root->width, root->height);
  }
  std::vector<qel_core::state::CoreState::SizeReport> points = std::exchange(core.node_points, {});
  for (const auto& point : points) {
    if (sink) sink->window_resize_done(point.window, point.width, point.height);
  }
  // The list's storage is reused.
  points.clear();
  core.node_points = std::move(points);
}

void report_event_count(EngineState& state) {
  const uint64_t count = state.core_state->element_event_count;
  if (count == state.reported_event_count) return;
  state.reported_event_count = count;
  if (state.sink) state.sink->event_count_changed(count);
}

// The chunk names the script asked for, taken whole, each offered to the
// sink once; a refused one fails at the engine's next message.
void load_requested_chunks(EngineState& state) {
  std::vector<std::string> names;
  if (state.host->context.borrow()->has_value()) {
    qel_js::host::enter_lock_only(*state.host, [&](JSContext* ctx) { names = chunks::take_requested(ctx); });
  }
  for (std::string& name : names) {
    if (state.sink && state.sink->load_chunk(name)) continue;
    if (!state.sender) continue;
    ee::ChunkLoaded failed{.kind = ee::ChunkLoaded::Kind::Failed,
                           .name = std::move(name),
                           .code = {},
                           .source_map = nullptr,
                           .failure = std::string(kNoChunkLoading)};
    // A closed channel hands the message back; it is dropped.
    (void)state.sender->send(EngineEvent(std::move(failed)));
  }
}

void report_stop(EngineState& state) {
  if (state.stop_reported) return;
  std::optional<std::string> message;
  {
    auto fatal = state.host->shared->fatal_message.borrow();
    message = *fatal;
  }
  if (!message) return;
  state.stop_reported = true;
  report_error(*state.reporter, state.sink.get(), error::ScriptErrorKind::Stopped, kStopped, *message);
}

}  // namespace

bool frame_work_waits(EngineState& state) {
  if (state.host && !state.host->shared->timers.frames.borrow()->callbacks.empty()) return true;
  if (state.core_state) {
    const qel_core::state::CoreState& core = *state.core_state;
    if (core.frame_needed || core.tree().frame_needed()) return true;
    // A waiter whose task let go of it waits for nothing.
    if (std::any_of(core.frame_waiters.begin(), core.frame_waiters.end(),
                    [](const auto& cell) { return cell.use_count() > 1; }))
      return true;
    if (qel_core::events::deliveries_pending(core)) return true;
    if (!core.components.queued_instances.empty()) return true;
  }
  if (state.host && qel_js::callbacks::has_pending_core_calls(*state.host)) return true;
  if (state.dispatcher && !state.dispatcher->pending_lists().empty()) return true;
  return !state.list_row_requests.empty();
}

void finish_turn(EngineState& state) {
  const bool script = state.host != nullptr;
  if (state.core_state) {
    report_sizes(state);
    report_event_count(state);
    // The core's requests whose waiting task went away stop now, not when
    // their next answer part comes.
    (void)state.core_state->core_requests.sweep_released();
  }
  if (script) load_requested_chunks(state);
  // The script's fetches go out; a refusal answered here may have queued
  // more, which the next turn sends.
  const bool more_fetches = script && send_script_fetches(state);
  const bool waits = frame_work_waits(state) || more_fetches;
  // The frame pipeline's own requests for another frame (paced attaching,
  // changed size estimates, paced paint) are answered by the tick asked
  // for here; the next frame update raises them again while work remains.
  if (state.core_state) {
    state.core_state->frame_needed = false;
    state.core_state->tree().set_frame_needed(false);
  }
  if (!state.frame_requested && waits) {
    state.frame_requested = true;
    if (state.sink) state.sink->request_frame();
  }
  if (script) report_stop(state);
}

void deliver_chunk(EngineState& state, ee::ChunkLoaded chunk) {
  if (state.host) file_chunk(state, *state.host, std::move(chunk));
}

void file_chunk(EngineState& state, qel_js::host::JsHost& host, ee::ChunkLoaded chunk) {
  if (chunk.kind == ee::ChunkLoaded::Kind::Failed) {
    chunks::chunk_result(host, std::move(chunk.name), std::move(chunk.failure));
    return;
  }
  // Error stacks that name the chunk are read against its map from now on.
  if (chunk.source_map && state.reporter) {
    state.reporter->source_maps.push_back(
        symbolicate::entry_for(chunk.name, symbolicate::MapText::shared(chunk.source_map)));
  }
  // The loader numbers the two forms the other way round.
  qel_js::modules::loader::ChunkSource source{
      .kind = chunk.kind == ee::ChunkLoaded::Kind::Source ? qel_js::modules::loader::ChunkSource::Kind::Source
                                                          : qel_js::modules::loader::ChunkSource::Kind::Bytecode,
      .bytes = std::move(chunk.code)};
  chunks::chunk_result(host, std::move(chunk.name), std::move(source));
}

}  // namespace qel_engine::engine
