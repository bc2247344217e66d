// The engine side of a child's events: the run collector behind
// `process.run` (both streams gathered in memory, at most 8 MiB each) and
// the event pump of a spawned child (each chunk, or each line, handed to
// the script's listeners, then the exit). Both release the child's place in
// the `ProcessService` when the exit arrives or when the event channel
// closes without one, so a supervisor that ended without reporting does not
// hold a "process.children" unit until teardown.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/executor/task.h"
#include "qel_core/process/spawn.h"

namespace qel_core::process {

inline constexpr size_t kRunStreamLimit = 8u << 20;
inline constexpr size_t kLineLimit = 8u << 20;
inline constexpr std::string_view kMaxBufferCode = "ERR_CHILD_PROCESS_STDIO_MAXBUFFER";
inline constexpr std::string_view kRunOutputExceeded = "process output exceeded {} bytes on one stream";
inline constexpr std::string_view kLineExceeded = "a line of output exceeded 8 MiB without a newline";
inline constexpr std::string_view kNoExitStatus = "the process ended without an exit status";

struct RunOutput {
  std::string stdout_bytes;
  std::string stderr_bytes;
  std::optional<std::string> signal;
  std::optional<int32_t> code;
};

// The end of a child as the script's "exit" listeners get it.
struct ChildExit {
  std::optional<int32_t> code;
  std::optional<std::string> signal;
  std::optional<std::string> error;
  std::optional<std::string> error_code;
  friend bool operator==(const ChildExit&, const ChildExit&) = default;
};

// What a consumer holds of its child; dropping it drops the command sender,
// the receiver and `on_done` (the kill action's registration) unrun and
// leaves the child to its supervisor and the teardown.
struct ChildLink {
  Sender<ChildCommand> commands;
  Receiver<ChildEvent> events;
  std::shared_ptr<ProcessService> service;
  uint64_t id = 0;
  std::function<void()> on_done;  // run once when the child's entry goes

  void release();
};

class RunCollector {
 public:
  explicit RunCollector(SpawnedChild child);
  std::optional<std::expected<RunOutput, system::ServiceError>> poll(const executor::Waker& waker);
  void set_on_done(std::function<void()> done) { link_.on_done = std::move(done); }

 private:
  ChildLink link_;
  std::string out_, err_;
  bool overflow_ = false;
};

// The listeners of one spawned child and its stored exit, on the engine
// thread.
struct ChildListeners {
  using Output = std::function<void(const std::string&)>;
  using Exit = std::function<void(const ChildExit&)>;
  std::vector<Output> stdout_listeners, stderr_listeners;
  std::vector<Exit> exit_listeners;
  std::optional<ChildExit> exit;
  bool stdin_open = false;
};

// Calls every listener in order, each with its own copy.
void emit_output(const std::vector<ChildListeners::Output>& listeners, const std::string& bytes);

class EventPump {
 public:
  EventPump(SpawnedChild child, std::shared_ptr<ChildListeners> listeners, bool lines);
  // Ready once the exit has been delivered or the channel closed.
  executor::Poll poll(const executor::Waker& waker);
  void set_on_done(std::function<void()> done) { link_.on_done = std::move(done); }

 private:
  void take_output(ChildOutput& output);
  void deliver_exit(ChildExitEvent& exit);
  ChildLink link_;
  std::shared_ptr<ChildListeners> listeners_;
  bool lines_;
  std::string pending_[2];
  std::optional<system::ServiceError> stored_error_;
};

ChildExit child_exit_of(const ChildExitEvent& exit, const std::optional<system::ServiceError>& stored);

}  // namespace qel_core::process
