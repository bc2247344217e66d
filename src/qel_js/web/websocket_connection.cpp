/*
 * Carries a socket's events from the transport to a script callback, and the script's calls back
 * to the transport. connect makes its checks, opens the connection with a sink that calls
 * push_event, then files a cleanup and starts a Delivery; a refusal takes the same road with one
 * prepared failure event. push_event wakes the DeliveryTask, whose deliver_events pops one event
 * at a time and hands it to the callback through report_event. The Delivery owns the cell, so the
 * sink, the script functions and the cleanup look it up weakly and find nothing once end() has
 * run. The queue's borrow is released before script, a waker or the transport is called.
 */
#include "qel_js/web/websocket_connection.h"

#include <algorithm>
#include <array>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "qel_core/access/web_grants.h"
#include "qel_core/reactive/reactive.h"
#include "qel_core/system/quota.h"
#include "qel_core/url/url.h"
#include "qel_js/context/state.h"
#include "qel_js/host/errors.h"
#include "qel_js/host/host.h"
#include "qel_js/keymap/cleanup.h"
#include "qel_js/web/blob.h"

namespace qel_js::web::websocket_connection {

namespace sys = qel_core::system;
namespace task = qel_core::executor;

namespace {

// The queue reads on once it is drained to half of both limits, so that a
// steady stream is not paused and resumed at every message.
constexpr size_t kResumeEvents = kQueueEvents / 2;
// With limits of 32 events and 8388608 bytes, the marks are 16 events and 4194304 bytes; pop_event
// wants both met.
constexpr uint64_t kResumeBytes = kQueueBytes / 2;

// An Error with `message` and, when given, a `code` property.
Pending throw_error(JSContext* ctx, std::string message, std::string_view code = {}) {
  sys::ServiceError error = sys::plain_error(sys::ErrorKind::Error, std::move(message));
  if (!code.empty()) sys::set_error_prop(error, "code", std::string(code));
  host::throw_service_error(ctx, std::move(error));
  // The Pending goes straight into std::unexpected at the call sites, which tells the caller that
  // an exception is waiting in the context.
  return Pending{};
}

// One limit reached is enough. The test runs before a message is added, so the bytes can pass
// kQueueBytes: with 8388607 queued, a message of 8388608 is still taken and the queue then holds
// 16777215.
bool is_full(const IncomingQueue& queue) {
  return queue.events.size() >= kQueueEvents || queue.queued_bytes >= kQueueBytes;
}

// Takes the cell's borrow itself; both callers have let go of the queue's borrow by then. An
// expired cell or a connection already dropped by the cleanup makes it a no-op.
void set_paused(const std::shared_ptr<ConnectionCell>& cell, bool paused) {
  if (!cell || !cell->connection) return;
  task::BorrowFlag::Write hold(cell->borrow);
  cell->connection->set_paused(paused);
}

}  // namespace

// One connection's delivery: what the task holds, in the order it lets go.
struct Delivery {
  // The strong link that keeps the transport's connection alive between polls.
  std::shared_ptr<ConnectionCell> cell;
  std::optional<sys::QuotaReservation> reservation;
  std::shared_ptr<IncomingQueue> queue;
  std::vector<std::string> protocols;
  qel_util::Rc<host::JsHostShared> shared;
  Held callback;
  // Counts across polls, not per poll: 20 events, a wait and 12 more make a yield.
  uint32_t since_yield = 0;
  bool ended = false;

  // May run more than once, from poll, from the task's destructor and from the context's teardown;
  // a second run finds the fields empty and changes nothing.
  void end() {
    ended = true;
    cell.reset();  // its last strong link: the transport's connection goes
    reservation.reset();
    queue.reset();
    protocols.clear();
    shared = {};
    callback = Held();
  }
};

struct Deliveries {
  // Weak, so that the list does not keep the callback and the connection of a finished task.
  std::vector<std::weak_ptr<Delivery>> live;
  ~Deliveries() { end_deliveries(*this); }
};

void end_deliveries(Deliveries& deliveries) {
  // The list is moved out first, so that whatever end() sets off sees an empty list, and the
  // destructor's call after an explicit one has nothing to do. The lock below keeps the Delivery
  // in place while it ends.
  std::vector<std::weak_ptr<Delivery>> live = std::move(deliveries.live);
  for (std::weak_ptr<Delivery>& weak : live)
    if (std::shared_ptr<Delivery> delivery = weak.lock()) delivery->end();
}

namespace {

// --- Payloads and callback calls ----------------------------------------------------

// A plain object with the named properties set in order; every value is
// taken, also on failure.
JsResult<Held> payload_object(JSContext* ctx, std::span<const std::pair<const char*, JSValue>> fields) {
  Held object(ctx, JS_NewObject(ctx));
  bool failed = JS_IsException(object.get());
  // The loop runs to the end even after a failure, because the values were created by the caller
  // and each one still has to be freed or handed over.
  for (const auto& [name, value] : fields) {
    if (failed) {
      JS_FreeValue(ctx, value);
      continue;
    }
    // JS_SetPropertyStr takes the value even when it fails, so this path must not free it again;
    // an exception value needs no free.
    if (JS_IsException(value) || JS_SetPropertyStr(ctx, object.get(), name, value) < 0) failed = true;
  }
  if (failed) return std::unexpected(Pending{});
  return object;
}

JsResult<Held> text_value(JSContext* ctx, std::string_view text) {
  Held value(ctx, JS_NewStringLen(ctx, text.data(), text.size()));
  if (JS_IsException(value.get())) return std::unexpected(Pending{});
  return value;
}

JsResult<Held> close_payload(JSContext* ctx, uint16_t code, std::string_view reason, bool clean) {
  // A reason that could not be created sits in the array as an exception value, and payload_object
  // turns it into the failure.
  const std::array<std::pair<const char*, JSValue>, 3> fields = {{
      {"code", JS_NewInt32(ctx, code)},
      {"reason", JS_NewStringLen(ctx, reason.data(), reason.size())},
      {"wasClean", JS_NewBool(ctx, clean)},
  }};
  return payload_object(ctx, fields);
}

// callback(type, payload); false with the exception taken and dropped
// when building the payload or the call failed.
bool call_back(JSContext* ctx, const Held& callback, std::string_view type, JsResult<Held> payload) {
  // A payload that failed skips the call and joins the other failures below, so callers can pass a
  // JsResult on without checking it.
  if (payload) {
    auto name = text_value(ctx, type);
    if (name) {
      const std::array<JSValueConst, 2> args = {name->get(), payload->get()};
      if (call_function(ctx, callback.get(), JS_UNDEFINED, args)) return true;
    }
  }
  // Each failure above leaves its exception pending; left there, it would surface in the next,
  // unrelated use of the context.
  handles::take_exception(ctx);
  return false;
}

bool report_error(JSContext* ctx, const Held& callback, std::string_view message) {
  return call_back(ctx, callback, "error", text_value(ctx, message));
}

bool report_abnormal_close(JSContext* ctx, const Held& callback) {
  return call_back(ctx, callback, "close", close_payload(ctx, kAbnormalClose, "", false));
}

// "error" with `message`, then (when that call went through) "close" 1006.
void report_failure(JSContext* ctx, const Held& callback, std::string_view message) {
  // A callback that failed on "error" is not called again for "close"; the delivery ends either
  // way.
  if (report_error(ctx, callback, message)) report_abnormal_close(ctx, callback);
}

// --- The delivery task ----------------------------------------------------------

enum class Step : uint8_t { Wait, Yield, End };

// One event to the callback. Answers End after the last event of the
// connection or a failed call.
Step report_event(JSContext* ctx, Delivery& delivery, sys::TransportEvent event) {
  const Held& callback = delivery.callback;
  if (auto* opened = std::get_if<sys::TransportOpened>(&event)) {
    const std::vector<std::string>& asked = delivery.protocols;
    // An empty protocol means the server chose none, which is accepted whatever was asked. The
    // comparison is exact: with "chat" asked, an answer of "Chat" ends the connection.
    if (!opened->protocol.empty() && std::ranges::find(asked, opened->protocol) == asked.end()) {
      report_failure(ctx, callback, kUnrequestedProtocol);
      return Step::End;
    }
    const std::array<std::pair<const char*, JSValue>, 1> fields = {{
        {"protocol", JS_NewStringLen(ctx, opened->protocol.data(), opened->protocol.size())},
    }};
    return call_back(ctx, callback, "open", payload_object(ctx, fields)) ? Step::Wait : Step::End;
  }
  if (auto* message = std::get_if<sys::WebSocketMessage>(&event)) {
    const std::string& bytes = message->bytes;
    JSValue value = message->kind == sys::MessageKind::Text
                        ? JS_NewStringLen(ctx, bytes.data(), bytes.size())
                        : JS_NewArrayBufferCopy(ctx, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // A failed allocation becomes an unexpected payload, so that call_back drops the exception and
    // the step is End.
    JsResult<Held> payload = JS_IsException(value) ? JsResult<Held>(std::unexpected(Pending{})) : Held(ctx, value);
    return call_back(ctx, callback, "message", std::move(payload)) ? Step::Wait : Step::End;
  }
  if (auto* failed = std::get_if<sys::TransportFailed>(&event)) {
    // A failure is the transport's last event: the close follows it here.
    report_failure(ctx, callback, failed->message);
    return Step::End;
  }
  if (auto* ended = std::get_if<sys::TransportEnded>(&event)) {
    report_failure(ctx, callback, ended->error.message);
    return Step::End;
  }
  // The last alternative is taken without a test, and std::get throws on any other; a new kind of
  // TransportEvent needs its own branch above this line.
  const auto& closed = std::get<sys::TransportClosed>(event);
  call_back(ctx, callback, "close", close_payload(ctx, closed.code, closed.reason, closed.clean));
  return Step::End;
}

// Delivers queued events until the queue is empty (Wait, the waker kept),
// 32 events went out (Yield) or the connection is over (End).
Step deliver_events(JSContext* ctx, Delivery& delivery, const task::Waker& waker) {
  // Checked on each pass, because the callback of the previous event may have led to end(), which
  // resets the queue.
  while (!delivery.ended && delivery.queue) {
    std::optional<sys::TransportEvent> event;
    bool overflowed = false;
    Flow flow = Flow::Keep;
    {
      IncomingQueue& queue = *delivery.queue;
      // The borrow covers the look at the queue and no more. Script called further down may run
      // the cleanup, which borrows the same queue.
      task::BorrowFlag::Write hold(queue.borrow);
      if (queue.detached) return Step::End;
      event = pop_event(queue, flow);
      if (!event) {
        // The overflow is looked at once no event is left, which is what lets the events queued
        // before it go out first.
        if (!queue.overflowed) {
          // Stored under the same borrow that found the queue empty, so no event can slip in
          // between; the next push_event takes the waker and wakes the task.
          queue.waker = waker;
          return Step::Wait;
        }
        overflowed = true;
      }
    }
    // Done after the queue's borrow has ended, since a transport that reads on at once would come
    // back through the sink into push_event.
    if (flow == Flow::Resume) set_paused(delivery.cell, false);
    if (overflowed) {
      report_failure(ctx, delivery.callback, kQueueOverflow);
      return Step::End;
    }
    if (report_event(ctx, delivery, std::move(*event)) == Step::End) return Step::End;
    if (++delivery.since_yield >= kEventsPerTurn) {
      delivery.since_yield = 0;
      return Step::Yield;
    }
  }
  return Step::End;
}

class DeliveryTask final : public task::Future {
 public:
  explicit DeliveryTask(std::shared_ptr<Delivery> delivery) : delivery_(std::move(delivery)) {}
  // Covers a task that is destroyed before it finished; after a normal finish this is the second,
  // empty end().
  ~DeliveryTask() override { delivery_->end(); }
  DeliveryTask(const DeliveryTask&) = delete;
  DeliveryTask& operator=(const DeliveryTask&) = delete;

  task::Poll poll(const task::Waker& waker) override {
    Delivery& delivery = *delivery_;
    // End is the default, so a delivery that has ended or whose host is gone completes without
    // entering script.
    Step step = Step::End;
    if (!delivery.ended && delivery.shared && delivery.shared->host != nullptr) {
      host::enter_or_continue(*delivery.shared->host,
                              [&](JSContext* ctx) { step = deliver_events(ctx, delivery, waker); });
    }
    if (step == Step::Wait) return task::Poll::Pending;
    if (step == Step::Yield) {
      // After a Yield no waker is stored in the queue, so push_event could not wake the task; it
      // has to ask for its next turn itself.
      waker.wake();
      return task::Poll::Pending;
    }
    // Lets the quota unit and the connection go now and not when the executor gets round to
    // destroying the task.
    delivery.end();
    return task::Poll::Ready;
  }

 private:
  std::shared_ptr<Delivery> delivery_;
};

// Starts the delivery on the engine executor and files it with the
// context, whose teardown ends it.
void spawn_delivery(JSContext* ctx, std::shared_ptr<Delivery> delivery) {
  state::JsContextState* st = state::context_state(ctx);
  auto* runtime = qel_core::reactive::try_current_runtime();
  // Without an executor nothing could ever deliver, so everything is released at once and the
  // callback hears nothing.
  if (st == nullptr || runtime == nullptr || !runtime->executor) {
    delivery->end();
    return;
  }
  delivery->shared = st->shared;
  std::shared_ptr<Deliveries>& filed = st->web.websockets;
  if (!filed) filed = std::make_shared<Deliveries>();
  // Pruned at each start, which keeps the list near the number of live sockets in a context that
  // opens many over time.
  std::erase_if(filed->live, [](const std::weak_ptr<Delivery>& weak) { return weak.expired(); });
  // The weak link is made before the move below empties `delivery`.
  filed->live.push_back(delivery);
  task::spawn(*runtime->executor, task::kCoreOwnerTag, std::make_unique<DeliveryTask>(std::move(delivery))).detach();
}

// --- The connection object ----------------------------------------------------------

// What `send` hands the transport: the data's kind and bytes.
JsResult<sys::WebSocketMessage> message_of(JSContext* ctx, JSValueConst data) {
  // The value is tested and not converted: send(5) gets the TypeError at the end, not the text
  // "5".
  if (JS_IsString(data)) {
    auto text = value_to_string(ctx, data);
    if (!text) return std::unexpected(text.error());
    return sys::WebSocketMessage{sys::MessageKind::Text, std::move(*text)};
  }
  auto blob = blob::read_blob_data(ctx, data);
  if (!blob) return std::unexpected(blob.error());
  if (*blob) {
    // The window is the blob's own part, so a slice sends its bytes alone. They are copied here,
    // as the transport takes ownership of a string.
    const std::span<const uint8_t> window = (*blob)->bytes();
    return sys::WebSocketMessage{sys::MessageKind::Binary, std::string(window.begin(), window.end())};
  }
  if (std::optional<std::span<const uint8_t>> bytes = buffer_source_bytes(ctx, data)) {
    return sys::WebSocketMessage{sys::MessageKind::Binary, std::string(bytes->begin(), bytes->end())};
  }
  // No bytes can mean "not a buffer" or a failed read; a pending exception is passed on and not
  // replaced by the TypeError.
  if (JS_HasException(ctx)) return std::unexpected(Pending{});
  return std::unexpected(throw_type_error(ctx, kSendType));
}

JsResult<Held> buffered_amount(JSContext* ctx, const std::weak_ptr<ConnectionCell>& weak) {
  uint64_t amount = 0;
  if (std::shared_ptr<ConnectionCell> cell = weak.lock(); cell && cell->connection) {
    task::BorrowFlag::Write hold(cell->borrow);
    amount = cell->connection->buffered_amount();
  }
  // Script numbers are doubles, exact up to 2^53, far above the 8 MiB that send lets pile up.
  return Held(ctx, JS_NewFloat64(ctx, static_cast<double>(amount)));
}

JsResult<Held> send(JSContext* ctx, const std::weak_ptr<ConnectionCell>& weak, JSValueConst data) {
  // Kind and size are checked before the cell is looked up, so bad data throws even when the
  // connection is gone, while good data is then dropped quietly.
  auto message = message_of(ctx, data);
  if (!message) return std::unexpected(message.error());
  const uint64_t size = message->bytes.size();
  if (size > kMessageLimit) return std::unexpected(throw_range_error(ctx, kMessageTooLarge));
  std::shared_ptr<ConnectionCell> cell = weak.lock();
  if (!cell || !cell->connection) return Held(ctx, JS_UNDEFINED);
  bool over_limit = false;
  std::expected<void, sys::ServiceError> sent;
  {
    task::BorrowFlag::Write hold(cell->borrow);
    const uint64_t buffered = cell->connection->buffered_amount();
    // Saturates where the sum would wrap: with UINT64_MAX - 5 buffered and a size of 10, a plain
    // sum would give 4 and pass the limit.
    const uint64_t total = buffered > UINT64_MAX - size ? UINT64_MAX : buffered + size;
    // Reaching the limit exactly is allowed: 8388607 buffered plus 1 is sent, and the byte after
    // it is refused.
    over_limit = total > kBufferedLimit;
    if (!over_limit) sent = cell->connection->send(std::move(*message));
  }
  // Both errors are thrown after the borrow has ended; this one carries a code, the transport's
  // own has the message alone.
  if (over_limit) return std::unexpected(throw_error(ctx, std::string(kBufferedTooLarge), sys::kQuotaExceededCode));
  if (!sent) return std::unexpected(throw_error(ctx, std::move(sent.error().message)));
  return Held(ctx, JS_UNDEFINED);
}

JsResult<Held> close(JSContext* ctx, const std::weak_ptr<ConnectionCell>& weak, JSValueConst code_value,
                     JSValueConst reason_value) {
  uint32_t code = 0;
  // Converting the code or the reason can run script through valueOf or toString, which may end
  // the connection; the cell is therefore looked up afterwards.
  if (JS_ToUint32(ctx, &code, code_value) < 0) return std::unexpected(Pending{});
  auto reason = value_to_string(ctx, reason_value);
  if (!reason) return std::unexpected(reason.error());
  std::shared_ptr<ConnectionCell> cell = weak.lock();
  if (!cell || !cell->connection) return Held(ctx, JS_UNDEFINED);
  std::expected<void, sys::ServiceError> closed;
  {
    task::BorrowFlag::Write hold(cell->borrow);
    // The low 16 bits are kept, so 66536 reaches the transport as 1000.
    closed = cell->connection->close(static_cast<uint16_t>(code & 0xFFFF), std::move(*reason));
  }
  if (!closed) return std::unexpected(throw_error(ctx, std::move(closed.error().message)));
  return Held(ctx, JS_UNDEFINED);
}

// The three functions over the cell (empty for a failed connection).
JsResult<Held> connection_object(JSContext* ctx, const std::shared_ptr<ConnectionCell>& cell) {
  Held object(ctx, JS_NewObject(ctx));
  if (JS_IsException(object.get())) return std::unexpected(Pending{});
  // A null cell gives an empty weak link, whose lock always fails; that alone makes a refused
  // connection's functions inert.
  std::weak_ptr<ConnectionCell> weak = cell;
  auto amount = new_native_function(
      ctx, "bufferedAmount", 0,
      [weak](JSContext* c, JSValueConst, std::span<const JSValueConst>, std::span<const JSValue>) {
        return buffered_amount(c, weak);
      });
  auto sender = new_native_function(
      ctx, "send", 1, [weak](JSContext* c, JSValueConst, std::span<const JSValueConst> args, std::span<const JSValue>) {
        return send(c, weak, args.empty() ? JS_UNDEFINED : args[0]);
      });
  auto closer = new_native_function(
      ctx, "close", 2,
      [weak](JSContext* c, JSValueConst, std::span<const JSValueConst> args, std::span<const JSValue>) {
        return close(c, weak, args.size() > 0 ? args[0] : JS_UNDEFINED, args.size() > 1 ? args[1] : JS_UNDEFINED);
      });
  if (!amount || !sender || !closer) return std::unexpected(Pending{});
  const std::array<std::pair<const char*, Held*>, 3> members = {
      {{"bufferedAmount", &*amount}, {"send", &*sender}, {"close", &*closer}}};
  // release() hands the function to JS_SetPropertyStr, which takes it also on failure; functions
  // not reached yet are freed by their Held.
  for (const auto& [name, function] : members)
    if (JS_SetPropertyStr(ctx, object.get(), name, function->release()) < 0) return std::unexpected(Pending{});
  return object;
}

// Drops the transport's connection (no "close" report follows) and ends
// the delivery at its next poll.
JsResult<void> file_cleanup(JSContext* ctx, const std::shared_ptr<ConnectionCell>& cell,
                            const std::shared_ptr<IncomingQueue>& queue) {
  auto cleanup = new_native_function(
      ctx, "", 0,
      [weak_cell = std::weak_ptr<ConnectionCell>(cell), weak_queue = std::weak_ptr<IncomingQueue>(queue)](
          JSContext* c, JSValueConst, std::span<const JSValueConst>, std::span<const JSValue>) -> JsResult<Held> {
        if (std::shared_ptr<ConnectionCell> live = weak_cell.lock()) {
          // Declared outside the borrow's scope, so the connection is destroyed after the borrow
          // has ended and whatever its destructor does may use the cell.
          std::unique_ptr<sys::TransportConnection> gone;
          {
            task::BorrowFlag::Write hold(live->borrow);
            gone = std::move(live->connection);
          }
        }
        if (std::shared_ptr<IncomingQueue> live = weak_queue.lock()) {
          std::optional<task::Waker> waker;
          {
            task::BorrowFlag::Write hold(live->borrow);
            // The mark stops later pushes, and the clearing drops what still waited, so no event
            // follows the cleanup.
            live->detached = true;
            live->events.clear();
            live->queued_bytes = 0;
            waker = std::exchange(live->waker, std::nullopt);
          }
          // Without this wake a waiting task would sleep on and keep its quota unit; woken, it
          // sees `detached` and ends.
          if (waker) waker->wake();
        }
        return Held(c, JS_UNDEFINED);
      });
  if (!cleanup) return std::unexpected(cleanup.error());
  keymap::register_cleanup(ctx, cleanup->get());
  return {};
}

// A connection refused after the synchronous checks: inert functions, and
// "error" then "close" 1006 from the delivery task.
JsResult<Held> fail_later(JSContext* ctx, JSValueConst callback, std::string message) {
  auto object = connection_object(ctx, nullptr);
  if (!object) return object;
  auto delivery = std::make_shared<Delivery>();
  delivery->queue = std::make_shared<IncomingQueue>();
  // Put in directly, since no task waits yet. The Delivery gets no cell and no reservation, so a
  // refused socket does not count against the limit.
  delivery->queue->events.emplace_back(sys::TransportFailed{std::move(message)});
  delivery->callback = Held::dup(ctx, callback);
  spawn_delivery(ctx, std::move(delivery));
  return object;
}

}  // namespace

// --- The queue ----------------------------------------------------------------

Flow push_event(IncomingQueue& queue, sys::TransportEvent event) {
  Flow flow = Flow::Keep;
  // Taken under the borrow but woken after it, because waking may lead back to the queue.
  std::optional<task::Waker> waker;
  {
    task::BorrowFlag::Write hold(queue.borrow);
    if (queue.detached || queue.overflowed) return Flow::Keep;
    if (auto* message = std::get_if<sys::WebSocketMessage>(&event)) {
      const uint64_t size = message->bytes.size();
      // The message that breaks a limit is itself not queued or counted. One of exactly 8388608
      // bytes fits an empty queue and fills it; any message after that, until the task drains it,
      // overflows.
      if (size > kMessageLimit || is_full(queue)) {
        queue.overflowed = true;
      } else {
        queue.queued_bytes += size;
        queue.events.push_back(std::move(event));
      }
      // Pause is answered once, on the change; an overflow while already paused answers Keep.
      if (!queue.paused && (queue.overflowed || is_full(queue))) {
        queue.paused = true;
        flow = Flow::Pause;
      }
    } else {
      // Opening, failure and close events are few and come whatever the
      // queue holds: the end of a connection is never lost.
      queue.events.push_back(std::move(event));
    }
    // Also reached after an overflow, since the task has to come and report it.
    waker = std::exchange(queue.waker, std::nullopt);
  }
  if (waker) waker->wake();
  return flow;
}

// The caller holds the queue's borrow, as deliver_events does, and passes the flow on to the
// transport after letting it go.
std::optional<sys::TransportEvent> pop_event(IncomingQueue& queue, Flow& flow) {
  flow = Flow::Keep;
  if (queue.events.empty()) return std::nullopt;
  sys::TransportEvent event = std::move(queue.events.front());
  queue.events.pop_front();
  // Events other than messages were never counted. The min keeps the unsigned counter from
  // wrapping below zero.
  if (auto* message = std::get_if<sys::WebSocketMessage>(&event))
    queue.queued_bytes -= std::min<uint64_t>(queue.queued_bytes, message->bytes.size());
  // From 32 small messages the 16th pop leaves 16 and answers Resume. After an overflow the
  // connection is about to end, so reading is not resumed.
  if (queue.paused && !queue.overflowed && queue.events.size() <= kResumeEvents &&
      queue.queued_bytes <= kResumeBytes) {
    queue.paused = false;
    flow = Flow::Resume;
  }
  return event;
}

// --- connect --------------------------------------------------------------------

JsResult<Held> connect(JSContext* ctx, std::string_view url, std::vector<std::string> protocols,
                       JSValueConst callback) {
  state::JsContextState* st = state::context_state(ctx);
  // Asked first, so a host without a transport gives the same error whatever the URL or the
  // callback.
  if (st == nullptr || !st->shared->services.websocket_transport) {
    return std::unexpected(throw_error(ctx, std::string(kNoTransport), sys::kUnavailableOnPlatformCode));
  }
  const qel_core::element::ServiceContext& services = st->shared->services;
  if (!JS_IsFunction(ctx, callback)) return std::unexpected(throw_type_error(ctx, kCallbackNotFunction));
  auto parsed = qel_core::url::parse(url);
  if (!parsed) return std::unexpected(throw_syntax_error(ctx, kInvalidUrl));
  const std::string_view scheme = parsed->scheme();
  if ((scheme != "ws" && scheme != "wss") || !parsed->username().empty() || !parsed->password().empty() ||
      parsed->fragment().has_value()) {
    return std::unexpected(throw_syntax_error(ctx, kUrlShape));
  }
  std::string serialised(parsed->href());
  // Refusals found from here on reach the script as events, not throws.
  std::optional<std::string> refused;
  if (services.capabilities && !qel_core::access::websocket_url_granted(*services.capabilities, serialised)) {
    refused = fmt::format(fmt::runtime(kNotGranted), serialised);
  } else if (services.network_gate && *services.network_gate) {
    if (auto passed = (*services.network_gate)(serialised); !passed) refused = std::move(passed.error().message);
  }
  if (refused) return fail_later(ctx, callback, std::move(*refused));

  // Reserved after the refusals and before the open, so a refused URL uses no unit and the
  // transport is not reached beyond the limit.
  auto unit = sys::reserve_one(*services.ledger, sys::kWebSocketConnections, sys::kWebSocketConnectionsLimit,
                               sys::kWebSocketsRefusal);
  if (!unit) {
    host::throw_service_error(ctx, std::move(unit.error()));
    return std::unexpected(Pending{});
  }
  auto cell = std::make_shared<ConnectionCell>();
  auto queue = std::make_shared<IncomingQueue>();
  // The sink holds the queue strongly but the cell weakly: the cell owns the connection, which
  // holds the sink, and a strong link would close a circle that is never freed.
  sys::TransportSink sink = [queue, weak_cell = std::weak_ptr<ConnectionCell>(cell)](sys::TransportEvent event) {
    const Flow flow = push_event(*queue, std::move(event));
    if (flow == Flow::Pause) set_paused(weak_cell.lock(), true);
  };
  // The protocols are copied, as report_event needs them later to judge the server's choice.
  auto opened = services.websocket_transport->open(sys::WebSocketRequest{std::move(serialised), protocols, {}},
                                                   std::move(sink));
  if (!opened) {
    unit = std::unexpected(sys::ServiceError{});  // the unit goes back at once
    return fail_later(ctx, callback, std::move(opened.error().message));
  }
  cell->connection = std::move(*opened);

  auto object = connection_object(ctx, cell);
  // On this return and the next the local cell is the last strong link, so the connection just
  // opened is dropped and the unit goes back with it.
  if (!object) return object;
  if (auto filed = file_cleanup(ctx, cell, queue); !filed) return std::unexpected(filed.error());
  auto delivery = std::make_shared<Delivery>();
  delivery->cell = std::move(cell);
  // From here the unit lives as long as the delivery, so a closed socket counts until its "close"
  // has been delivered.
  delivery->reservation.emplace(std::move(*unit));
  delivery->queue = std::move(queue);
  delivery->protocols = std::move(protocols);
  delivery->callback = Held::dup(ctx, callback);
  spawn_delivery(ctx, std::move(delivery));
  return object;
}

}  // namespace qel_js::web::websocket_connection
