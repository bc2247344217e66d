// One child process's threads: its supervisor (`qel-process`) and the three
// pipe threads it starts. The engine talks to the supervisor only through
// two channels: `ChildCommand`s in, `ChildEvent`s out, the last event being
// one `Exit`. The threads share with the rest of the runtime only atomic
// counters and flags.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "os/process/process.h"
#include "qel_core/process/channel.h"
#include "qel_core/system/service_error.h"

namespace qel_core::process {

inline constexpr uint64_t kOutputInFlightLimit = 8u << 20;  // per runtime
inline constexpr size_t kReadBuffer = 4096;
inline constexpr std::string_view kTimedOut = "process timed out";
inline constexpr std::string_view kOutputUnreadable = "process output could not be read";
inline constexpr std::string_view kCannotEnd = "the process could not be ended (it may run as another user)";
inline constexpr std::string_view kPipeThreadBlocked = "a process pipe thread is still blocked; it is left to end by itself";
inline constexpr std::string_view kPipeThreadFailed = "failed to spawn thread";
inline constexpr std::string_view kLogTarget = "qel_core::process";

struct StdinData {
  std::string bytes;
};
struct CloseStdin {};
struct Kill {};
using ChildCommand = std::variant<StdinData, CloseStdin, Kill>;

struct ChildOutput {
  uint8_t stream = 0;  // 0 stdout, 1 stderr
  std::string text;    // UTF-8
};
struct ChildExitEvent {
  std::optional<system::ServiceError> error;
  std::optional<int32_t> code;
  std::optional<int32_t> signal;  // never set here
};
using ChildEvent = std::variant<ChildOutput, ChildExitEvent>;

// What the readers and the supervisor share: the event sender, the
// runtime's output-bytes-in-flight counter and closed flag, and this
// child's output-failure flag.
struct ProcessOutputSink {
  Sender<ChildEvent> events;
  std::shared_ptr<std::atomic<uint64_t>> in_flight;
  std::shared_ptr<std::atomic<bool>> closed;
  std::shared_ptr<std::atomic<bool>> output_failed = std::make_shared<std::atomic<bool>>(false);
};

// Splits bytes read from a pipe into UTF-8 chunks as they complete: valid
// text as one chunk, each invalid sequence as one U+FFFD chunk, and the
// start of an unfinished sequence kept for the next read.
class Utf8Chunker {
 public:
  // Feeds bytes; calls `emit` for each chunk, stopping when it answers false.
  template <class Emit>
  bool feed(std::string_view bytes, Emit&& emit) {
    pending_.append(bytes);
    return drain(false, emit);
  }
  // At the end: an unfinished sequence becomes one U+FFFD.
  template <class Emit>
  bool finish(Emit&& emit) {
    return drain(true, emit);
  }

 private:
  template <class Emit>
  bool drain(bool at_end, Emit& emit) {
    while (!pending_.empty()) {
      Split s = split(at_end);
      if (s.valid > 0 && !emit(pending_.substr(0, s.valid))) return false;
      if (s.invalid == 0) {
        pending_.erase(0, s.valid);  // what remains is an unfinished start
        return true;
      }
      if (!emit(std::string_view("\xEF\xBF\xBD"))) return false;
      pending_.erase(0, s.valid + s.invalid);
    }
    return true;
  }
  struct Split {
    size_t valid = 0;    // bytes of valid text at the front
    size_t invalid = 0;  // length of the invalid sequence after them; 0: none
  };
  Split split(bool at_end) const;
  std::string pending_;
};

// Sends one chunk within the in-flight limit, waiting in 5 ms steps while
// the limit would be passed; false when it was not sent (closed).
bool send_output(ProcessOutputSink& sink, uint8_t stream, std::string text);

struct SupervisorInputs {
  os::process::Child child;
  Receiver<ChildCommand> commands;
  std::optional<std::chrono::nanoseconds> timeout;
  ProcessOutputSink sink;
  std::shared_ptr<std::atomic<uint64_t>> stdin_queued;
};

// The body of the `qel-process` thread: runs the child to its end and
// reports exactly one Exit (dropped when the engine side has gone).
void supervise_child(SupervisorInputs inputs);

}  // namespace qel_core::process
