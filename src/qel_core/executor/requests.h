// Engine-thread futures that ask the core one question through a queued
// request and wait for the answer in a reply slot: the sound service's
// query, the three web-view questions, and the remote font registration.
//
// Each future queues its request on its first poll, through the current
// runtime's executor, and then awaits its slot; the core's request runner
// answers it while it carries the queue out. Dropping a waiting future
// releases its slot reference, and a late answer is freed with the slot.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_core/executor/task.h"
#include "qel_core/executor/timer.h"
#include "qel_core/system/service_error.h"

namespace qel_core::executor {

// A failure as the script sees it (the one record of every service).
using system::ServiceError;
using ServiceErrorClass = system::ErrorKind;
using system::set_error_prop;

inline constexpr std::string_view kRequestPolledAfterDoneMessage = "a request future was polled after it completed";

// Awaits a one-byte answer to a queued question.
class ByteQuery {
 public:
  ByteQuery(executor::TaskRecord::Kind kind, uint8_t request) : kind_(kind), request_(request) {}
  // The answer once it is there; a failure to queue (no executor) answers
  // the failure's message.
  std::optional<std::expected<uint8_t, std::string>> poll(const executor::Waker& waker);

 private:
  enum class State : uint8_t { Start, Waiting, Done };
  State state_ = State::Start;
  executor::TaskRecord::Kind kind_;
  uint8_t request_;
  executor::ReplyRef<uint8_t> slot_;
};

}  // namespace qel_core::executor

namespace qel_core::executor {
// Sound request number 12, answered with one byte.
inline constexpr uint8_t kQueryRequest = 12;
ByteQuery query_core();
}  // namespace qel_core::executor

namespace qel_core::executor {
ByteQuery takes_input();
ByteQuery evaluates_scripts();
ByteQuery exists();
}  // namespace qel_core::executor

namespace qel_core::executor {

inline constexpr std::string_view kPrefix = "registerFont: ";
using system::kAccessDeniedCode;
inline constexpr std::string_view kNetworkPermission = "network";
// The most bytes a downloaded font may have, and the most a WOFF or WOFF2
// font may declare once decoded: the decoder allocates what the header
// declares, so the header is checked before any decoding.
inline constexpr uint64_t kMaxFontBytes = 32ull << 20;
inline constexpr std::string_view kTooLargeText = "the font is larger than {} bytes";
inline constexpr std::string_view kDecodedTooLargeText = "the font declares {} bytes once decoded, more than {}";
inline constexpr std::string_view kTruncatedHeaderText = "the font's WOFF header is cut short";

// Whether the URL's path (up to the first "?" or "#") ends in ".woff" or
// ".woff2", in any letter case.
bool is_woff_url(std::string_view url);

// Installs what sets up a thread's WOFF decoder; it runs once per thread,
// before the first WOFF or WOFF2 URL is downloaded there. Install it before
// the engine thread starts.
void set_woff_decoder_setup(std::function<void()> setup);

// Checks downloaded font bytes against the size caps; the failure text
// (without the prefix and URL) when they pass one.
std::optional<std::string> check_font_bytes(std::span<const uint8_t> bytes);

// The `registerFont` service given a URL: downloads it (kind 7) and
// registers the bytes (kind 10).
class RemoteFontRegistration {
 public:
  explicit RemoteFontRegistration(std::string url) : url_(std::move(url)) {}
  std::optional<std::expected<void, ServiceError>> poll(const executor::Waker& waker);

 private:
  enum class State : uint8_t { Start, Downloading, Registering, Done };
  friend RemoteFontRegistration register_font_bytes(std::vector<uint8_t> bytes);
  std::expected<void, ServiceError> fail(std::string message);
  std::optional<std::expected<void, ServiceError>> start_registration(std::vector<uint8_t> bytes,
                                                                      const executor::Waker& waker);
  State state_ = State::Start;
  std::optional<std::vector<uint8_t>> bytes_;
  std::string url_;
  executor::ReplyRef<executor::HttpReply> fetch_slot_;
  executor::ReplyRef<executor::StatusReply> register_slot_;
};

RemoteFontRegistration register_remote_font(std::string url);
// The same given the font's bytes: checked against the size caps, then
// registered (kind 10).
RemoteFontRegistration register_font_bytes(std::vector<uint8_t> bytes);

}  // namespace qel_core::executor

namespace qel_core::executor {

using HostCallOutcome = std::variant<qel_util::JsonValue, HostError>;

inline constexpr std::string_view kNoHostText = "qel/host: this platform has no host";
inline constexpr std::string_view kTooManyHostCallsText =
    "host.call(\"{}\"): {} calls already wait for the embedding app's answers";

inline constexpr const char* kInvalidHostTimeout = "qel/host: invalid timeout {}";
inline constexpr double kDefaultHostTimeoutMs = 30'000;

// A host call's time-out in milliseconds as a duration, to the nearest
// nanosecond; none (a RangeError text) for one that is not finite or below
// zero. Seconds past 2^64 give a zero duration; a zero one has no limit.
std::expected<records::Duration, std::string> host_call_timeout(std::optional<double> timeout_ms);
// Whole milliseconds of a duration, the remainder dropped.
uint64_t whole_millis(records::Duration duration);

// A call to a function of the embedding application. On its first poll it
// checks the time-out, queues the call (kind 13) with a reply slot and,
// with a deadline, sleeps until it: an answer that is there wins, even at
// the deadline; past the deadline it lets go of the slot, asks the core to
// forget it (kind 15) and fails as timed out. Dropping it while it waits
// lets go the same way.
class HostCall {
 public:
  HostCall(std::string name, qel_util::JsonValue arguments, std::optional<double> timeout_ms = std::nullopt)
      : name_(std::move(name)), arguments_(std::move(arguments)), timeout_ms_(timeout_ms) {}
  HostCall(HostCall&& other) noexcept
      : state_(std::exchange(other.state_, State::Done)),
        name_(std::move(other.name_)),
        arguments_(std::move(other.arguments_)),
        timeout_ms_(other.timeout_ms_),
        timeout_(other.timeout_),
        slot_(std::move(other.slot_)) {
    // A sleep stays where it registered: a moved call sleeps anew.
    if (other.sleep_) sleep_.emplace(other.sleep_->target());
    other.sleep_.reset();
  }
  HostCall& operator=(HostCall&&) = delete;
  ~HostCall();
  // The application's value or the error; an invalid time-out fails at once
  // (a RangeError text in `invalid`) and queues nothing.
  std::optional<std::expected<HostCallOutcome, std::string>> poll(const executor::Waker& waker);

 private:
  enum class State : uint8_t { Start, Waiting, Done };
  void let_go();
  State state_ = State::Start;
  std::string name_;
  qel_util::JsonValue arguments_;
  std::optional<double> timeout_ms_;
  records::Duration timeout_;
  executor::ReplyRef<HostCallReply> slot_;
  std::optional<Sleep> sleep_;
};

HostCall call_host(std::string name, qel_util::JsonValue arguments, std::optional<double> timeout_ms = std::nullopt);

inline constexpr std::size_t kMaxWaitingHostCalls = 1024;
// The error the script sees for a host call without a value: the
// application's text unchanged (`ERR_QEL_HOST_ERROR`), the refusal of a
// name (`ERR_ACCESS_DENIED`) or a TypeError for an invalid one, no host
// (`ERR_FEATURE_UNAVAILABLE_ON_PLATFORM`), the time-out in whole
// milliseconds (`ETIMEDOUT`), too many waiting (`ERR_QEL_QUOTA_EXCEEDED`).
ServiceError host_error_to_service_error(HostError error);
// A post to a function of the embedding application (kind 14): nothing is
// answered, and a refused name drops it.
reactive::Done post_to_host(std::string name, qel_util::JsonValue arguments);

}  // namespace qel_core::executor
