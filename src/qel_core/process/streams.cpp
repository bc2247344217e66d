/*
 * Drains a child's event channel in two ways: RunCollector gathers both streams into one result,
 * EventPump hands chunks or lines to listeners. Both poll loops take output events until the exit
 * event, give the byte count of each chunk back to the service's in_flight counter, and release
 * the link before the exit is reported. Passing a size limit sends Kill, but the loop keeps
 * reading, since the result is reported only once the exit arrives.
 */
#include "qel_core/process/streams.h"

#include <fmt/format.h>

namespace qel_core::process {

namespace {

system::ServiceError max_buffer_error(std::string message) {
  system::ServiceError error = system::plain_error(system::ErrorKind::RangeError, std::move(message));
  system::set_error_prop(error, "code", std::string(kMaxBufferCode));
  return error;
}

// Events one poll takes before it lets the executor's other tasks run: a
// child that writes fast does not hold the engine thread.
constexpr int kEventsPerPoll = 128;

std::optional<std::string> signal_text(const std::optional<int32_t>& signal) {
  if (!signal) return std::nullopt;
  return fmt::format("signal {}", *signal);
}

}  // namespace

// Resetting service and emptying on_done before it is called make a second release do nothing,
// even one started from inside on_done. The entry is removed first, so the callback already finds
// the child gone.
void ChildLink::release() {
  if (service) remove_child(*service, id);
  service.reset();
  if (auto done = std::exchange(on_done, nullptr)) done();
}

RunCollector::RunCollector(SpawnedChild child)
    : link_{std::move(child.commands), std::move(child.events), std::move(child.service), child.id, nullptr} {}

std::optional<std::expected<RunOutput, system::ServiceError>> RunCollector::poll(const executor::Waker& waker) {
  for (int taken = 0;; ++taken) {
    // The loop stops here without asking the channel, so nothing else is sure to wake the task; it
    // wakes itself to read the events still queued.
    if (taken == kEventsPerPoll) {
      waker.wake();
      return std::nullopt;
    }
    ChildEvent event;
    switch (link_.events.try_receive(waker, &event)) {
      case Received::pending:
        return std::nullopt;
      case Received::closed:
        link_.release();
        return std::unexpected(system::plain_error(system::ErrorKind::Error, std::string(kNoExitStatus)));
      case Received::value:
        break;
    }
    if (auto* output = std::get_if<ChildOutput>(&event)) {
      // Counted back before the overflow check, so that discarded chunks also leave in_flight.
      link_.service->in_flight->fetch_sub(output->text.size());
      if (overflow_) continue;
      std::string& buffer = output->stream == 0 ? out_ : err_;
      // Checked before appending, so a buffer never passes the limit: with 8388600 bytes held, a
      // chunk of 8 still fits and one of 9 overflows.
      if (buffer.size() + output->text.size() > kRunStreamLimit) {
        // Later chunks stop at the overflow_ check above, so Kill is sent once.
        overflow_ = true;
        link_.commands.send(Kill{});
        continue;
      }
      buffer += output->text;
      continue;
    }
    auto& exit = std::get<ChildExitEvent>(event);
    link_.release();
    // The overflow wins over the exit's own error and code, which may only reflect the kill.
    if (overflow_) return std::unexpected(max_buffer_error(fmt::format(fmt::runtime(kRunOutputExceeded), kRunStreamLimit)));
    if (exit.error) return std::unexpected(std::move(*exit.error));
    return RunOutput{std::move(out_), std::move(err_), signal_text(exit.signal), exit.code};
  }
}

void emit_output(const std::vector<ChildListeners::Output>& listeners, const std::string& bytes) {
  for (const auto& listener : listeners) {
    const std::string copy = bytes;
    listener(copy);
  }
}

ChildExit child_exit_of(const ChildExitEvent& exit, const std::optional<system::ServiceError>& stored) {
  ChildExit out;
  out.code = exit.code;
  out.signal = signal_text(exit.signal);
  // A stored error explains why the pump killed the child, so it goes before the exit's error;
  // code and signal still come from the exit.
  const std::optional<system::ServiceError>& error = stored ? stored : exit.error;
  if (error) {
    out.error = error->message;
    if (auto code = error->prop("code")) out.error_code = std::string(*code);
  }
  return out;
}

EventPump::EventPump(SpawnedChild child, std::shared_ptr<ChildListeners> listeners, bool lines)
    : link_{std::move(child.commands), std::move(child.events), std::move(child.service), child.id, nullptr},
      listeners_(std::move(listeners)),
      lines_(lines) {}

// Uses link_.service, so it must run before the link is released.
void EventPump::take_output(ChildOutput& output) {
  link_.service->in_flight->fetch_sub(output.text.size());
  const auto& targets = output.stream == 0 ? listeners_->stdout_listeners : listeners_->stderr_listeners;
  if (!lines_) {
    // A copy of the list: a listener that adds listeners does not disturb
    // the running delivery.
    const auto now = targets;
    emit_output(now, output.text);
    return;
  }
  // Each stream keeps its own unfinished line, so interleaved chunks do not mix.
  std::string& pending = pending_[output.stream == 0 ? 0 : 1];
  std::string_view rest = output.text;
  while (!rest.empty()) {
    const size_t lf = rest.find('\n');
    // Without a newline this takes all of rest. With "x" pending, the chunk "ab\ncd" emits "xab"
    // and leaves "cd" pending.
    pending.append(rest.substr(0, lf));
    if (pending.size() > kLineLimit) {
      stored_error_ = max_buffer_error(std::string(kLineExceeded));
      pending.clear();
      link_.commands.send(Kill{});
      return;
    }
    if (lf == std::string_view::npos) return;
    std::string line = std::move(pending);
    pending.clear();
    // A carriage return that ends one chunk waits in pending, so a CRLF split over two chunks is
    // still stripped.
    if (line.ends_with('\r')) line.pop_back();
    // Copied anew for each line: a listener added during one line gets the next.
    const auto now = output.stream == 0 ? listeners_->stdout_listeners : listeners_->stderr_listeners;
    emit_output(now, line);
    rest.remove_prefix(lf + 1);
  }
}

void EventPump::deliver_exit(ChildExitEvent& exit) {
  // Text after the last newline goes out before the exit, so listeners see all output first.
  if (lines_) {
    for (int stream = 0; stream < 2; ++stream) {
      if (pending_[stream].empty()) continue;
      const auto now = stream == 0 ? listeners_->stdout_listeners : listeners_->stderr_listeners;
      emit_output(now, std::exchange(pending_[stream], {}));
    }
  }
  link_.release();
  listeners_->exit = child_exit_of(exit, stored_error_);
  listeners_->stdin_open = false;
  // Taken out of the shared state before the calls, so a listener that adds another exit listener
  // does not change the list being walked.
  auto exits = std::move(listeners_->exit_listeners);
  listeners_->exit_listeners.clear();
  listeners_->stdout_listeners.clear();
  listeners_->stderr_listeners.clear();
  for (const auto& listener : exits) {
    const ChildExit copy = *listeners_->exit;
    listener(copy);
  }
}

executor::Poll EventPump::poll(const executor::Waker& waker) {
  for (int taken = 0;; ++taken) {
    if (taken == kEventsPerPoll) {
      waker.wake();
      return executor::Poll::Pending;
    }
    ChildEvent event;
    switch (link_.events.try_receive(waker, &event)) {
      case Received::pending:
        return executor::Poll::Pending;
      case Received::closed:
        link_.release();
        return executor::Poll::Ready;
      case Received::value:
        break;
    }
    if (auto* output = std::get_if<ChildOutput>(&event)) {
      take_output(*output);
      continue;
    }
    deliver_exit(std::get<ChildExitEvent>(event));
    return executor::Poll::Ready;
  }
}

}  // namespace qel_core::process
