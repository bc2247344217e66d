/*
 * Turns download events, script decisions and clock ticks into calls on the net download
 * functions, then carries out the outputs those calls return. Nearly every path ends in
 * apply_download_outputs, which queues script events, settles waiters, sends web view commands and
 * hands work to the file thread. The shared state is core.downloads: downloads, pending requests,
 * signal queue, wake hook and an optional clean-up registry. File answers come back through the
 * signal queue on a later tick_downloads, so a download advances over several turns.
 */
#include "qel_core/events/downloads/coordinator.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "qel_core/access/fs_check.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/net/download_files.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/services/calls.h"
#include "qel_core/state/warn_once.h"
#include "qel_core/webview/downloads/shutdown.h"
#include "qel_util/json.h"
#include "qel_util/log.h"

namespace qel_core::events::downloads {

namespace {

using records::EventKind;
namespace json = qel_util::json;

// DownloadPending is tested first, so a node that listens for both kinds is asked instead of
// accepted outright. A node no longer in the tree counts as having no listener.
net::DownloadPolicy policy_of(const state::CoreState& core, records::NodeId node) {
  const std::optional<std::uint32_t> key = core.tree().find(node);
  if (!key) return net::DownloadPolicy::NoListener;
  const tree::ListenerSet& listeners = core.tree().element(*key).listeners();
  if (listeners.has(records::to_byte(EventKind::DownloadPending))) return net::DownloadPolicy::Ask;
  if (listeners.has(records::to_byte(EventKind::Download))) return net::DownloadPolicy::Accept;
  return net::DownloadPolicy::NoListener;
}

// A payload as compact JSON for a debug record.
std::string payload_text(const records::ElementEvent& event) {
  if (const auto* payload = std::get_if<records::Json>(&event.payload)) return json::to_string(payload->value);
  return "(not JSON)";
}

// The fallback is static because a reference to it leaves this call. Otherwise the result points
// into the event and must not be kept longer than it.
const qel_util::JsonValue& json_of(const records::ElementEvent& event) {
  static const qel_util::JsonValue kNone;
  const auto* payload = std::get_if<records::Json>(&event.payload);
  return payload ? payload->value : kNone;
}

void offer(state::CoreState& core, const records::ElementEvent& event) {
  net::OfferContext context;
  context.grants = &core.dispatcher.grants();
  context.policy = policy_of(core, event.target);
  context.now = records::monotonic_now();
  net::OfferOutcome outcome = net::take_offer(core.downloads, context, event.target, json_of(event));
  if (outcome.kind != net::OfferOutcome::Kind::Taken) return;
  if (outcome.refusal) state::warn_once(core, *outcome.refusal);
  apply_download_outputs(core, std::move(outcome.outputs));
}

void end(state::CoreState& core, const records::ElementEvent& event) {
  if (std::optional<net::DownloadOutputs> outputs = net::take_end(core.downloads, event.target, json_of(event))) {
    apply_download_outputs(core, std::move(*outputs));
  }
}

// Gives false only for a payload that is not JSON. A reply dropped for want of an id, for an
// unknown request or for an error from handle_reply still counts as taken.
bool reply(state::CoreState& core, const records::ElementEvent& event) {
  const auto* payload = std::get_if<records::Json>(&event.payload);
  if (payload == nullptr) return false;
  const qel_util::JsonValue& value = payload->value;
  std::optional<net::ReplyRead> read = net::read_reply(value);
  if (!read) {
    QEL_DEBUG(kDownloadsTarget, fmt::runtime(net::kReplyWithoutId), json::to_string(value));
    return true;
  }
  if (!core.downloads.requests.contains(read->request)) {
    QEL_DEBUG(kDownloadsTarget, fmt::runtime(net::kReplyToUnknown), read->request, json::to_string(value));
    return true;
  }
  std::expected<net::DownloadOutputs, std::string> outputs =
      net::handle_reply(core.downloads, event.target, read->request, std::move(read->failure),
                        records::monotonic_now());
  if (!outputs) {
    QEL_DEBUG(kDownloadsTarget, "{}", outputs.error());
    return true;
  }
  apply_download_outputs(core, std::move(*outputs));
  return true;
}

// Made by whichever comes first, the installed wake or the file thread. Both then share one hook
// object, so a wake set after the thread was made reaches the object the thread holds.
net::DownloadNotifyHook& notify_hook(state::CoreState& core) {
  if (!core.downloads.notify) core.downloads.notify = std::make_shared<net::DownloadNotifyHook>();
  return *core.downloads.notify;
}

// The file thread for the core, made on first use; its answers wait in the
// signal queue for the watch step's tick.
net::DownloadFiles* file_thread(state::CoreState& core) {
  if (!core.downloads.files) {
    if (!core.downloads.signals) core.downloads.signals = std::make_shared<net::FileSignalQueue>();
    (void)notify_hook(core);
    core.downloads.files = std::make_shared<net::DownloadFiles>(core.downloads.signals, core.downloads.notify);
  }
  return core.downloads.files.get();
}

// If the thread does not take the command, a failed answer is made here so that the download does
// not wait for one that cannot come. That answer is filled in before the send, because the command
// is moved away by it.
void send_file_command(state::CoreState& core, net::FileCommand command) {
  net::FileSignal gone;
  // The answer must match the step asked for. Whatever is neither kPublishStaged nor
  // kRemoveStaging is answered as kPrepared, so a new kind of step needs its own branch here.
  gone.step = command.step == net::kPublishStaged   ? net::FileSignal::kPublished
              : command.step == net::kRemoveStaging ? net::FileSignal::kStagingRemoved
                                                    : net::FileSignal::kPrepared;
  gone.node = command.node;
  gone.id = command.id;
  gone.ok = false;
  gone.message = net::kFileThreadGone;
  if (file_thread(core)->send(std::move(command))) return;
  QEL_ERROR(kDownloadsTarget, "{}", net::kFileThreadGone);
  apply_download_outputs(core, net::take_file_answer(core.downloads, gone, records::monotonic_now()));
}

}  // namespace

bool route_download_event(state::CoreState& core, const records::ElementEvent& event) {
  switch (event.kind) {
    case EventKind::DownloadOffer:
      if (!std::holds_alternative<records::Json>(event.payload)) {
        QEL_DEBUG(kDownloadsTarget, fmt::runtime(net::kMalformedOffer), payload_text(event));
        return true;
      }
      offer(core, event);
      return true;
    case EventKind::DownloadProgress: return true;
    case EventKind::DownloadEnd:
      if (!std::holds_alternative<records::Json>(event.payload)) {
        QEL_DEBUG(kDownloadsTarget, fmt::runtime(net::kMalformedEnd), payload_text(event));
        return true;
      }
      end(core, event);
      return true;
    case EventKind::WebViewReply: return reply(core, event);
    default: return false;
  }
}

void install_download_wake(state::CoreState& core, std::shared_ptr<const std::function<void()>> wake) {
  notify_hook(core).set(std::move(wake));
}

void decide_download(state::CoreState& core, net::DownloadDecision decision) {
  const access::FsCheckHost host{.grants = &core.dispatcher.grants(),
                                 .data_dir = core.requests.file_checks.data_dir,
                                 .directories = &core.requests.file_checks.directories,
                                 .platform = core.requests.platform_kind,
                                 .registry = nullptr};
  // The check borrows the local host by reference, so it may be called only while this function
  // runs.
  const net::DestinationCheck writable =
      [&host](std::string_view path) -> std::expected<access::CheckedPath, std::string> {
    std::expected<access::CheckedPath, system::ServiceError> checked =
        access::check_fs_path(host, path, access::FsMode::Write);
    if (!checked) return std::unexpected(std::move(checked.error().message));
    return std::move(*checked);
  };
  apply_download_outputs(core, net::decide(core.downloads, std::move(decision), writable));
}

namespace {

// An error code's form: capitals, digits and "_", beginning with a capital.
bool is_code(std::string_view text) {
  if (text.empty() || text.front() < 'A' || text.front() > 'Z') return false;
  return std::ranges::all_of(text, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; });
}

}  // namespace

// The failure text is the message in every case. "ETIMEDOUT" adds a code field alone,
// kAccessDenied adds code, permission and resource, and "the web view did not answer" adds
// nothing, as it begins with a small letter.
records::CallError decision_error(std::string_view failure, std::string_view destination) {
  records::CallError error{records::kCallFailed, std::string(failure), {}};
  if (!is_code(failure)) return error;
  error.fields.emplace_back("code", std::string(failure));
  if (failure == net::kAccessDenied) {
    error.fields.emplace_back("permission", "fs");
    error.fields.emplace_back("resource", std::string(destination));
  }
  return error;
}

void decide_download_for_script(state::CoreState& core, records::DownloadDecisionRequest request) {
  // The destination is copied here and moved only into the waiter below, since the decision and a
  // possible error both need it.
  net::DownloadDecision decision{request.node, std::move(request.id), request.destination, request.overwrite, {}};
  // The waiter holds a plain pointer to the core, so the core must outlive each decision still
  // waiting. An empty failure text leaves the result at its default, which is the success answer.
  decision.waiter = [core = &core, call = request.request,
                     destination = std::move(request.destination).value_or(std::string())](std::string failure) {
    records::CallResult result;
    if (!failure.empty()) result = std::unexpected(decision_error(failure, destination));
    services::answer_script_call(*core, call, std::move(result));
  };
  decide_download(core, std::move(decision));
}

void tick_downloads(state::CoreState& core) {
  // Answers for downloads gone still count: a staging area reported for
  // one is removed.
  if (core.downloads.downloads.empty() && (!core.downloads.signals || core.downloads.signals->empty())) return;
  // Also reached without a new signal while a download exists, because time-outs depend on the
  // time passed in here.
  net::DownloadOutputs outputs = net::tick(core.downloads, records::monotonic_now());
  if (!outputs.empty()) apply_download_outputs(core, std::move(outputs));
}

void discard_downloads(state::CoreState& core, records::NodeId node, net::EndReason reason,
                       std::string_view message) {
  apply_download_outputs(core, net::discard_node(core.downloads, node, reason, message));
}

// The list is taken by value because its entries are moved from, and because send_file_command can
// call back in with a list of its own. Such a nested list is finished before the next entry of the
// outer one.
void apply_download_outputs(state::CoreState& core, net::DownloadOutputs outputs) {
  for (net::DownloadOutput& output : outputs) {
    if (auto* event = std::get_if<records::ElementEvent>(&output)) {
      core.script_events.push_back(state::ScriptEvent{std::move(*event)});
    } else if (auto* answer = std::get_if<net::DownloadAnswer>(&output)) {
      if (answer->slot) answer->slot(std::move(answer->value));
    } else if (auto* request = std::get_if<net::WebViewRequest>(&output)) {
      // Registered before the command goes out: the command carries this id, and reply() drops an
      // answer whose id is not among the pending requests.
      const std::uint64_t id = net::register_request(core.downloads, *request, records::monotonic_now());
      // The clean-up registry learns which staging areas the web view
      // holds and which stop requests release them.
      if (core.downloads.cleanup) {
        // A stop request is tracked under its request id, so that its answer can release the
        // staging area. For other requests the area itself is recorded, read from the download and
        // not from the request, whose staging is moved into the command further down.
        if (request->operation == net::kCancelDownload) {
          core.downloads.cleanup->track_request(id, request->node, request->id);
        } else if (const net::Download* d = net::find_download(core.downloads, request->node, request->id);
                   d != nullptr && d->staging) {
          core.downloads.cleanup->insert(request->node, request->id, *d->staging);
        }
      }
      messages::ViewCommand command;
      command.kind = messages::ViewCommandKind::WebViewRequest;
      command.node = request->node;
      using Request = records::WebViewRequest;
      // Cancel is the default: an operation other than kStartDownload goes out as CancelDownload.
      Request::Operation operation = Request::CancelDownload{request->id};
      if (request->operation == net::kStartDownload) {
        operation = Request::StartDownload{request->id, std::move(request->staging)};
      }
      command.data = Request{id, std::move(operation)};
      (void)core.dispatcher.apply_op(messages::OpRecord{std::move(command)});
    } else if (auto* command = std::get_if<net::FileCommand>(&output)) {
      send_file_command(core, std::move(*command));
    }
  }
}

}  // namespace qel_core::events::downloads
