// The script's global `fetch` and the glue between it and the engine's
// network side.
//
// `fetch(input, init)` makes a Request as its constructor does, answers
// `data:` and `blob:` URLs at once with a Response made here, and hands
// `http:`, `https:` and `asset:` requests to the engine as host requests
// (a `Start`, then body chunks, flow control or a cancel) on the context's
// host request list, keeping a FetchRecord per fetch id. The engine side
// drains that list each turn (`take_host_requests`) and hands back the
// answer of each id as fetch events (`deliver`): the head settles the
// promise with a Response whose body is a byte stream, chunks are enqueued
// into it, and more than 1 MiB queued unread pauses the delivery until the
// script pulls again. A body dropped unread is cancelled at the next
// `flush_cancellations`; an abort of the request's signal rejects the
// promise, errors the body and cancels the request. `fetch` never throws:
// every failure is a rejection. Engine thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "qel_core/messages/url_request.h"
#include "qel_core/net/request_link.h"
#include "qel_js/context/borrow.h"
#include "qel_js/web/binding.h"

namespace qel_js::host {
struct JsHost;
}

namespace qel_js::web::fetch {

inline constexpr std::string_view kNetworkFailed = "Network request failed: ";
inline constexpr std::string_view kUnsupportedScheme = "unsupported URL scheme `{}`";
inline constexpr std::string_view kInvalidDataUrl = "invalid data: URL";
inline constexpr std::string_view kNoSuchBlob = "no such blob";
inline constexpr std::string_view kRedirectRefused = "the response was a redirect and redirect is \"error\"";
inline constexpr std::string_view kBodyUsed = "the request body was used";
inline constexpr std::string_view kBadBodyChunk = "a request body chunk must be a Uint8Array";
inline constexpr std::string_view kAccessDenied = "ERR_ACCESS_DENIED";
// Unread bytes queued in a response body beyond which delivery pauses.
inline constexpr double kPauseAfter = 1048576;

// The messages for the engine side.
struct Start {
  qel_core::messages::UrlRequest request;  // method, URL without fragment, headers, body, redirects, cache mode
  friend bool operator==(const Start&, const Start&) = default;
};
struct BodyChunk {
  std::vector<uint8_t> bytes;
  friend bool operator==(const BodyChunk&, const BodyChunk&) = default;
};
struct BodyEnd {
  friend bool operator==(const BodyEnd&, const BodyEnd&) = default;
};
struct FlowControl {
  bool paused = false;
  friend bool operator==(const FlowControl&, const FlowControl&) = default;
};
struct Cancel {
  friend bool operator==(const Cancel&, const Cancel&) = default;
};
using HostRequest = std::variant<Start, BodyChunk, BodyEnd, FlowControl, Cancel>;
using HostRequestList = std::vector<std::pair<uint32_t, HostRequest>>;

// Shared by the context's fetch state and the body handles: the host
// request list and the ids of bodies the script dropped. A body released
// while the pending-cancel list is borrowed puts its id in `late_cancels`,
// which the next flush takes too, so no dropped body is left running.
struct FetchHostState {
  borrow::BorrowCell<HostRequestList> requests;
  borrow::BorrowCell<std::vector<uint32_t>> pending_cancels;
  borrow::BorrowCell<std::vector<uint32_t>> late_cancels;
};

// One network fetch, from the hand-off until it ends.
struct FetchRecord {
  std::optional<PromiseCapability> capability;  // set while the head is awaited
  std::shared_ptr<bool> removed;                // true once out of the table
  Held controller_ref;                          // a WeakRef to the body's controller
  Held controller;                              // the controller, from the first pull
  Held body_reader;                             // a streamed request body's reader
  Held signal;
  uint32_t algorithm_id = 0;
  bool is_head = false;
  bool redirect_error = false;
  bool paused = false;
};

// The per-context fetch state.
struct FetchState {
  uint32_t next_fetch_id = 0;
  borrow::BorrowCell<std::unordered_map<uint32_t, FetchRecord>> table;
  std::shared_ptr<FetchHostState> host = std::make_shared<FetchHostState>();
};

// The global `fetch` function (length 1).
JSValue fetch_entry(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept;

// Queues a Cancel for every dropped body and forgets its record.
void flush_cancellations(JSContext* ctx);
// The host requests queued since the last call, in order.
HostRequestList take_host_requests(JSContext* ctx);
// One answer of the engine side for fetch `id`; true when a script error
// is left pending for the caller to report.
bool deliver(JSContext* ctx, uint32_t id, qel_core::net::Delivery delivery);
// Whether any network fetch is in flight.
bool fetches_pending(JSContext* ctx);

// The engine side's calls, each in a script entry of its own (the runtime
// lock, the time budget, the job drain; a script error is reported):
// one answer for fetch `id`, and the per-turn work, which flushes the
// dropped bodies and gives the host requests queued since the last turn.
// Nothing happens without a live context.
void deliver_in_entry(host::JsHost& host, uint32_t id, qel_core::net::Delivery delivery);
HostRequestList turn_requests(host::JsHost& host);

// The script fetch's reading of a `data:` URL: the body and its type.
struct DataAnswer {
  std::vector<uint8_t> body;
  std::string type;
};
std::optional<DataAnswer> parse_data_url(std::string_view url);

}  // namespace qel_js::web::fetch
