/*
 * Implements the script-facing fetch call and its exchange with the host's network layer.
 * fetch_entry builds a Request, answers data: and blob: URLs on the spot, and for http, https and
 * asset URLs files a FetchRecord in a per-context table and queues a Start under a new id. The
 * host collects queued requests through turn_requests or take_host_requests and returns its events
 * through deliver, which uses the id to find the record and then settles the promise, feeds the
 * response body or reads the request body. Once a record has left the table, an event for its id
 * does nothing. The table and queues sit in borrow-checked cells, so borrows are confined to short
 * blocks that end before calls that may need the same cell.
 */
#include "qel_js/web/fetch.h"

#include <fmt/format.h>

#include "qel_core/url/code_points.h"
#include "qel_core/url/data_url.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/state.h"
#include "qel_js/host/host.h"
#include "qel_js/web/abort.h"
#include "qel_js/web/blob.h"
#include "qel_js/web/body.h"
#include "qel_js/web/classes.h"
#include "qel_js/web/headers.h"
#include "qel_js/web/operations.h"
#include "qel_js/web/request.h"
#include "qel_js/web/response.h"
#include "qel_js/web/streams/readable.h"
#include "qel_util/panic.h"

namespace qel_js::web::fetch {

namespace messages = qel_core::messages;

namespace {

using Table = std::unordered_map<uint32_t, FetchRecord>;

// Creates the state on first use, so a context that never fetches has none; callers that only want
// to look, such as fetches_pending and turn_requests, read the context state directly instead. A
// context without its state stops the program rather than returning.
FetchState& fetch_state(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) qel_util::invariant_stop(host::kLiveContext);
  if (!st->fetch) st->fetch = std::make_shared<FetchState>();
  return *st->fetch;
}

// Appends to the queue, so the host sees the requests of one fetch in the order they were made,
// its Start ahead of its BodyChunk and BodyEnd entries.
void queue_host_request(JSContext* ctx, uint32_t id, HostRequest request) {
  FetchState& fs = fetch_state(ctx);
  fs.host->requests.borrow_mut()->emplace_back(id, std::move(request));
}

// The record of `id` out of the table, its removed cell set and its abort
// algorithm gone from its signal.
std::optional<FetchRecord> take_record(JSContext* ctx, uint32_t id) {
  // The record is moved out and erased inside the block, and the table's borrow ends there, before
  // the signal is touched and before the record's values can be freed by the caller. The caller
  // becomes the owner of the promise capability, reader and controller references.
  std::optional<FetchRecord> record;
  {
    auto table = fetch_state(ctx).table.borrow_mut();
    auto it = table->find(id);
    if (it == table->end()) return std::nullopt;
    record = std::move(it->second);
    table->erase(it);
  }
  *record->removed = true;
  // Without this the signal would keep a function for a finished fetch for as long as the signal
  // lives.
  abort::remove_abort_algorithm(ctx, record->signal.get(), record->algorithm_id);
  return record;
}

// A TypeError "Network request failed: <detail>", taken out of the context;
// with the system's code of the failure ("ECONNREFUSED") as its `code`.
Held network_error(JSContext* ctx, std::string_view detail, std::string_view code = {}) {
  (void)throw_type_error(ctx, std::string(kNetworkFailed) + std::string(detail));
  // The error is thrown and at once fetched back, which gives a real TypeError object while
  // leaving no exception pending in the context.
  Held error(ctx, JS_GetException(ctx));
  if (!code.empty()) {
    // JS_SetPropertyStr takes ownership of the new string whether or not it succeeds. If it fails,
    // the exception it raised is dropped and the error is still returned, only without its code.
    if (JS_SetPropertyStr(ctx, error.get(), "code", JS_NewStringLen(ctx, code.data(), code.size())) < 0) {
      JS_FreeValue(ctx, JS_GetException(ctx));
    }
  }
  return error;
}

// JS_GetException clears the pending exception and passes on ownership of it, so the Held is what
// frees the value. Call it only right after a failure, since otherwise there is no exception to
// take.
Held take_pending(JSContext* ctx) { return Held(ctx, JS_GetException(ctx)); }

// A promise rejected with the pending exception.
JSValue reject_pending(JSContext* ctx) {
  // Failures in fetch_entry's path reach the script as a rejected promise, not as a thrown
  // exception, so the pending exception has to be cleared from the context before it becomes the
  // rejection reason.
  Held exception = take_pending(ctx);
  return returned(promise_rejected_with(ctx, exception.get()));
}

JSValue reject_with(JSContext* ctx, const Held& reason) { return returned(promise_rejected_with(ctx, reason.get())); }

// A body's controller may be of either stream kind, and each kind has its own error routine, so
// the record type of the object decides which one is called.
JsResult<void> error_body(JSContext* ctx, JSValueConst controller, JSValueConst error) {
  if (peek_record_type(ctx, controller) == kByteControllerRecord)
    return readable::byte_controller_error(ctx, controller, error);
  return readable::default_controller_error(ctx, controller, error);
}

// The record's body controller: the one it holds, else its WeakRef's
// target; undefined when there is none (never made, or collected).
JsResult<Held> live_controller(JSContext* ctx, const FetchRecord& record) {
  if (!JS_IsUndefined(record.controller.get())) return record.controller.clone();
  if (JS_IsUndefined(record.controller_ref.get())) return Held(ctx, JS_UNDEFINED);
  return operations::weak_ref_target(ctx, record.controller_ref.get());
}

// Rejects a pending promise and errors the body with `error`.
JsResult<void> settle_failed(JSContext* ctx, FetchRecord& record, const Held& error) {
  // The capability is moved out before the reject call, so the record no longer holds it and
  // cannot settle the same promise twice. When the head has already arrived the capability is
  // gone, and only the body is left to error.
  if (record.capability) reject_capability(ctx, *std::exchange(record.capability, std::nullopt), error.get());
  auto controller = live_controller(ctx, record);
  if (!controller) return std::unexpected(controller.error());
  // Undefined covers a fetch that failed before its head, a response with a null body, and a body
  // that was collected; none of them has a stream to error.
  if (JS_IsUndefined(controller->get())) return {};
  return error_body(ctx, controller->get(), error.get());
}

// Ends the fetch with `error`; the request is not cancelled here.
JsResult<void> fail(JSContext* ctx, uint32_t id, const Held& error) {
  // Taking the record first makes the failure final: a second failure or a late event for the same
  // id finds no record and returns without effect.
  std::optional<FetchRecord> record = take_record(ctx, id);
  if (!record) return {};
  return settle_failed(ctx, *record, error);
}

// Removes the record, queues Cancel and rejects a pending promise: the
// request body failed or the response was refused.
void cancel_with(JSContext* ctx, uint32_t id, const Held& error) {
  std::optional<FetchRecord> record = take_record(ctx, id);
  if (!record) return;
  // Unlike fail, this is for endings decided on this side, so the host must be told to stop. The
  // Cancel is queued only when a record was found, which keeps a fetch that is already over from
  // being cancelled again.
  queue_host_request(ctx, id, Cancel{});
  if (record->capability) reject_capability(ctx, *record->capability, error.get());
}

// --- The local answers ----------------------------------------------------------

// A local answer: status 200 with the body's bytes, or with a null body when
// `body` is none (a HEAD request).
JsResult<Held> local_response(JSContext* ctx, std::string url, std::optional<std::vector<uint8_t>> body,
                              std::string type) {
  headers::HeaderList list;
  list.push_back({"content-type", std::move(type)});
  // Only blob: answers carry a content-length; a blob of 5 bytes gives "5", while a data: answer
  // has content-type alone. The size must be read here because the bytes are moved away further
  // down.
  if (url.starts_with("blob:") && body) list.push_back({"content-length", std::to_string(body->size())});
  auto headers_object = headers::create(ctx, JS_UNDEFINED, std::move(list), headers::Guard::Immutable);
  if (!headers_object) return std::unexpected(headers_object.error());
  auto data = std::make_unique<response::ResponseData>();
  data->status = 200;
  data->status_text = "OK";
  data->type = "basic";
  data->url = std::move(url);
  data->headers = std::move(*headers_object);
  // With no body given, the response's bytes stay unset, which makes a null body; an empty vector
  // would instead be a body of length zero.
  if (body) data->body.bytes = blob::from_bytes(std::move(*body));
  return response::create(ctx, JS_UNDEFINED, std::move(data));
}

// A data: URL's answer. A HEAD request's response has a null body, as a
// network response to HEAD has, whatever the URL holds.
JSValue answer_data(JSContext* ctx, std::string url, std::string_view method) {
  // Parsing comes before the method check, so a malformed data: URL is rejected for HEAD as well
  // as for GET.
  std::optional<DataAnswer> answer = parse_data_url(url);
  if (!answer) return reject_with(ctx, network_error(ctx, kInvalidDataUrl));
  std::optional<std::vector<uint8_t>> body;
  if (method != "HEAD") body = std::move(answer->body);
  auto response = local_response(ctx, std::move(url), std::move(body), std::move(answer->type));
  if (!response) return reject_pending(ctx);
  return returned(promise_resolved_with(ctx, response->get()));
}

// Answers a blob: URL from the context's registered blobs. A method other than GET skips the
// lookup and is rejected with the same error as an unknown URL, so HEAD fails here although it
// works for data: URLs. The bytes are copied, and the response gets a buffer of its own.
JSValue answer_blob(JSContext* ctx, std::string url, std::string_view method) {
  std::optional<blob::BlobData> entry = method == "GET" ? blob::lookup(ctx, url) : std::nullopt;
  if (!entry) return reject_with(ctx, network_error(ctx, kNoSuchBlob));
  const std::span<const uint8_t> bytes = entry->bytes();
  auto response = local_response(ctx, std::move(url), std::vector<uint8_t>(bytes.begin(), bytes.end()),
                                 std::move(entry->type));
  if (!response) return reject_pending(ctx);
  return returned(promise_resolved_with(ctx, response->get()));
}

// --- The network path -----------------------------------------------------------

uint8_t cache_mode_number(std::string_view mode) {
  // The position in this array is the number sent to the host, so the order must stay as it is:
  // "default" is 0, "reload" is 2 and "only-if-cached" is 5. An unlisted mode also gives 0.
  static constexpr std::string_view kModes[] = {"default", "no-store", "reload", "no-cache", "force-cache",
                                                "only-if-cached"};
  for (uint8_t i = 0; i < std::size(kModes); ++i)
    if (kModes[i] == mode) return i;
  return 0;
}

// The abort algorithm of fetch `id`, registered in the request's signal.
JsResult<Held> new_abort_algorithm(JSContext* ctx, uint32_t id, const Held& signal) {
  // The function captures only the id, not the record, and looks the record up when it runs. If
  // the fetch has ended by then it returns undefined and does nothing. The signal is kept as bound
  // value 0 so that its reason can be read at that time.
  return new_native_function(
      ctx, "abort", 0,
      [id](JSContext* ctx, JSValueConst, std::span<const JSValueConst>, std::span<const JSValue> bound) -> JsResult<Held> {
        // The reason is cloned inside its own block so that the signal's borrow is over before
        // promises are rejected and streams cancelled below.
        Held reason;
        {
          auto signal_record = abort::abort_signal_of(ctx, bound[0]);
          if (!signal_record) return std::unexpected(signal_record.error());
          reason = (*signal_record)->reason.clone();
        }
        // The record is taken by hand instead of through take_record, because that would also try
        // to remove this algorithm from the signal while the signal is running it.
        std::optional<FetchRecord> record;
        {
          auto table = fetch_state(ctx).table.borrow_mut();
          auto it = table->find(id);
          if (it == table->end()) return Held(ctx, JS_UNDEFINED);
          record = std::move(it->second);
          table->erase(it);
        }
        *record->removed = true;
        // The algorithm is running out of the signal's list; the signal
        // drops its list after the abort steps, so nothing is left there.
        {
          auto requests = fetch_state(ctx).host->requests.borrow_mut();
          // A Start still in the queue means the host has not heard of this fetch, so erasing its
          // entries is enough and no Cancel is sent. With (4, Start) and (5, Start) queued,
          // aborting 4 leaves just (5, Start); if 4 had already been collected, (4, Cancel) is
          // appended.
          const bool waiting = std::any_of(requests->begin(), requests->end(), [&](const auto& entry) {
            return entry.first == id && std::holds_alternative<Start>(entry.second);
          });
          if (waiting) {
            std::erase_if(*requests, [&](const auto& entry) { return entry.first == id; });
          } else {
            requests->emplace_back(id, Cancel{});
          }
        }
        if (auto settled = settle_failed(ctx, *record, reason); !settled) return std::unexpected(settled.error());
        // A streamed request body is cancelled too, with the abort reason, so that its source
        // learns nobody will read on. This comes after the promise and response body are settled.
        if (!JS_IsUndefined(record->body_reader.get())) {
          auto stream = readable::reader_stream(ctx, record->body_reader.get());
          if (!stream) return std::unexpected(stream.error());
          if (!JS_IsUndefined(stream->get())) {
            auto cancelled = readable::cancel_stream(ctx, stream->get(), reason.get());
            if (!cancelled) return std::unexpected(cancelled.error());
          }
        }
        return Held(ctx, JS_UNDEFINED);
      },
      held_list(signal.clone()));
}

// What start_network needs from the Request, copied out so that no borrow of the Request or its
// headers outlives read_request. The request member goes to the host, while the rest stays on this
// side in the FetchRecord.
struct RequestParts {
  messages::UrlRequest request;
  Held body_stream;
  Held signal;
  bool is_head = false;
  bool redirect_error = false;
};

JsResult<RequestParts> read_request(JSContext* ctx, JSValueConst request_object) {
  RequestParts parts;
  Held headers_object;
  {
    auto record = request::borrow(ctx, request_object);
    if (!record) return std::unexpected(record.error());
    parts.request.method = (*record)->method;
    const std::string& url = (*record)->url;
    parts.request.url = url.substr(0, url.find('#'));
    // The "error" mode also leaves follow_redirects false, so the redirect response itself comes
    // back and on_head can refuse it using the redirect_error flag.
    parts.request.follow_redirects = (*record)->redirect == "follow";
    parts.request.cache_mode = cache_mode_number((*record)->cache);
    parts.is_head = (*record)->method == "HEAD";
    parts.redirect_error = (*record)->redirect == "error";
    headers_object = (*record)->headers.clone();
    parts.signal = (*record)->signal.clone();
    const body::BodyData& data = (*record)->body;
    if (data.has_stream()) {
      parts.body_stream = data.stream.clone();
      // StreamedBody stands in for the content; the bytes follow later as BodyChunk requests, one
      // for each read the host asks for. A fixed body is copied whole into the request instead,
      // and an empty one is left out altogether.
      parts.request.body = messages::StreamedBody{};
    } else if (data.bytes && !data.bytes->bytes().empty()) {
      const std::span<const uint8_t> bytes = data.bytes->bytes();
      parts.request.body = std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
  }
  {
    auto headers_record = headers::borrow(ctx, headers_object.get());
    if (!headers_record) return std::unexpected(headers_record.error());
    bool has_accept = false;
    for (const headers::Entry& e : (*headers_record)->list) {
      has_accept = has_accept || e.name == "accept";
      parts.request.headers.emplace_back(e.name, e.value);
    }
    if (!has_accept) parts.request.headers.emplace_back("accept", "*/*");
  }
  if (!JS_IsUndefined(parts.body_stream.get())) {
    auto stream = readable::stream_of(ctx, parts.body_stream.get());
    if (!stream) return std::unexpected(stream.error());
    // A stream that was read from before, or that a reader has locked, cannot be sent. The borrow
    // is released before the error is thrown.
    const bool used = (*stream)->disturbed || !JS_IsUndefined((*stream)->reader.get());
    stream->release();
    if (used) return std::unexpected(throw_type_error(ctx, kBodyUsed));
  }
  return parts;
}

// Checks and prepares everything that can fail first, and only then files the record and queues
// the Start. A failure on the way therefore gives a rejected promise with no record in the table
// and nothing sent to the host.
JSValue start_network(JSContext* ctx, JSValueConst request_object) {
  auto parts = read_request(ctx, request_object);
  if (!parts) return reject_pending(ctx);
  FetchState& fs = fetch_state(ctx);
  // The number is used up even if a later step fails, so an abort algorithm made for a failed
  // attempt cannot pick up the record of the next fetch.
  const uint32_t id = ++fs.next_fetch_id;
  auto capability = new_promise_capability(ctx);
  if (!capability) return reject_pending(ctx);
  Held reader(ctx, JS_UNDEFINED);
  if (!JS_IsUndefined(parts->body_stream.get())) {
    // Taking the reader locks the request's stream for the duration of the fetch;
    // read_request_body then reads through this same reader. It stays undefined for a fixed or
    // missing body, which that function treats as nothing to read.
    auto acquired = readable::acquire_default_reader(ctx, JS_UNDEFINED, parts->body_stream.get());
    if (!acquired) return reject_pending(ctx);
    reader = std::move(*acquired);
  }
  {
    auto body = body::borrow(ctx, request_object);
    if (!body) return reject_pending(ctx);
    (*body)->used = true;
  }
  auto algorithm = new_abort_algorithm(ctx, id, parts->signal);
  if (!algorithm) return reject_pending(ctx);
  auto algorithm_id = abort::add_abort_algorithm(ctx, parts->signal.get(), std::move(*algorithm));
  if (!algorithm_id) return reject_pending(ctx);
  // The promise is cloned before the capability moves into the record, since the caller needs it
  // after the record has gone into the table.
  Held promise = capability->promise.clone();
  FetchRecord record;
  record.capability = std::move(*capability);
  // This flag is shared with the response body's FetchBodyHandle, which may outlive the record and
  // uses it to tell whether the fetch is already over.
  record.removed = std::make_shared<bool>(false);
  // Both slots must hold undefined rather than nothing, because live_controller tests them for it.
  // on_head fills the weak slot and the first pull fills the strong one.
  record.controller_ref = Held(ctx, JS_UNDEFINED);
  record.controller = Held(ctx, JS_UNDEFINED);
  record.body_reader = std::move(reader);
  record.signal = std::move(parts->signal);
  record.algorithm_id = *algorithm_id;
  record.is_head = parts->is_head;
  record.redirect_error = parts->redirect_error;
  fs.table.borrow_mut()->insert_or_assign(id, std::move(record));
  // Queued after the record is in the table, so an answer from the host finds it there.
  queue_host_request(ctx, id, Start{std::move(parts->request)});
  return promise.release();
}

// --- The response body ----------------------------------------------------------

// Held by the body's pull and cancel functions; when both are gone and the
// fetch is still in the table, the body was dropped unread.
struct FetchBodyHandle {
  FetchBodyHandle(std::shared_ptr<FetchHostState> h, std::shared_ptr<bool> r, uint32_t i)
      : host(std::move(h)), removed(std::move(r)), id(i) {}
  FetchBodyHandle(const FetchBodyHandle&) = delete;
  FetchBodyHandle& operator=(const FetchBodyHandle&) = delete;
  std::shared_ptr<FetchHostState> host;
  std::shared_ptr<bool> removed;
  uint32_t id = 0;
  // This can run whenever the functions are freed, so it makes no calls into the engine and just
  // notes the id; flush_cancellations does the rest later. If the list is borrowed at that moment,
  // the id goes to late_cancels instead. A fetch whose record was already taken needs no note.
  ~FetchBodyHandle() {
    if (*removed) return;
    if (!host->pending_cancels.is_borrowed()) {
      host->pending_cancels.borrow_mut()->push_back(id);
    } else {
      host->late_cancels.borrow_mut()->push_back(id);
    }
  }
};

// Builds the response stream's pull function, which the stream calls when it wants more data. Its
// capture of the handle is one of the two that keep the body from counting as dropped.
JsResult<Held> new_body_pull(JSContext* ctx, std::shared_ptr<FetchBodyHandle> handle) {
  return new_native_function(
      ctx, "pull", 1,
      [handle](JSContext* ctx, JSValueConst, std::span<const JSValueConst> args, std::span<const JSValue>) -> JsResult<Held> {
        const uint32_t id = handle->id;
        bool resume = false;
        {
          auto table = fetch_state(ctx).table.borrow_mut();
          auto it = table->find(id);
          if (it == table->end()) return Held(ctx, JS_UNDEFINED);
          FetchRecord& record = it->second;
          // The first pull receives the controller and stores it strongly, so from then on the
          // record itself keeps the controller alive until it leaves the table. Before that only
          // the WeakRef exists, and a body nobody touches can be collected.
          if (JS_IsUndefined(record.controller.get()) && !args.empty())
            record.controller = Held::dup(ctx, args[0]);
          // Reads and clears the flag in one step, so a resume is sent only after a pause:
          // repeated pulls on a running fetch queue nothing.
          resume = std::exchange(record.paused, false);
        }
        if (resume) queue_host_request(ctx, id, FlowControl{false});
        return Held(ctx, JS_UNDEFINED);
      });
}

JsResult<Held> new_body_cancel(JSContext* ctx, std::shared_ptr<FetchBodyHandle> handle) {
  return new_native_function(
      ctx, "cancel", 1,
      [handle](JSContext* ctx, JSValueConst, std::span<const JSValueConst>, std::span<const JSValue>) -> JsResult<Held> {
        // take_record succeeds once at most, so cancelling a body after the fetch has ended sends
        // no Cancel. The promise needs no care here, as it was taken out of the record when the
        // head arrived.
        if (take_record(ctx, handle->id)) queue_host_request(ctx, handle->id, Cancel{});
        return Held(ctx, JS_UNDEFINED);
      });
}

// Responses with these statuses have no body even if the server sends bytes, so on_head creates no
// stream for them.
bool null_body_status(uint16_t status) {
  return status == 101 || status == 103 || status == 204 || status == 205 || status == 304;
}
// 304 is not in the list: it answers a conditional request and does not lead elsewhere, so
// redirect mode "error" lets it through.
bool redirect_status(uint16_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

JsResult<void> on_head(JSContext* ctx, uint32_t id, messages::Head head) {
  PromiseCapability capability;
  bool is_head = false;
  bool redirect_error = false;
  std::shared_ptr<bool> removed;
  {
    auto table = fetch_state(ctx).table.borrow_mut();
    auto it = table->find(id);
    // An empty capability means a head was already handled, so a second one is ignored and the
    // promise is resolved by the first.
    if (it == table->end() || !it->second.capability) return {};
    capability = std::move(*std::exchange(it->second.capability, std::nullopt));
    is_head = it->second.is_head;
    redirect_error = it->second.redirect_error;
    removed = it->second.removed;
  }
  if (redirect_error && redirect_status(head.status)) {
    Held error = network_error(ctx, kRedirectRefused);
    // The capability was moved to a local above, so taking the record does not reject the promise;
    // that is done explicitly after the Cancel is queued.
    if (take_record(ctx, id)) queue_host_request(ctx, id, Cancel{});
    reject_capability(ctx, capability, error.get());
    return {};
  }
  headers::HeaderList list;
  list.reserve(head.headers.size());
  for (auto& [name, value] : head.headers) {
    // Names are lowered because code that searches the list, like the accept check in
    // read_request, compares with lower-case names: "Content-Type" is stored as "content-type".
    list.push_back({qel_core::url::ascii_lowercase(name), std::move(value)});
  }
  auto headers_object = headers::create(ctx, JS_UNDEFINED, std::move(list), headers::Guard::Immutable);
  if (!headers_object) return std::unexpected(headers_object.error());
  auto data = std::make_unique<response::ResponseData>();
  if (!is_head && !null_body_status(head.status)) {
    // One handle is shared by both functions. The second call moves the local copy in, so no
    // reference stays behind here to delay the handle's destructor.
    auto handle = std::make_shared<FetchBodyHandle>(fetch_state(ctx).host, removed, id);
    auto pull = new_body_pull(ctx, handle);
    if (!pull) return std::unexpected(pull.error());
    auto cancel = new_body_cancel(ctx, std::move(handle));
    if (!cancel) return std::unexpected(cancel.error());
    auto made = readable::create_byte_stream(ctx, CallbackMember{std::move(*pull), Held(ctx, JS_UNDEFINED)},
                                             CallbackMember{std::move(*cancel), Held(ctx, JS_UNDEFINED)});
    if (!made) return std::unexpected(made.error());
    // The record gets a weak reference only. A strong one would keep an unread body alive through
    // the table, and dropping it would never cancel the download.
    auto weak = operations::new_weak_ref(ctx, made->controller.get());
    if (!weak) return std::unexpected(weak.error());
    {
      auto table = fetch_state(ctx).table.borrow_mut();
      auto it = table->find(id);
      // The record is looked up again, since the table was not borrowed while the stream was being
      // built and the entry may have gone.
      if (it != table->end()) it->second.controller_ref = std::move(*weak);
    }
    data->body.stream = std::move(made->stream);
  }
  data->status = head.status;
  data->status_text = std::move(head.status_text);
  data->type = "basic";
  data->url = std::move(head.url);
  data->redirected = head.redirected;
  data->headers = std::move(*headers_object);
  auto response = response::create(ctx, JS_UNDEFINED, std::move(data));
  if (!response) return std::unexpected(response.error());
  resolve_capability(ctx, capability, response->get());
  return {};
}

// The record's two controller slots, copied out so that no borrow is held
// while `deref` runs.
std::optional<FetchRecord> controller_slots(JSContext* ctx, uint32_t id) {
  auto table = fetch_state(ctx).table.borrow_mut();
  auto it = table->find(id);
  if (it == table->end()) return std::nullopt;
  // Only the three fields set below are filled in. The result is for finding the controller and
  // must not be settled or put back as a full record.
  FetchRecord slots;
  slots.controller = it->second.controller.clone();
  slots.controller_ref = it->second.controller_ref.clone();
  slots.is_head = it->second.is_head;
  return slots;
}

JsResult<void> on_chunk(JSContext* ctx, uint32_t id, std::vector<uint8_t> bytes) {
  std::optional<FetchRecord> slots = controller_slots(ctx, id);
  // Bytes sent in answer to HEAD are ignored without ending the fetch, whereas a null-body status
  // such as 204 has no controller and takes the cancelling branch below.
  if (!slots || slots->is_head) return {};
  auto controller = live_controller(ctx, *slots);
  if (!controller) return std::unexpected(controller.error());
  if (JS_IsUndefined(controller->get())) {
    // Nobody can read it: a null body, or one collected unread.
    if (take_record(ctx, id)) queue_host_request(ctx, id, Cancel{});
    return {};
  }
  // The array takes the Chunk's bytes over, and the stream's enqueue hands
  // its buffer on: the bytes are not copied again on their way to the
  // script.
  auto chunk = operations::uint8_array_taking(ctx, std::move(bytes));
  if (!chunk) return std::unexpected(chunk.error());
  if (auto enqueued = readable::byte_controller_enqueue(ctx, controller->get(), chunk->get()); !enqueued)
    return std::unexpected(enqueued.error());
  auto desired = readable::byte_controller_desired_size(ctx, controller->get());
  if (!desired) return std::unexpected(desired.error());
  // The desired size goes negative as unread bytes pile up. A pause is requested only when it
  // falls below -kPauseAfter, so exactly -kPauseAfter still passes. A stream that reports no
  // desired size is left alone.
  if (!*desired || **desired >= -kPauseAfter) return {};
  bool pause = false;
  {
    auto table = fetch_state(ctx).table.borrow_mut();
    auto it = table->find(id);
    // Sets both the record's flag and the local one, so further chunks that arrive before the host
    // reacts do not queue a second pause. The next pull clears the flag and queues
    // FlowControl{false}.
    if (it != table->end() && !it->second.paused) pause = it->second.paused = true;
  }
  if (pause) queue_host_request(ctx, id, FlowControl{true});
  return {};
}

JsResult<void> on_end(JSContext* ctx, uint32_t id) {
  // The record goes before the controller is closed, which also sets the removed flag, so a body
  // freed after a complete download is not reported as dropped. The record, now local, still holds
  // the controller needed for closing.
  std::optional<FetchRecord> record = take_record(ctx, id);
  if (!record) return {};
  auto controller = live_controller(ctx, *record);
  if (!controller) return std::unexpected(controller.error());
  if (JS_IsUndefined(controller->get())) return {};
  return body::close_controller(ctx, controller->get());
}

// The refusal of the `network` capability, with its code, permission and
// resource.
JsResult<Held> refusal_error(JSContext* ctx, const qel_core::net::Refusal& refusal) {
  // Starts as an ordinary network error, then gains three properties. The entries with a null text
  // take fixed values, kAccessDenied for code and "network" for permission, and resource is the
  // refused URL.
  Held error = network_error(ctx, refusal.message);
  const std::pair<const char*, const std::string*> properties[] = {
      {"code", nullptr}, {"permission", nullptr}, {"resource", &refusal.url}};
  for (const auto& [name, text] : properties) {
    const std::string value = text ? *text : (std::string_view(name) == "code" ? std::string(kAccessDenied) : "network");
    // Unlike in network_error, a failed property set is not swallowed: the exception stays pending
    // and deliver returns true for it.
    if (JS_SetPropertyStr(ctx, error.get(), name, JS_NewStringLen(ctx, value.data(), value.size())) < 0)
      return std::unexpected(Pending{});
  }
  return error;
}

// One read of the streamed request body; its answer queues the chunk or
// the end, or ends the fetch.
JsResult<void> read_request_body(JSContext* ctx, uint32_t id) {
  Held reader;
  {
    auto table = fetch_state(ctx).table.borrow_mut();
    auto it = table->find(id);
    if (it == table->end() || JS_IsUndefined(it->second.body_reader.get())) return {};
    // The reader is cloned so that the table's borrow ends before the read starts, because the
    // callbacks may run during the read and cancel_with borrows the table.
    reader = it->second.body_reader.clone();
  }
  auto chunk = new_native_function(
      ctx, "chunk", 1,
      [id](JSContext* ctx, JSValueConst, std::span<const JSValueConst> args, std::span<const JSValue>) -> JsResult<Held> {
        const JSValueConst value = args.empty() ? JS_UNDEFINED : args[0];
        std::optional<ViewParts> view = view_parts(ctx, value);
        // Only a Uint8Array is accepted; a string, a DataView or another typed array falls through
        // to the TypeError, which cancels the fetch. The bytes are copied, so the script may reuse
        // its buffer afterwards.
        if (view && !view->data_view && view->typed_array_type == JS_TYPED_ARRAY_UINT8) {
          std::optional<std::span<const uint8_t>> bytes = buffer_source_bytes(ctx, value);
          if (bytes) {
            queue_host_request(ctx, id, BodyChunk{std::vector<uint8_t>(bytes->begin(), bytes->end())});
            return Held(ctx, JS_UNDEFINED);
          }
        }
        (void)throw_type_error(ctx, kBadBodyChunk);
        cancel_with(ctx, id, take_pending(ctx));
        return Held(ctx, JS_UNDEFINED);
      });
  if (!chunk) return std::unexpected(chunk.error());
  auto close = new_native_function(
      ctx, "close", 0, [id](JSContext* ctx, JSValueConst, std::span<const JSValueConst>, std::span<const JSValue>) -> JsResult<Held> {
        queue_host_request(ctx, id, BodyEnd{});
        return Held(ctx, JS_UNDEFINED);
      });
  if (!close) return std::unexpected(close.error());
  auto error = new_native_function(
      ctx, "error", 1,
      [id](JSContext* ctx, JSValueConst, std::span<const JSValueConst> args, std::span<const JSValue>) -> JsResult<Held> {
        // The stream's own error becomes the rejection reason unchanged, not wrapped in a network
        // error.
        cancel_with(ctx, id, Held::dup(ctx, args.empty() ? JS_UNDEFINED : args[0]));
        return Held(ctx, JS_UNDEFINED);
      });
  if (!error) return std::unexpected(error.error());
  return readable::default_reader_read(ctx, reader.get(),
                                       readable::ReadRequest::of_callbacks(std::move(*chunk), std::move(*close),
                                                                           std::move(*error)));
}

}  // namespace

// Returns no value for a URL that cannot be processed, which answer_data turns into a rejection.
// The answer owns its body and type.
std::optional<DataAnswer> parse_data_url(std::string_view url) {
  auto processed = qel_core::url::process_data_url(url, qel_core::url::DataUrlMode::Fetch);
  if (!processed) return std::nullopt;
  return DataAnswer{std::move(processed->body), std::move(processed->media_type)};
}

// The function bound to the script's fetch. Arguments are validated by constructing a Request from
// them, so a bad URL or option rejects with the constructor's own exception. It returns a promise
// in all branches that reach a rejection or an answer.
JSValue fetch_entry(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  // Dropped bodies noted since the last entry are turned into Cancel requests first, ahead of the
  // new fetch's Start.
  flush_cancellations(ctx);
  auto request_object = request::construct(ctx, JS_UNDEFINED, arg(argc, argv, 0), arg(argc, argv, 1));
  if (!request_object) return reject_pending(ctx);
  std::string url;
  std::string method;
  Held signal;
  {
    auto record = request::borrow(ctx, request_object->get());
    if (!record) return reject_pending(ctx);
    url = (*record)->url;
    method = (*record)->method;
    signal = (*record)->signal.clone();
  }
  // A signal that is already aborted is handled before the scheme is looked at, so even a data:
  // URL rejects with the abort reason and no id is used. The reason is cloned and the borrow
  // released before the promise is made.
  if (abort::signal_aborted(ctx, signal.get())) {
    auto signal_record = abort::abort_signal_of(ctx, signal.get());
    if (!signal_record) return reject_pending(ctx);
    Held reason = (*signal_record)->reason.clone();
    signal_record->release();
    return reject_with(ctx, reason);
  }
  const std::string scheme = qel_core::url::ascii_lowercase(std::string_view(url).substr(0, url.find(':')));
  if (scheme == "data") return answer_data(ctx, std::move(url), method);
  if (scheme == "blob") return answer_blob(ctx, std::move(url), method);
  if (scheme == "http" || scheme == "https" || scheme == "asset") return start_network(ctx, request_object->get());
  return reject_with(ctx, network_error(ctx, fmt::format(fmt::runtime(kUnsupportedScheme), scheme)));
}

// Turns the ids left by FetchBodyHandle's destructor into Cancel requests. Both lists are emptied
// before the loop, so an id noted while a record is being freed goes into the next flush and does
// not disturb this one.
void flush_cancellations(JSContext* ctx) {
  FetchState& fs = fetch_state(ctx);
  std::vector<uint32_t> ids = fs.host->pending_cancels.take();
  std::vector<uint32_t> late = fs.host->late_cancels.take();
  ids.insert(ids.end(), late.begin(), late.end());
  for (uint32_t id : ids) {
    queue_host_request(ctx, id, Cancel{});
    // Dropped unsettled; the record goes through take_record so that its
    // abort algorithm leaves the signal too.
    std::optional<FetchRecord> record = take_record(ctx, id);
  }
}

HostRequestList take_host_requests(JSContext* ctx) { return fetch_state(ctx).host->requests.take(); }

// Tells whether a fetch is still under way. It does not create the state when there is none, and a
// missing context state counts as no fetches.
bool fetches_pending(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  return st != nullptr && st->fetch && !st->fetch->table.borrow()->empty();
}

// Routes one delivery to its handler. A true result means a handler failed and left its exception
// pending in the context, which the caller must take or report; a fetch that merely failed rejects
// its promise and gives false.
bool deliver(JSContext* ctx, uint32_t id, qel_core::net::Delivery delivery) {
  flush_cancellations(ctx);
  JsResult<void> outcome;
  if (auto* refusal = std::get_if<qel_core::net::Refusal>(&delivery)) {
    auto error = refusal_error(ctx, *refusal);
    outcome = error ? fail(ctx, id, *error) : JsResult<void>(std::unexpected(error.error()));
  } else {
    messages::FetchEvent& event = std::get<messages::FetchEvent>(delivery);
    if (auto* head = std::get_if<messages::Head>(&event)) {
      outcome = on_head(ctx, id, std::move(*head));
    } else if (auto* chunk = std::get_if<messages::Chunk>(&event)) {
      outcome = on_chunk(ctx, id, std::move(chunk->bytes));
    } else if (std::holds_alternative<messages::End>(event)) {
      outcome = on_end(ctx, id);
    } else if (auto* failed = std::get_if<messages::Failed>(&event)) {
      outcome = fail(ctx, id, network_error(ctx, failed->message, failed->code));
    } else {
      // The event left after the four above asks for more of the request body, and a single read
      // is started for it, so the host sets the pace of the upload.
      outcome = read_request_body(ctx, id);
    }
  }
  return !outcome.has_value();
}

// Wraps deliver for callers outside the engine. With no live context the delivery is dropped, and
// the borrow for that check ends before enter_js is called.
void deliver_in_entry(host::JsHost& host, uint32_t id, qel_core::net::Delivery delivery) {
  {
    auto live = host.context.borrow();
    if (!live->has_value()) return;
  }
  host::enter_js(host, [&](JSContext* ctx) {
    if (deliver(ctx, id, std::move(delivery))) host::report_pending_exception(host, ctx, JS_EXCEPTION);
  });
}

// Collects the requests queued during a turn, entering the engine only if there is something to
// do. Dropped bodies count as work even with an empty request queue, because flushing them is what
// adds their Cancel entries.
HostRequestList turn_requests(host::JsHost& host) {
  HostRequestList out;
  {
    auto live = host.context.borrow();
    if (!live->has_value()) return out;
    state::JsContextState* st = state::context_state((*live)->context.get());
    // Nothing queued and nothing dropped: no entry needed.
    if (st == nullptr || !st->fetch) return out;
    const FetchHostState& queued = *st->fetch->host;
    if (queued.requests.borrow()->empty() && queued.pending_cancels.borrow()->empty() &&
        queued.late_cancels.borrow()->empty())
      return out;
  }
  // The flush must come before the take; otherwise those Cancels would wait until the next turn.
  host::enter_js(host, [&](JSContext* ctx) {
    flush_cancellations(ctx);
    out = take_host_requests(ctx);
  });
  return out;
}

}  // namespace qel_js::web::fetch
