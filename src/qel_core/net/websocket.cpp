/*
 * Carries the script's connect, read, write and close on a WebSocket from argument checks to an
 * answer. Transport events enter through the sink into on_transport_event, which updates the
 * shared WebSocketState and wakes the waiting operations. Each start function checks its input and
 * returns an object whose poll gives nullopt while waiting and one answer when done. A failure
 * found after the start is kept in that object and given by poll. Operations share the writer by
 * strong links, and release_writer ends the connection when the last one goes. Borrows are short
 * scopes, closed before a wake or another borrow of the same record.
 */
#include "qel_core/net/websocket.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "qel_core/access/web_grants.h"
#include "qel_core/url/url.h"

namespace qel_core::net {

namespace {

using system::ErrorKind;
using system::ServiceError;

// The code is attached as a property named "code", so a caller can tell failures apart without
// matching the message text.
ServiceError with_code(ErrorKind kind, std::string message, std::string_view code) {
  ServiceError error = system::plain_error(kind, std::move(message));
  system::set_error_prop(error, "code", std::string(code));
  return error;
}

ServiceError connection_closed_error() { return with_code(ErrorKind::Error, std::string(kWebSocketIsClosed), "ERR_SOCKET_CLOSED"); }

ServiceError ws_timed_out(std::string_view text) { return with_code(ErrorKind::Error, std::string(text), "ETIMEDOUT"); }

ServiceError ws_option_error(std::string_view detail) {
  return system::invalid_arg_error("connect", "options", detail);
}

char ws_ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Takes an unsigned char so that bytes from 128 up compare as large values; they match no range
// and no mark, so non-ASCII names are refused.
bool header_token_byte(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  constexpr std::string_view kTokenMarks = "!#$%&'*+-.^_`|~";
  return kTokenMarks.find(static_cast<char>(c)) != std::string_view::npos;
}

// Compares exactly, so the name must already be in lower case. The prefix test covers every
// sec-websocket- header, including ones not listed here.
bool handshake_control_header(std::string_view lower) {
  return lower == "host" || lower == "upgrade" || lower == "connection" || lower == "proxy-authorization" ||
         lower.starts_with("sec-websocket-");
}

// Counts on the monotonic clock, so a change of the wall clock neither shortens nor stretches a
// time-out.
records::Instant deadline_after(records::Duration duration) { return records::add(records::monotonic_now(), duration); }

}  // namespace

// Asks the transport to pause or resume delivery, through the writer if it
// still holds a connection; the state's borrow is not held here.
void set_transport_paused(WebSocketState& state, bool paused) {
  // The lock gives null once the last strong link is gone, and the connection is null once the
  // state has ended; in both cases there is nothing left to pause.
  std::shared_ptr<WebSocketWriter> writer = state.writer.lock();
  if (!writer || !writer->connection) return;
  executor::BorrowFlag::Write hold(writer->borrow);
  writer->connection->set_paused(paused);
}

// Works in three steps: change the state under its borrow, call into or drop the transport's
// connection without it, then wake the waiters. An event that closes the connection sets
// close_record, which marks the end for every operation.
void on_transport_event(const std::shared_ptr<WebSocketState>& state, system::TransportEvent event) {
  bool pause = false;
  std::optional<system::QuotaReservation> unit;
  bool ended = false;
  {
    executor::BorrowFlag::Write hold(state->borrow);
    // The first ending wins. Local failures also come through here as TransportEnded, so one that
    // arrives after the peer's close cannot replace the recorded code or error.
    if (state->close_record) return;
    if (std::get_if<system::TransportOpened>(&event)) {
      state->open = true;
    } else if (auto* message = std::get_if<system::WebSocketMessage>(&event)) {
      if (!state->closing) {
        const uint64_t length = message->bytes.size();
        // The sum is capped at UINT64_MAX instead of wrapping, so a huge length still fails the
        // limit test below.
        const uint64_t total = state->inbound_bytes > UINT64_MAX - length ? UINT64_MAX : state->inbound_bytes + length;
        // The hard limits lie above the pause thresholds to leave room for messages already on
        // their way. With small messages, the 8th asks for a pause, the 9th to 16th are still
        // queued, and a 17th finds 16 waiting and ends the connection with the quota code.
        if (length > kWebSocketMessageLimit || state->inbound.size() >= kWebSocketQueueMessages ||
            total > kWebSocketQueueBytes) {
          state->pending_error = with_code(
              ErrorKind::Error,
              fmt::format(fmt::runtime(kWebSocketFlooded), kWebSocketPauseMessages, kWebSocketPauseBytes),
              system::kQuotaExceededCode);
          state->close_record = CloseRecord{kWebSocketAbnormalClose, {}};
        } else {
          state->inbound.push_back(std::move(*message));
          state->inbound_bytes = total;
          // The paused flag keeps the request to one per pause: later messages in the same stretch
          // do not ask again.
          if (!state->paused &&
              (state->inbound.size() >= kWebSocketPauseMessages || state->inbound_bytes >= kWebSocketPauseBytes)) {
            state->paused = true;
            pause = true;
          }
        }
      }
    } else if (auto* failed = std::get_if<system::TransportFailed>(&event)) {
      state->pending_error = with_code(ErrorKind::Error, failed->message, "ERR_SOCKET_CLOSED");
      state->close_record = CloseRecord{kWebSocketAbnormalClose, {}};
    } else if (auto* closed = std::get_if<system::TransportClosed>(&event)) {
      state->close_record = CloseRecord{closed->code, closed->reason};
      if (closed->clean) {
        // A clean close leaves no error, so reads first drain the queue and then answer with an
        // empty value instead of failing.
        state->pending_error.reset();
      } else {
        state->pending_error =
            with_code(ErrorKind::Error, fmt::format(fmt::runtime(kWebSocketUnclean), closed->code), "ERR_SOCKET_CLOSED");
      }
    } else if (auto* end = std::get_if<system::TransportEnded>(&event)) {
      state->pending_error = std::move(end->error);
      state->close_record = CloseRecord{kWebSocketAbnormalClose, {}};
    }
    if (state->close_record) {
      ended = true;
      // The unit is moved out here and dropped after the borrow ends, so the quota is given back
      // as soon as the connection closes, even while the script still holds the state.
      unit.emplace(std::move(state->reservation));
    }
  }
  // Waits until the state's borrow is over, because this calls the transport under the writer's
  // borrow.
  if (pause) set_transport_paused(*state, true);
  if (ended) {
    unit.reset();
    // The connection goes outside every borrow: the transport may drop the
    // sink (and with it a link to this state) as it lets go.
    if (std::shared_ptr<WebSocketWriter> writer = state->writer.lock()) {
      std::unique_ptr<system::TransportConnection> gone;
      {
        // Emptying the slot under the borrow makes other holders see a null connection at once;
        // the object itself is destroyed after the scope.
        executor::BorrowFlag::Write hold(writer->borrow);
        gone = std::move(writer->connection);
      }
      gone.reset();
    }
  }
  // The wakers are taken out under the borrow and called outside it, since a woken operation
  // borrows this state again. Taking them also clears the slots, so an operation that is still
  // waiting must register anew on its next poll.
  std::optional<executor::Waker> reader;
  std::vector<executor::Waker> waiters;
  {
    executor::BorrowFlag::Write hold(state->borrow);
    reader = std::exchange(state->reader, std::nullopt);
    waiters = std::exchange(state->close_waiters, {});
  }
  if (reader) reader->wake();
  for (const executor::Waker& waker : waiters) waker.wake();
}

// Safe to call with a link already cleared. The caller must not hold either borrow, as both are
// taken here.
void release_writer(std::shared_ptr<WebSocketWriter>& writer, const std::shared_ptr<WebSocketState>& state) {
  if (!writer) return;
  // A count of 1 means the caller's link is the last. If the script object and a pending read both
  // hold the writer the count is 2, and dropping the read leaves the connection open.
  if (writer.use_count() == 1) {
    on_transport_event(state, system::TransportEnded{connection_closed_error()});
    // When a close was already recorded the call above returned early, so the connection is taken
    // again here; if it is gone already, the move yields null and the reset does nothing.
    std::unique_ptr<system::TransportConnection> gone;
    {
      executor::BorrowFlag::Write hold(writer->borrow);
      gone = std::move(writer->connection);
    }
    gone.reset();
    std::optional<system::QuotaReservation> unit;
    {
      executor::BorrowFlag::Write hold(state->borrow);
      unit.emplace(std::move(state->reservation));
    }
  }
  writer.reset();
}

// ---- connect ----------------------------------------------------------------

std::expected<std::vector<std::pair<std::string, std::string>>, ServiceError> decode_websocket_options(
    decode::Input options) {
  std::vector<std::pair<std::string, std::string>> headers;
  const element::ValueKind kind = options.host.kind(options.value);
  if (kind == element::ValueKind::Undefined || kind == element::ValueKind::Null) return headers;
  qel_util::JsonValue read;
  // Another kind of value skips the conversion and leaves `read` at its default, for the object
  // check below to refuse.
  if (kind == element::ValueKind::Object) {
    element::HostResult<qel_util::JsonValue> json = options.host.to_json(options.value);
    if (!json) return std::unexpected(ws_option_error(json.error()));
    read = std::move(*json);
  }
  const qel_util::json::JsonObject* object = read.as_object();
  if (!object) {
    return std::unexpected(
        ws_option_error(fmt::format(fmt::runtime(kWebSocketOptionsShape), options.host.describe(options.value))));
  }
  // Unknown keys are refused before headers is looked at, so a misspelt option is reported instead
  // of ignored.
  for (const auto& [key, value] : *object) {
    if (key != "headers") return std::unexpected(ws_option_error(fmt::format(fmt::runtime(kWebSocketUnknownOption), key)));
  }
  auto found = object->find("headers");
  if (found == object->end() || found->second.is_null()) return headers;
  const qel_util::json::JsonObject* entries = found->second.as_object();
  if (!entries) return std::unexpected(ws_option_error(kWebSocketHeadersShape));
  for (const auto& [name, value] : *entries) {
    // The check needs the lower-case form, so `Host` and `HOST` are both caught, while the message
    // shows the name as the script wrote it.
    std::string lower = name;
    for (char& c : lower) c = ws_ascii_lower(c);
    if (handshake_control_header(lower)) {
      return std::unexpected(ws_option_error(fmt::format(fmt::runtime(kWebSocketControlHeader), name)));
    }
    if (name.empty() || !std::ranges::all_of(name, [](char c) { return header_token_byte(static_cast<unsigned char>(c)); })) {
      return std::unexpected(ws_option_error(fmt::format(fmt::runtime(kWebSocketHeaderName), name)));
    }
    const std::string* text = value.as_string();
    if (!text) return std::unexpected(ws_option_error(kWebSocketHeaderValues));
    // Refuses control bytes except tab (9), and also 127. A carriage return or line feed could
    // otherwise end the header line and start another one. Bytes from 128 up pass.
    if (std::ranges::any_of(*text, [](char c) {
          const auto b = static_cast<unsigned char>(c);
          return (b < 32 && b != 9) || b == 127;
        })) {
      return std::unexpected(ws_option_error(fmt::format(fmt::runtime(kWebSocketHeaderValue), lower)));
    }
    headers.emplace_back(std::move(lower), *text);
  }
  return headers;
}

std::expected<WebSocketHandshake, ServiceError> start_websocket_connect(const element::ServiceContext& context,
                                                                       decode::Input url, decode::Input options) {
  decode::DecodeResult<std::string> text = decode::expect_string(url);
  if (!text) return std::unexpected(system::invalid_arg_error("connect", "url", text.error()));
  auto headers = decode_websocket_options(options);
  if (!headers) return std::unexpected(std::move(headers.error()));
  if (!context.websocket_transport) {
    return std::unexpected(
        with_code(ErrorKind::Error, std::string(kWebSocketNoTransport), system::kUnavailableOnPlatformCode));
  }
  std::expected<url::Url, url::UrlError> parsed = url::parse(*text);
  if (!parsed) {
    return std::unexpected(system::plain_error(
        ErrorKind::TypeError, fmt::format(fmt::runtime(kWebSocketInvalidUrl), url::url_error_name(parsed.error()))));
  }
  const std::string_view scheme = parsed->scheme();
  if ((scheme != "ws" && scheme != "wss") || !parsed->has_host() || !parsed->username().empty() ||
      !parsed->password().empty() || parsed->fragment().has_value()) {
    return std::unexpected(system::plain_error(ErrorKind::TypeError, std::string(kWebSocketUrlShape)));
  }
  // The grant, the gate and the transport all get this one serialised form, so the URL that was
  // checked is the URL that is opened.
  std::string serialised(parsed->href());
  if (context.capabilities && !access::websocket_url_granted(*context.capabilities, serialised)) {
    return std::unexpected(system::access_denied_error(fmt::format(fmt::runtime(kWebSocketNotGranted), serialised),
                                                       "network", serialised));
  }
  // Both the pointer and the callable it points to may be empty; then there is no gate to pass.
  if (context.network_gate && *context.network_gate) {
    if (std::expected<void, ServiceError> passed = (*context.network_gate)(serialised); !passed) {
      return std::unexpected(std::move(passed.error()));
    }
  }
  if (!headers->empty() && !context.websocket_transport->supports_custom_headers()) {
    return std::unexpected(system::plain_error(ErrorKind::TypeError, std::string(kWebSocketNoCustomHeaders)));
  }
  // Taken after the other checks, so a refused call uses no quota, and before open, so a
  // connection over the limit is never started.
  std::expected<system::QuotaReservation, ServiceError> unit =
      system::reserve_one(*context.ledger, system::kWebSocketConnections, system::kWebSocketConnectionsLimit,
                          system::kWebSocketsRefusal);
  if (!unit) return std::unexpected(std::move(unit.error()));
  auto state = std::make_shared<WebSocketState>(std::move(*unit));
  std::weak_ptr<WebSocketState> weak = state;
  // The sink owns the state strongly, while the state refers to the writer weakly. A strong link
  // back would form a cycle through a connection that keeps its sink, and it would never be let
  // go.
  system::TransportSink sink = [kept = state](system::TransportEvent event) {
    on_transport_event(kept, std::move(event));
  };
  // A failed open is not returned here: it goes into the handshake and comes out of its first
  // poll.
  auto opened = context.websocket_transport->open(
      system::WebSocketRequest{std::move(serialised), {}, std::move(*headers)}, std::move(sink));
  return WebSocketHandshake(std::move(opened), std::move(state));
}

WebSocketHandshake::WebSocketHandshake(
    std::expected<std::unique_ptr<system::TransportConnection>, ServiceError> opened,
    std::shared_ptr<WebSocketState> state)
    : state_(std::move(state)) {
  // On failure no writer is made, so poll must look at open_error_ before anything else.
  if (!opened) {
    open_error_ = std::move(opened.error());
    return;
  }
  writer_ = std::make_shared<WebSocketWriter>(std::move(*opened));
  state_->writer = writer_;
}

WebSocketHandshake::~WebSocketHandshake() {
  // A handshake that was moved from, or that has handed its pair over, has no state left.
  // Otherwise, dropping it unfinished ends the connection.
  if (state_ && !done_) release_writer(writer_, state_);
}

std::expected<WebSocketPair, ServiceError> WebSocketHandshake::fail(ServiceError error) {
  // Set first so that the destructor does not release a second time. No pair has been handed out
  // yet, so writer_ is the only lasting link and releasing it drops the connection.
  done_ = true;
  deadline_.reset();
  release_writer(writer_, state_);
  return std::unexpected(std::move(error));
}

std::optional<std::expected<WebSocketPair, ServiceError>> WebSocketHandshake::poll(const executor::Waker& waker) {
  if (done_) return std::nullopt;
  if (open_error_) {
    done_ = true;
    state_.reset();  // the unit goes back with the state
    return std::unexpected(std::move(*open_error_));
  }
  // Made on the first poll, so the 30 seconds count from there and not from the transport's open.
  if (!deadline_) deadline_ = std::make_unique<executor::Sleep>(deadline_after(kWebSocketHandshakeTimeout));
  {
    std::optional<ServiceError> failure;
    {
      executor::BorrowFlag::Write hold(state_->borrow);
      // Success is tested first: if the connection opened and then failed before this poll, the
      // script still gets its pair and meets the error on a later read or write.
      if (state_->open) {
        done_ = true;
      } else if (state_->pending_error) {
        failure = *state_->pending_error;
      } else if (state_->close_record) {
        failure = with_code(ErrorKind::Error, std::string(kWebSocketClosedDuringHandshake), "ERR_SOCKET_CLOSED");
      } else {
        // Stored under the same borrow as the checks above, so an event cannot fall between
        // looking and registering.
        state_->reader = waker;
      }
    }
    if (done_) {
      deadline_.reset();
      return WebSocketPair{std::move(writer_), std::move(state_)};
    }
    if (failure) return fail(std::move(*failure));
  }
  if (executor::timer_driver(*deadline_, waker) == executor::Poll::Ready) {
    return fail(ws_timed_out(kWebSocketHandshakeTimedOut));
  }
  return std::nullopt;
}

// ---- write ------------------------------------------------------------------

std::expected<WebSocketWrite, ServiceError> start_websocket_write(const WebSocketPair& pair,
                                                                 system::WebSocketMessage message) {
  const uint64_t length = message.bytes.size();
  if (length > kWebSocketMessageLimit) {
    return std::unexpected(with_code(ErrorKind::RangeError,
                                 fmt::format(fmt::runtime(kWebSocketWriteTooLarge), length, kWebSocketMessageLimit),
                                 system::kOutOfRangeCode));
  }
  // Made before the writer is borrowed, so on the early return below the borrow ends before this
  // object's destructor touches the writer.
  WebSocketWrite write(pair);
  std::expected<void, ServiceError> sent;
  {
    executor::BorrowFlag::Write hold(pair.writer->borrow);
    if (!pair.writer->connection) {
      sent = std::unexpected(connection_closed_error());
    } else {
      const uint64_t buffered = pair.writer->connection->buffered_amount();
      const uint64_t total = buffered > UINT64_MAX - length ? UINT64_MAX : buffered + length;
      // Counts what the transport still holds plus this message: 8,000,000 buffered and 388,608
      // new bytes just fit, one more is refused. This refusal leaves the connection open, unlike a
      // failed send, which ends it in poll.
      if (total > kWebSocketBufferedLimit) {
        return std::unexpected(with_code(ErrorKind::Error,
                                     fmt::format(fmt::runtime(kWebSocketWritesWaiting), kWebSocketBufferedLimit),
                                     system::kQuotaExceededCode));
      }
      sent = pair.writer->connection->send(std::move(message));
    }
  }
  if (!sent) write.failed_ = std::move(sent.error());
  return write;
}

// Work dropped unfinished lets go of its link as the script object does.
WebSocketWrite::~WebSocketWrite() {
  if (pair_.writer) release_writer(pair_.writer, pair_.state);
}

std::expected<void, ServiceError> WebSocketWrite::finish(std::expected<void, ServiceError> answer) {
  done_ = true;
  deadline_.reset();
  drain_.reset();
  // With the link cleared, the destructor finds no writer and does not run release_writer.
  pair_.writer.reset();
  return answer;
}

std::expected<void, ServiceError> WebSocketWrite::fail(ServiceError error) {
  // A failed write ends the whole connection, so a pending read is woken too. The error is copied
  // into the event because it is also this write's answer.
  on_transport_event(pair_.state, system::TransportEnded{error});
  return finish(std::unexpected(std::move(error)));
}

// Success means that the transport's buffer has emptied, not that the peer has received the
// message. The buffer is shared, so a write also waits for bytes queued by others.
std::optional<std::expected<void, ServiceError>> WebSocketWrite::poll(const executor::Waker& waker) {
  if (done_) return std::nullopt;
  if (failed_) return fail(std::move(*failed_));
  if (!deadline_) deadline_ = std::make_unique<executor::Sleep>(deadline_after(kWebSocketWriteTimeout));
  while (true) {
    std::optional<ServiceError> pending;
    {
      executor::BorrowFlag::Read hold(pair_.state->borrow);
      pending = pair_.state->pending_error;
    }
    if (pending) return fail(std::move(*pending));
    uint64_t buffered = 0;
    {
      executor::BorrowFlag::Write hold(pair_.writer->borrow);
      if (!pair_.writer->connection) {
        // Reached when the connection closed cleanly with the write still waiting: there is no
        // pending error then, but the connection is gone.
        pending = connection_closed_error();
      } else {
        buffered = pair_.writer->connection->buffered_amount();
      }
    }
    if (pending) return fail(std::move(*pending));
    if (buffered == 0) return finish({});
    if (executor::timer_driver(*deadline_, waker) == executor::Poll::Ready) {
      return fail(ws_timed_out(kWebSocketWriteTimedOut));
    }
    // No transport event reports a drained buffer, so the amount is sampled with short sleeps.
    // When one has run out, the loop measures again and polls a new sleep, which leaves the waker
    // registered before returning.
    if (!drain_) drain_ = std::make_unique<executor::Sleep>(deadline_after(kWebSocketDrainPoll));
    if (executor::timer_driver(*drain_, waker) == executor::Poll::Pending) return std::nullopt;
    drain_.reset();
  }
}

// ---- read -------------------------------------------------------------------

std::expected<WebSocketRead, ServiceError> start_websocket_read(const WebSocketPair& pair) {
  {
    executor::BorrowFlag::Write hold(pair.state->borrow);
    if (pair.state->read_outstanding) {
      return std::unexpected(system::plain_error(ErrorKind::TypeError, std::string(kWebSocketReadOutstanding)));
    }
    // Set at the start, not at the first poll, so a second read is refused even before the first
    // is polled. finish or the destructor clears it.
    pair.state->read_outstanding = true;
  }
  return WebSocketRead(pair);
}

// Dropping an unfinished read frees the slot for the next one and removes its waker. No message is
// lost, because poll takes one from the queue only when it answers.
WebSocketRead::~WebSocketRead() {
  if (!pair_.state) return;
  if (!done_) {
    {
      executor::BorrowFlag::Write hold(pair_.state->borrow);
      pair_.state->read_outstanding = false;
      pair_.state->reader.reset();
    }
    release_writer(pair_.writer, pair_.state);
  }
}

std::expected<WebSocketReadAnswer, ServiceError> WebSocketRead::finish(
    std::expected<WebSocketReadAnswer, ServiceError> answer) {
  done_ = true;
  {
    executor::BorrowFlag::Write hold(pair_.state->borrow);
    pair_.state->read_outstanding = false;
  }
  pair_.writer.reset();
  return answer;
}

// Queued messages come before the error or the end, so what arrived before a failure can still be
// read.
std::optional<std::expected<WebSocketReadAnswer, ServiceError>> WebSocketRead::poll(const executor::Waker& waker) {
  if (done_) return std::nullopt;
  WebSocketState& state = *pair_.state;
  std::optional<system::WebSocketMessage> message;
  std::optional<ServiceError> error;
  bool ended = false;
  bool resume = false;
  {
    executor::BorrowFlag::Write hold(state.borrow);
    if (!state.inbound.empty()) {
      const size_t waited = state.inbound.size();
      message = std::move(state.inbound.front());
      state.inbound.pop_front();
      state.inbound_bytes -= message->bytes.size();
      // Resumes when at most 7 messages remain and the bytes are below their threshold too. From
      // 10 queued, the reads that see 10 and 9 keep the pause, and the one that sees 8 lifts it.
      if (state.paused && waited <= kWebSocketPauseMessages && state.inbound_bytes < kWebSocketPauseBytes) {
        state.paused = false;
        resume = true;
      }
    } else if (state.pending_error) {
      // Copied, not moved, so later reads and writes on this connection meet the same error.
      error = *state.pending_error;
    } else if (state.close_record) {
      ended = true;
    } else {
      state.reader = waker;
      return std::nullopt;
    }
  }
  if (resume) set_transport_paused(state, false);
  if (message) return finish(WebSocketReadAnswer(std::move(*message)));
  if (error) return finish(std::unexpected(std::move(*error)));
  (void)ended;
  return finish(WebSocketReadAnswer{});
}

// ---- close ------------------------------------------------------------------

std::expected<WebSocketClose, ServiceError> start_websocket_close(const WebSocketPair& pair, std::optional<double> code,
                                                                 std::optional<std::string> reason) {
  // All checks come before any change, so a refused close leaves the connection and its queue as
  // they were. The size is in bytes, not characters.
  if (reason && reason->size() > kWebSocketReasonLimit) {
    return std::unexpected(with_code(ErrorKind::RangeError,
                                 fmt::format(fmt::runtime(kWebSocketReasonTooLong), reason->size(), kWebSocketReasonLimit),
                                 system::kOutOfRangeCode));
  }
  const double number = code.value_or(kWebSocketNormalClose);
  // Rejects NaN, infinities and fractions: 3000.5 fails here, 1001 fails the range below, 3000 and
  // 4999 pass. This also makes the later cast to uint16_t exact.
  const bool integral = std::isfinite(number) && std::trunc(number) == number;
  if (!integral || (number != kWebSocketNormalClose && (number < 3000 || number > 4999))) {
    return std::unexpected(with_code(ErrorKind::RangeError, fmt::format(fmt::runtime(kWebSocketBadCloseCode), number),
                                 system::kOutOfRangeCode));
  }
  bool was_paused = false;
  {
    // Unread messages are thrown away and later ones ignored, so a read waiting now is answered by
    // the end of the connection.
    executor::BorrowFlag::Write hold(pair.state->borrow);
    pair.state->inbound.clear();
    pair.state->inbound_bytes = 0;
    was_paused = std::exchange(pair.state->paused, false);
    pair.state->closing = true;
  }
  std::expected<void, ServiceError> asked;
  {
    executor::BorrowFlag::Write hold(pair.writer->borrow);
    if (pair.writer->connection) {
      // With the queue emptied, no read would come to lift the pause, so it is lifted here before
      // the transport is asked to close.
      if (was_paused) pair.writer->connection->set_paused(false);
      asked = pair.writer->connection->close(static_cast<uint16_t>(number), reason.value_or(std::string()));
    }
  }
  std::optional<ServiceError> failed;
  // If the connection was already gone, `asked` keeps its default success, and poll then finds the
  // close record; closing a closed connection therefore succeeds.
  if (!asked) failed = std::move(asked.error());
  return WebSocketClose(pair, std::move(failed));
}

WebSocketClose::~WebSocketClose() {
  if (!pair_.state) return;
  if (!done_) release_writer(pair_.writer, pair_.state);
}

std::expected<void, ServiceError> WebSocketClose::finish(std::expected<void, ServiceError> answer) {
  done_ = true;
  deadline_.reset();
  pair_.writer.reset();
  return answer;
}

// Waits for close_record, whoever sets it, and answers success even if the connection ended
// abnormally. Only a failed request or the time-out gives an error.
std::optional<std::expected<void, ServiceError>> WebSocketClose::poll(const executor::Waker& waker) {
  if (done_) return std::nullopt;
  if (failed_) {
    on_transport_event(pair_.state, system::TransportEnded{*failed_});
    return finish(std::unexpected(std::move(*failed_)));
  }
  if (!deadline_) deadline_ = std::make_unique<executor::Sleep>(deadline_after(kWebSocketCloseTimeout));
  bool closed = false;
  {
    executor::BorrowFlag::Write hold(pair_.state->borrow);
    closed = pair_.state->close_record.has_value();
    // Several closes may wait at once, hence a list. The will_wake test keeps repeated polls by
    // the same task from adding its waker again.
    if (!closed && std::ranges::none_of(pair_.state->close_waiters,
                                        [&](const executor::Waker& w) { return w.will_wake(waker); })) {
      pair_.state->close_waiters.push_back(waker);
    }
  }
  if (closed) return finish({});
  if (executor::timer_driver(*deadline_, waker) == executor::Poll::Ready) {
    ServiceError error = ws_timed_out(kWebSocketCloseTimedOut);
    // The peer did not finish in time, so the connection is ended locally: this drops it, gives
    // the unit back and wakes a pending read with the time-out error.
    on_transport_event(pair_.state, system::TransportEnded{error});
    return finish(std::unexpected(std::move(error)));
  }
  return std::nullopt;
}

}  // namespace qel_core::net
