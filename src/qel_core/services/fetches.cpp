/*
 * Carries downloads asked for by core services to the request host and brings their outcomes back.
 * A fetch record gets an id and a slot in the core's request table, is submitted, and leaves a
 * waiting task behind. Answer parts pass through the host and are then routed by queue, to the
 * table or to the script. When the table has an outcome, the waiting task turns it into the
 * service's reply.
 */
#include "qel_core/services/fetches.h"

#include <fmt/format.h>

#include "qel_core/net/core_requests.h"

namespace qel_core::services {

namespace task = executor;
namespace core_requests = net;
namespace request_link = net;

namespace {

// The outcome of a core request as the asking service reads it.
task::HttpReply to_reply(core_requests::Outcome outcome, std::optional<std::uint64_t> max_body_bytes) {
  // The resource flag separates a refused request from one that failed on the way, so the asker
  // can tell them apart.
  if (auto* failure = std::get_if<core_requests::Failure>(&outcome)) {
    if (failure->resource) return task::NetworkRefusal{std::move(failure->message)};
    return task::TransportFailure{std::move(failure->message)};
  }
  core_requests::Response& response = std::get<core_requests::Response>(outcome);
  // The length is compared once the body is complete, and a body exactly at the limit passes: two
  // bytes pass with a limit of 2 and fail with a limit of 1.
  if (max_body_bytes && response.body.size() > *max_body_bytes) {
    return task::TransportFailure{fmt::format(fmt::runtime(kBodyTooLong), *max_body_bytes)};
  }
  return task::HttpResponse{response.head.status, std::move(response.body)};
}

// The body limit has no place in the host's request, which is why run_record keeps it for the
// waiting task.
messages::UrlRequest to_url_request(task::HttpRequest asked) {
  messages::UrlRequest request;
  request.method = std::move(asked.method);
  request.url = std::move(asked.url);
  request.headers = std::move(asked.headers);
  if (asked.body) request.body = std::move(*asked.body);
  request.follow_redirects = true;
  return request;
}

void deliver(state::ScriptDelivery* host, state::CoreState& core, messages::RequestKey key,
             request_link::Delivery delivery) {
  if (key.queue == core_requests::kCoreQueue) {
    if (auto* refusal = std::get_if<request_link::Refusal>(&delivery)) {
      core.core_requests.complete_denied(key.id, std::move(refusal->message), std::move(refusal->url));
    } else {
      core.core_requests.answer(key.id, std::move(std::get<messages::FetchEvent>(delivery)));
    }
    return;
  }
  // An answer for the script is dropped when there is no script delivery, and so is one for an
  // unknown queue.
  if (key.queue == kScriptQueue && host) host->deliver_fetch(key.id, std::move(delivery));
}

}  // namespace

bool run_record(state::CoreState& core, task::TaskRecord& record) {
  if (record.kind != task::TaskRecord::Kind::Fetch) return false;
  auto* fetch = std::get_if<task::FetchTask>(&record.payload);
  // The kind matched, so the record counts as taken even though its payload holds no fetch.
  if (!fetch) return true;
  // The reply has to be completed here, since no waiting task will exist to do it.
  if (!core.request_host || !core.executor) {
    task::complete_reply(std::move(fetch->reply), task::HttpReply{task::TransportFailure{std::string(kNoRequestHost)}});
    return true;
  }
  // Read before the request is moved into the submission below.
  const std::optional<std::uint64_t> limit = fetch->request.max_body_bytes;
  const std::uint32_t id = core.core_requests.take_id();
  // The slot is registered before submitting, so that an immediate refusal already finds its entry
  // in the table.
  std::optional<core_requests::Slot> slot = core.core_requests.add(id);
  if (!slot) return true;  // take_id gives an id nobody waits for
  if (std::optional<request_link::Refusal> refusal =
          core.request_host->submit_request(core_requests::kCoreQueue, id, to_url_request(std::move(fetch->request)))) {
    // A refusal goes through the table, not straight to the reply, so the task below handles it
    // like any later outcome.
    core.core_requests.complete_denied(id, std::move(refusal->message), std::move(refusal->url));
  }
  // The waiting task: the request table's outcome becomes the reply.
  core.executor->insert_task(
      task::kCoreOwnerTag,
      task::make_future([slot = std::move(*slot), reply = std::move(fetch->reply),
                         limit](const task::Waker& waker) mutable {
        // The reply is moved out only once there is an outcome; a pending poll leaves it in place
        // for the next one.
        std::optional<core_requests::Outcome> outcome = task::await_reply(slot, waker);
        if (!outcome) return task::Poll::Pending;
        task::complete_reply(std::move(reply), to_reply(std::move(*outcome), limit));
        return task::Poll::Ready;
      }));
  return true;
}

void complete(state::ScriptDelivery* host, state::CoreState& core, messages::AssetResponse& answer) {
  if (!core.request_host) {
    if (answer.key.queue == core_requests::kCoreQueue && answer.part) {
      core.core_requests.answer(answer.key.id, std::move(*answer.part));
    }
    return;
  }
  // The host may give nothing back for a part, and then nothing is delivered.
  std::optional<request_link::Delivery> delivery = core.request_host->complete(answer);
  if (delivery) deliver(host, core, answer.key, std::move(*delivery));
}

void start(state::CoreState& core, messages::AssetRequest& request) {
  if (core.request_host) core.request_host->finish_asset_load(std::move(request));
}

}  // namespace qel_core::services
