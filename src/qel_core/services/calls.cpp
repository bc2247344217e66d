/*
 * Runs native closures for script calls and queues their results as script events. Calls come in
 * through the runner installed on the dispatcher and split into those run against the core and
 * those run on a component host. Calls for a busy host wait in core.deferred_host_calls until they
 * are retried or their node is disposed. Once a closure has run, the work it queued is drained
 * before its own answer is queued, so the script sees the effects of a call ahead of its result.
 */
#include "qel_core/services/calls.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "qel_core/services/answer_tasks.h"
#include "qel_core/services/canvas_render.h"
#include "qel_core/components/instances/instance_pass.h"
#include "qel_core/services/list_range.h"
#include "qel_core/services/picker_tasks.h"
#include "qel_core/components/instances/queued_work.h"
#include "qel_core/state/component_delivery.h"
#include "qel_core/tree/pointer_query.h"
#include "qel_core/services/query_queue.h"
#include "qel_util/log.h"

namespace qel_core::services {

namespace {

namespace task = executor;
using records::CallError;
using records::CallResult;

// Forwards the dispatcher's commands to the functions of this namespace. It holds a plain
// reference to the core that owns it, so the core must stay at its address while the runner is
// installed.
class CallRunner final : public commands::CoreCommandRunner {
 public:
  explicit CallRunner(state::CoreState& core) : core_(core) {}
  void run_call(messages::CoreCall call) override { run_core_call(core_, std::move(call)); }
  void evaluate_script(messages::EvaluateScript command) override {
    services::evaluate_script(core_, std::move(command));
  }
  void render_canvas(messages::EncodeOffscreenCanvas command) override {
    services::render_canvas(core_, std::move(command));
  }

 private:
  state::CoreState& core_;
};

CallError failure(std::string message) { return CallError{records::kCallFailed, std::move(message)}; }

// Runs the closure inside the core's reactive runtime; a closure that
// throws fails with the exception's text.
std::expected<CallResult, std::string> run_body(state::CoreState& core, records::CallBody& body,
                                                records::ServiceRequests& requests) {
  reactive::RuntimeScope scope(*core.reactive_runtime);
  // The catch takes every exception, so none gets through to the dispatcher. The runtime scope
  // ends with this function, so the service requests run outside it.
  try {
    return body(requests);
  } catch (...) {
    return std::unexpected(task::failure_text(std::current_exception()));
  }
}

void run_synchronous(state::CoreState& core, std::uint32_t call, std::shared_ptr<records::CallBody> body) {
  records::ServiceRequests requests;
  // Starts out as a failure with an empty message, which is what a call with a null or empty
  // closure is answered with.
  std::expected<CallResult, std::string> outcome = std::unexpected(std::string());
  if (body && *body) outcome = run_body(core, *body, requests);
  // Gives up this reference to the closure, and with it what the closure captured if it was the
  // last one, before requests and queued work run.
  body.reset();
  CallResult result = outcome ? std::move(*outcome) : CallResult(std::unexpected(failure(std::move(outcome.error()))));
  // A closure that failed runs none of its requests.
  if (outcome) {
    for (records::ServiceRequest& request : requests) run_service_request(core, std::move(request));
  }
  requests.clear();
  // Must come before the answer: events that the queued work produces then precede the call's own
  // result in script_events.
  run_queued_core_tasks(core);
  answer_script_call(core, call, std::move(result));
}

// Treats a missing entry, an entry no longer live and an entry without a host alike. The pointer
// leads into the host table and is valid just as long as the entry stays there.
const state::ComponentHostRecord* live_host(const state::CoreState& core, records::NodeId target) {
  auto it = core.component_hosts.find(target);
  if (it == core.component_hosts.end() || !it->second.live || !it->second.host) return nullptr;
  return &it->second;
}

void run_on_host(state::CoreState& core, records::NodeId target, std::uint32_t call,
                 std::shared_ptr<records::CallBody> body) {
  // A missing host does not count as busy, so it falls through to the error below and is never
  // deferred.
  if (const state::ComponentHostRecord* record = live_host(core, target); record && record->host->busy()) {
    core.deferred_host_calls.push_back({target, call, std::move(body)});
    return;
  }
  const state::ComponentHostRecord* record = live_host(core, target);
  if (!record) {
    body.reset();
    answer_script_call(core, call, std::unexpected(failure(fmt::format(fmt::runtime(kNoNativeComponent), target))));
    return;
  }
  // An owning copy, because the method may change the host table and leave `record` dangling. The
  // host is used again after the call, for its type name.
  std::shared_ptr<records::ComponentHost> host = record->host;
  records::HostAnswer answer;
  {
    reactive::RuntimeScope scope(*core.reactive_runtime);
    try {
      answer = host->call(std::move(body));
    } catch (...) {
      // A thrown exception takes the same form as a failure that the host returns, so both are
      // reported and answered alike.
      answer = task::failure_text(std::current_exception());
    }
  }
  CallResult result;
  std::optional<std::string> reported;
  if (std::holds_alternative<records::WrongMethodType>(answer)) {
    result = std::unexpected(failure(fmt::format(fmt::runtime(kWrongMethodType), host->type_name())));
  } else if (auto* message = std::get_if<std::string>(&answer)) {
    // Copied before the next line moves the text away: the component instance and the script both
    // get the message.
    reported = *message;
    result = std::unexpected(failure(std::move(*message)));
  } else {
    result = std::move(std::get<CallResult>(answer));
  }
  run_queued_core_tasks(core);
  // The host's component instance handles the failure (or it is logged).
  if (reported) {
    // The scope around the host call has already ended, so the runtime is entered again for the
    // instance's handler.
    reactive::RuntimeScope scope(*core.reactive_runtime);
    components::run_in_instance(core.components, target, std::move(*reported));
  }
  answer_script_call(core, call, std::move(result));
}

}  // namespace

void answer_script_call(state::CoreState& core, std::uint32_t call, CallResult result) {
  if (call != 0) {
    core.script_events.push_back(state::ScriptEvent{state::CallAnswer{call, std::move(result)}});
    return;
  }
  if (!result) QEL_WARN(kCallsLogTarget, fmt::runtime(kNativeCallFailed), result.error().message);
}

void run_core_call(state::CoreState& core, messages::CoreCall call) {
  const auto id = static_cast<std::uint32_t>(call.operand);
  switch (call.kind) {
    case messages::CoreCallKind::RunAgainstCore:
      run_synchronous(core, id, std::move(call.call));
      return;
    case messages::CoreCallKind::RunAgainstComponentHost:
      run_on_host(core, call.target, id, std::move(call.call));
      return;
    // The shared function is emptied before it is called, so it runs at most once even if another
    // holder reaches it during the call.
    default:
      // Kinds 1 and 3 carry their own work.
      if (call.run && *call.run) std::exchange(*call.run, nullptr)();
      return;
  }
}

void retry_host_calls(state::CoreState& core) {
  if (core.deferred_host_calls.empty()) return;
  // The list is taken out first because run_on_host appends calls for busy hosts to the core's
  // list again. If the second of three calls meets a busy host, the first and third are handled
  // and the second is alone in the new list.
  std::vector<state::DeferredHostCall> waiting = std::exchange(core.deferred_host_calls, {});
  for (state::DeferredHostCall& entry : waiting) run_on_host(core, entry.target, entry.call, std::move(entry.body));
}

void run_service_request(state::CoreState& core, records::ServiceRequest request) {
  if (auto* answer = std::get_if<records::AnswerRequest>(&request.request)) {
    answer_script_call(core, answer->request, std::move(answer->answer));
    return;
  }
  if (auto* picker = std::get_if<std::shared_ptr<services::PickerRequest>>(&request.request); picker && *picker) {
    start_picker_request(core, std::move(*picker));
    return;
  }
  // A pointer query waits for the frame update's first phase.
  if (auto* pointer = std::get_if<std::shared_ptr<tree::PointerQueryRequest>>(&request.request); pointer && *pointer) {
    core.pointer_queries.push_back(std::move((*pointer)->query));
    return;
  }
  // A download decision reaches the coordinator now; its answer comes when
  // the download got there.
  if (auto* decision = std::get_if<records::DownloadDecisionRequest>(&request.request)) {
    if (core.decide_download) {
      core.decide_download(core, std::move(*decision));
    } else {
      // Without a coordinator nobody would ever answer this request, so it fails at once under its
      // own id.
      answer_script_call(core, decision->request, std::unexpected(failure(std::string(kNoDownloads))));
    }
    return;
  }
  // A question about an element, or a press at a point, waits for the
  // frame update's query phases.
  if (auto* query = std::get_if<std::shared_ptr<state::QueryRequest>>(&request.request); query && *query) {
    services::queue_query(core, std::move(**query));
  }
}

void answer_calls_of_disposed(state::CoreState& core, records::NodeId node) {
  // Erased before anything is answered, so a call arriving for this node from now on finds no
  // host.
  core.component_hosts.erase(node);
  const auto& waiting_calls = core.deferred_host_calls;
  if (std::none_of(waiting_calls.begin(), waiting_calls.end(), [&](const auto& c) { return c.target == node; })) return;
  // Split into two lists before answering, each in its old order. For calls to nodes 5, 6, 5 and
  // disposed node 5, the first and third are answered and the second keeps waiting.
  std::vector<state::DeferredHostCall> gone;
  std::vector<state::DeferredHostCall> kept;
  for (state::DeferredHostCall& waiting : core.deferred_host_calls) {
    (waiting.target == node ? gone : kept).push_back(std::move(waiting));
  }
  core.deferred_host_calls = std::move(kept);
  for (state::DeferredHostCall& call : gone) {
    // The closure will never run, so it is released before the error is queued.
    call.body.reset();
    answer_script_call(core, call.call, std::unexpected(failure(fmt::format(fmt::runtime(kNoNativeComponent), node))));
  }
}

void run_queued_core_tasks(state::CoreState& core) {
  components::drain_queued_work(*core.reactive_runtime);
  state::send_component_events(core);
  if (core.executor) core.executor->run_queued_records();
}

bool run_core_record(state::CoreState& core, task::TaskRecord& record) {
  // A component list's delayed range event.
  if (record.kind == task::TaskRecord::Kind::ListRange) {
    send_list_range(core, record.id);
    return true;
  }
  if (record.kind == task::TaskRecord::Kind::CanvasRenderTimeout) {
    time_out_render(core, record.id);
    return true;
  }
  // False leaves the record to the caller. An answer record whose payload is not an answer request
  // still counts as handled.
  if (record.kind != task::TaskRecord::Kind::AnswerScriptCall) return false;
  if (auto* answer = std::get_if<records::AnswerRequest>(&record.payload)) {
    run_service_request(core, records::ServiceRequest{std::move(*answer)});
  }
  return true;
}

void install_command_runner(state::CoreState& core) {
  core.command_runner = std::make_unique<CallRunner>(core);
  // The dispatcher gets a plain pointer while the core keeps ownership, so it has to be set again
  // whenever the runner is replaced.
  core.dispatcher.set_command_runner(core.command_runner.get());
}

}  // namespace qel_core::services
