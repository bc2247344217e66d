/*
 * Turns questions to the core into futures that are polled on the engine thread. The first poll
 * builds a task record, shares a fresh reply slot with it and queues it; the same poll then goes
 * on to await the slot, so the waker is in place before the future reports that it is pending. A
 * font registration chains two such requests, download and then registration, while a host call
 * races its slot against a timer. A future that has completed must not be polled again: doing so
 * stops the program.
 */
#include "qel_core/executor/requests.h"

#include <cmath>

#include <fmt/format.h>

#include "qel_core/access/host_names.h"
#include "qel_core/reactive/reactive.h"
#include "qel_util/panic.h"

namespace qel_core::executor {

namespace task = executor;
namespace ambient = executor;

std::optional<std::expected<uint8_t, std::string>> ByteQuery::poll(const task::Waker& waker) {
  if (state_ == State::Done) qel_util::invariant_stop(kRequestPolledAfterDoneMessage);
  if (state_ == State::Start) {
    slot_ = task::make_reply<uint8_t>();
    task::TaskRecord record;
    record.kind = kind_;
    record.payload = task::ByteQuestion{request_, slot_};
    state_ = State::Waiting;
    reactive::Done queued = ambient::spawn_local(std::move(record));
    // Without a queued record nothing would answer the slot, so the query finishes here with the
    // failure's text instead of waiting.
    if (!queued) {
      slot_.reset();
      state_ = State::Done;
      return std::unexpected(reactive::panic_message(queued.error()));
    }
  }
  std::optional<uint8_t> answer = task::await_reply(slot_, waker);
  if (!answer) return std::nullopt;
  state_ = State::Done;
  return *answer;
}

}  // namespace qel_core::executor

namespace qel_core::executor {
ByteQuery query_core() { return ByteQuery(executor::TaskRecord::Kind::Sound, kQueryRequest); }
}  // namespace qel_core::executor

namespace qel_core::executor {
using Kind = executor::TaskRecord::Kind;
// The record's kind alone tells these three questions apart, so their request byte is 0, whereas
// query_core names its question by number.
ByteQuery takes_input() { return ByteQuery(Kind::WebViewTakesInput, 0); }
ByteQuery evaluates_scripts() { return ByteQuery(Kind::WebViewEvaluatesScripts, 0); }
ByteQuery exists() { return ByteQuery(Kind::WebViewExists, 0); }
}  // namespace qel_core::executor

namespace qel_core::executor {

namespace task = executor;
namespace ambient = executor;

namespace {

constexpr uint32_t kWoffSignature = 0x774F4646;   // "wOFF"
constexpr uint32_t kWoff2Signature = 0x774F4632;  // "wOF2"
// Both headers hold the decoded size (totalSfntSize) at byte 16.
constexpr size_t kDecodedSizeOffset = 16;

// Reads four bytes, most significant first: 00 01 00 00 gives 65536. There is no bounds check, so
// the caller must make sure that at + 4 does not pass the end.
uint32_t read_be32(std::span<const uint8_t> b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | uint32_t{b[at + 3]};
}

// Folds only ASCII letters of the first argument, independent of the locale; the second must
// already be in lower case or it cannot match.
bool equals_ignoring_case(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// The installed set-up and its generation; each thread runs each installed
// set-up once. Installed before the engine thread starts, read on it.
std::function<void()>& woff_setup() {
  static std::function<void()> setup;
  return setup;
}
uint64_t& woff_setup_generation() {
  // Starts at 1 while each thread's mark starts at 0, so a thread's first ensure_woff_decoder call
  // never takes the set-up for done.
  static uint64_t generation = 1;
  return generation;
}

void ensure_woff_decoder() {
  thread_local uint64_t done = 0;
  if (done == woff_setup_generation()) return;
  // The mark is set before the set-up runs, so one that throws is not tried again on this thread
  // until another is installed. With none installed the thread is marked too, and the next
  // installation raises the generation and makes it run.
  done = woff_setup_generation();
  if (woff_setup()) woff_setup()();
}

}  // namespace

bool is_woff_url(std::string_view url) {
  // The query is cut off before the last dot is sought: "fonts/a.WOFF2?v=1.2" becomes
  // "fonts/a.WOFF2" with the extension "WOFF2", where the uncut text would give "2". Without "?"
  // or "#" the search answers npos and substr keeps the whole URL.
  std::string_view path = url.substr(0, url.find_first_of("?#"));
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view ext = path.substr(dot + 1);
  return equals_ignoring_case(ext, "woff") || equals_ignoring_case(ext, "woff2");
}

void set_woff_decoder_setup(std::function<void()> setup) {
  woff_setup() = std::move(setup);
  ++woff_setup_generation();
}

// The order of the checks keeps both header reads in bounds: 4 bytes for the signature, 20 for the
// decoded size. Data that is too short for a signature, or has another one, passes here and is
// left to the registration to judge. The cap itself is allowed: 33554432 bytes pass, 33554433 do
// not.
std::optional<std::string> check_font_bytes(std::span<const uint8_t> bytes) {
  if (bytes.size() > kMaxFontBytes) return fmt::format(fmt::runtime(kTooLargeText), kMaxFontBytes);
  if (bytes.size() < 4) return std::nullopt;
  uint32_t signature = read_be32(bytes, 0);
  if (signature != kWoffSignature && signature != kWoff2Signature) return std::nullopt;
  if (bytes.size() < kDecodedSizeOffset + 4) return std::string(kTruncatedHeaderText);
  uint32_t decoded = read_be32(bytes, kDecodedSizeOffset);
  if (decoded > kMaxFontBytes) return fmt::format(fmt::runtime(kDecodedTooLargeText), decoded, kMaxFontBytes);
  return std::nullopt;
}

// Ends the registration from any state and releases both slots. The message is used as given, so a
// caller that wants kPrefix or the URL in it must add them.
std::expected<void, ServiceError> RemoteFontRegistration::fail(std::string message) {
  state_ = State::Done;
  fetch_slot_.reset();
  register_slot_.reset();
  return std::unexpected(ServiceError{std::move(message)});
}

std::optional<std::expected<void, ServiceError>> RemoteFontRegistration::poll(const task::Waker& waker) {
  switch (state_) {
    case State::Done:
      qel_util::invariant_stop(kRequestPolledAfterDoneMessage);
    case State::Start: {
      // Bytes given by register_font_bytes skip the download but not the size check; their errors
      // carry no URL, as there is none.
      if (bytes_) {
        if (std::optional<std::string> refused = check_font_bytes(*bytes_)) return fail(std::string(kPrefix) + *refused);
        return start_registration(std::move(*bytes_), waker);
      }
      if (is_woff_url(url_)) ensure_woff_decoder();
      task::HttpRequest request;
      request.method = "GET";
      request.url = url_;
      request.max_body_bytes = kMaxFontBytes;
      fetch_slot_ = task::make_reply<task::HttpReply>();
      task::TaskRecord record;
      record.kind = task::TaskRecord::Kind::Fetch;
      record.payload = task::FetchTask{std::move(request), fetch_slot_};
      state_ = State::Downloading;
      reactive::Done queued = ambient::spawn_local(std::move(record));
      if (!queued) return fail(reactive::panic_message(queued.error()));
      // Falling through awaits the download slot in this same poll; returning as pending here
      // would leave no waker behind to bring the poller back.
      [[fallthrough]];
    }
    case State::Downloading: {
      std::optional<task::HttpReply> reply = task::await_reply(fetch_slot_, waker);
      if (!reply) return std::nullopt;
      // A refusal does not go through fail, which can carry only a message: the access error also
      // takes the permission and the URL.
      if (auto* refusal = std::get_if<task::NetworkRefusal>(&*reply)) {
        state_ = State::Done;
        return std::unexpected(
            system::access_denied_error(std::string(kPrefix) + refusal->text, std::string(kNetworkPermission), url_));
      }
      if (auto* failure = std::get_if<task::TransportFailure>(&*reply)) {
        return fail(fmt::format("{}{}: {}", kPrefix, url_, failure->text));
      }
      task::HttpResponse& response = std::get<task::HttpResponse>(*reply);
      if (response.status < 200 || response.status > 299) {
        return fail(fmt::format("{}{}: status {}", kPrefix, url_, response.status));
      }
      // The body is checked again after the download because the request's own limit covers only
      // the bytes received, not the decoded size a WOFF header declares.
      if (std::optional<std::string> refused = check_font_bytes(response.body)) {
        return fail(fmt::format("{}{}: {}", kPrefix, url_, *refused));
      }
      return start_registration(std::move(response.body), waker);
    }
    case State::Registering: {
      std::optional<task::StatusReply> reply = task::await_reply(register_slot_, waker);
      if (!reply) return std::nullopt;
      state_ = State::Done;
      if (!*reply) return std::unexpected(ServiceError{std::string(kPrefix) + reply->error()});
      return std::expected<void, ServiceError>{};
    }
  }
  return std::nullopt;
}

// Shared by the download path and the given-bytes path; the caller must have passed the bytes
// through check_font_bytes first.
std::optional<std::expected<void, ServiceError>> RemoteFontRegistration::start_registration(
    std::vector<uint8_t> bytes, const task::Waker& waker) {
  register_slot_ = task::make_reply<task::StatusReply>();
  task::TaskRecord record;
  record.kind = task::TaskRecord::Kind::RegisterFontBytes;
  record.payload = task::RegisterFontTask{std::move(bytes), register_slot_};
  state_ = State::Registering;
  reactive::Done queued = ambient::spawn_local(std::move(record));
  if (!queued) return fail(reactive::panic_message(queued.error()));
  // The state is now Registering, so this nested poll goes straight to that case, takes an answer
  // that is already there or awaits the new slot with the waker. It does not recurse further.
  return poll(waker);
}

RemoteFontRegistration register_remote_font(std::string url) { return RemoteFontRegistration(std::move(url)); }

RemoteFontRegistration register_font_bytes(std::vector<uint8_t> bytes) {
  RemoteFontRegistration registration({});
  registration.bytes_ = std::move(bytes);
  return registration;
}

}  // namespace qel_core::executor

namespace qel_core::executor {

namespace {

TaskRecord host_record(TaskRecord::Kind kind, std::string name, qel_util::JsonValue arguments,
                       ReplyRef<HostCallReply> reply) {
  TaskRecord record;
  record.kind = kind;
  record.payload = HostCallTask{std::move(name), std::move(arguments), std::move(reply)};
  return record;
}

}  // namespace

// Splits the time-out into whole seconds and nanoseconds: 1500.5 ms is 1.5005 s, so 1 s and
// 500500000 ns. A missing value means 30000 ms.
std::expected<records::Duration, std::string> host_call_timeout(std::optional<double> timeout_ms) {
  const double ms = timeout_ms.value_or(kDefaultHostTimeoutMs);
  if (!std::isfinite(ms) || ms < 0) {
    // The number as it reads back ("-1", "-0.5"), NaN and the infinities
    // by name.
    const std::string shown = std::isnan(ms) ? std::string("NaN") : fmt::format("{}", ms);
    return std::unexpected(fmt::format(fmt::runtime(kInvalidHostTimeout), shown));
  }
  const double secs = ms / 1000;
  // This is 2^64, the first value that no longer fits the seconds field; casting it to uint64_t
  // would be undefined.
  if (secs >= 18446744073709551616.0) return records::Duration{};
  double whole = std::floor(secs);
  // To the nearest nanosecond, halves to even (the default rounding mode).
  double nanos = std::nearbyint((secs - whole) * 1e9);
  // Rounding can reach a full second: 999.9999999 ms gives 999999999.9 ns, which rounds to
  // 1000000000 and is carried over as 1 s and 0 ns, keeping nanos below one second.
  if (nanos >= 1e9) {
    nanos -= 1e9;
    whole += 1;
    if (whole >= 18446744073709551616.0) return records::Duration{};
  }
  return records::Duration{static_cast<uint64_t>(whole), static_cast<uint32_t>(nanos)};
}

uint64_t whole_millis(records::Duration duration) { return duration.secs * 1000 + duration.nanos / 1'000'000; }

void HostCall::let_go() {
  sleep_.reset();
  slot_.reset();
}

// Only a waiting call has something to withdraw. A moved-from call is set to Done by the move
// constructor, so destroying it does not prune the call that now lives elsewhere.
HostCall::~HostCall() {
  if (state_ != State::Waiting) return;
  let_go();
  // Nothing to forget without the engine thread's runtime.
  if (reactive::try_current_runtime() == nullptr) return;
  // The slot is released before this record is queued, and the record names no particular call.
  TaskRecord prune;
  prune.kind = TaskRecord::Kind::PruneHostCalls;
  (void)spawn_local(std::move(prune));
}

std::optional<std::expected<HostCallOutcome, std::string>> HostCall::poll(const Waker& waker) {
  if (state_ == State::Done) qel_util::invariant_stop(kRequestPolledAfterDoneMessage);
  if (state_ == State::Start) {
    std::expected<records::Duration, std::string> timeout = host_call_timeout(timeout_ms_);
    if (!timeout) {
      state_ = State::Done;
      return std::unexpected(std::move(timeout.error()));
    }
    timeout_ = *timeout;
    std::optional<records::Instant> deadline;
    // A zero duration sets no deadline, so the call waits for its answer alone. The deadline is
    // taken before queuing, so time spent there counts towards it.
    if (timeout_ != records::Duration{}) deadline = records::checked_add(records::monotonic_now(), timeout_);
    slot_ = make_reply<HostCallReply>();
    state_ = State::Waiting;
    // The name stays with the call for its time-out error.
    reactive::Done queued =
        spawn_local(host_record(TaskRecord::Kind::HostCall, name_, std::move(arguments_), slot_));
    // A failure to queue is reported as a host error, which host_error_to_service_error can
    // convert; the unexpected branch is kept for an invalid time-out.
    if (!queued) {
      slot_.reset();
      state_ = State::Done;
      return HostCallOutcome(HostError{HostError::Kind::Failed, reactive::panic_message(queued.error()), {}});
    }
    if (deadline) sleep_.emplace(*deadline);
  }
  if (std::optional<HostCallReply> answer = await_reply(slot_, waker)) {
    state_ = State::Done;
    let_go();
    return HostCallOutcome(std::move(*answer));
  }
  // The answer slot was polled just above with the same waker, so either the answer or the timer
  // can bring the poller back. Without a sleep the timer is not consulted.
  if (!sleep_ || timer_driver(*sleep_, waker) == Poll::Pending) return std::nullopt;
  state_ = State::Done;
  let_go();
  TaskRecord prune;
  prune.kind = TaskRecord::Kind::PruneHostCalls;
  (void)spawn_local(std::move(prune));
  return HostCallOutcome(HostError{HostError::Kind::TimedOut, name_, timeout_});
}

// What error.text holds depends on the kind: for Failed it is the message itself, for a time-out
// or too many pending calls the function's name. NoHost ignores it and uses a fixed text.
ServiceError host_error_to_service_error(HostError error) {
  using Kind = HostError::Kind;
  ServiceError out;
  switch (error.kind) {
    case Kind::Failed:
      out.message = std::move(error.text);
      qel_core::system::set_error_prop(out, "code", std::string("ERR_QEL_HOST_ERROR"));
      break;
    case Kind::NotGranted:
      out = system::access_denied_error(fmt::format(fmt::runtime(access::kHostNameNotGranted), error.text), "host", error.text);
      break;
    case Kind::InvalidName:
      out.message = access::host_name_refusal(access::HostNameCheck::InvalidName, error.text);
      // An invalid name is told apart by its error class; unlike the coded cases, it sets no
      // "code" property here.
      out.error_class = ServiceErrorClass::TypeError;
      break;
    case Kind::NoHost:
      out.message = std::string(kNoHostText);
      qel_core::system::set_error_prop(out, "code", std::string("ERR_FEATURE_UNAVAILABLE_ON_PLATFORM"));
      break;
    case Kind::TimedOut:
      // The fraction is dropped, so a limit of 250.9 ms is shown as 250 ms.
      out.message = fmt::format("qel/host: {} timed out after {} ms", error.text, whole_millis(error.timeout));
      qel_core::system::set_error_prop(out, "code", std::string("ETIMEDOUT"));
      break;
    case Kind::TooManyPending:
      out.message = fmt::format(fmt::runtime(kTooManyHostCallsText), error.text, kMaxWaitingHostCalls);
      qel_core::system::set_error_prop(out, "code", std::string("ERR_QEL_QUOTA_EXCEEDED"));
      break;
  }
  return out;
}

HostCall call_host(std::string name, qel_util::JsonValue arguments, std::optional<double> timeout_ms) {
  return HostCall(std::move(name), std::move(arguments), timeout_ms);
}

reactive::Done post_to_host(std::string name, qel_util::JsonValue arguments) {
  // The reply reference is left empty, so the result tells only whether the post was queued, not
  // what the application did with it.
  return spawn_local(host_record(TaskRecord::Kind::HostPost, std::move(name), std::move(arguments), {}));
}

}  // namespace qel_core::executor

namespace qel_core::executor {


}  // namespace qel_core::executor
