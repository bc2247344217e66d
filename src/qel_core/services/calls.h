// Script calls that the core runs, and their answers.
//
// A `CoreCall` command with a closure that answers is run here when the
// dispatcher applies it: a synchronous call (kind 0) inside the core's
// reactive runtime, its service requests after it, then the queued core
// tasks; a call on a component host (kind 2) through the host's method
// entry, deferred while the host is busy. Every answer goes to
// `answer_script_call`, which queues it for the script under the call id;
// call id 0 means that nobody waits, so only a failure is logged. Web-view
// evaluations and offscreen canvas renders answer later through their
// answer tasks (answer_tasks.h). Engine thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "qel_core/state/core_state.h"
#include "qel_core/records/core_call.h"
#include "qel_core/messages/op_record.h"

namespace qel_core::services {

inline constexpr std::string_view kCallsLogTarget = "qel_core::services";
inline constexpr std::string_view kNativeCallFailed = "a native call failed: {}";
inline constexpr std::string_view kNoNativeComponent = "node {} hosts no native component";
inline constexpr std::string_view kWrongMethodType = "{} has no ref of this method's type";
inline constexpr std::string_view kNoDownloads = "this core takes no download decisions";

// Queues the answer for the script under `call`; for call 0 an error is
// logged as a warning and a value dropped.
void answer_script_call(state::CoreState& core, std::uint32_t call, records::CallResult result);

// Runs a call of kind 0 or 2 (the closure in `call.call`); kinds 1 and 3
// carry their own work and are run by the dispatcher.
void run_core_call(state::CoreState& core, messages::CoreCall call);

// Retries the host calls that waited for a busy host, in their order; a
// host still busy keeps its call waiting.
void retry_host_calls(state::CoreState& core);

// Carries out one service request of a call.
void run_service_request(state::CoreState& core, records::ServiceRequest request);

// The instance of `node` is taken apart: its component host leaves the
// host table, and every method call still waiting for it is answered with
// the "hosts no native component" error, in order; calls for other nodes
// keep waiting.
void answer_calls_of_disposed(state::CoreState& core, records::NodeId node);

// The component work and the executor's records that the call queued, in
// that order.
void run_queued_core_tasks(state::CoreState& core);

// Carries out one record of the executor's queue that belongs to the core
// (an answer request); false for a record of another kind.
bool run_core_record(state::CoreState& core, executor::TaskRecord& record);

// Makes the dispatcher's command runner of the core state: calls here, the
// evaluations and renders through the answer tasks.
void install_command_runner(state::CoreState& core);

}  // namespace qel_core::services
