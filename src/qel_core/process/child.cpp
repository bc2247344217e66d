#include "qel_core/process/child.h"

#include <pthread.h>
#include <signal.h>

#include <thread>
#include <vector>

#include "qel_util/log.h"

namespace qel_core::process {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kCommandPoll{10};
constexpr milliseconds kStdinPoll{5};
constexpr milliseconds kLimitRetry{5};
constexpr milliseconds kPipeWait{50};
constexpr milliseconds kSecondTermination{250};
constexpr milliseconds kGiveUp{2000};
constexpr milliseconds kGrace{100};
constexpr milliseconds kCancelling{100};

// What the supervisor passes on to the stdin writer.
using StdinMessage = std::variant<StdinData, CloseStdin>;

// One pipe thread and what the supervisor needs to wind it down: whether it
// has finished (tested without waiting) and its canceller. Shared with the
// thread, so an abandoned thread keeps them alive.
struct PipeThread {
  struct Shared {
    std::atomic<bool> finished{false};
    os::process::Canceller canceller;
  };
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  std::thread thread;
};

void read_output(os::UniqueFd pipe, ProcessOutputSink sink, std::shared_ptr<std::atomic<bool>> stop,
                 uint8_t stream, os::process::Canceller& canceller) {
  Utf8Chunker chunker;
  auto emit = [&](std::string_view text) { return send_output(sink, stream, std::string(text)); };
  uint8_t buffer[kReadBuffer];
  bool sending = true;
  while (sending && !stop->load()) {
    size_t n = 0;
    const auto got = os::process::read_pipe(pipe.get(), buffer, &n, canceller, kPipeWait);
    if (got == os::process::IoOutcome::data) {
      sending = chunker.feed(std::string_view(reinterpret_cast<const char*>(buffer), n), emit);
      continue;
    }
    if (got == os::process::IoOutcome::would_block || got == os::process::IoOutcome::interrupted) continue;
    // A failed read (not the end of the stream, not a cancel) must not pass
    // for the end of the output: the run then ends with an error instead of
    // resolving with cut output.
    if (got == os::process::IoOutcome::error) sink.output_failed->store(true);
    break;
  }
  if (sending) chunker.finish(emit);
}

void write_stdin(os::UniqueFd pipe, Receiver<StdinMessage> input,
                 std::shared_ptr<std::atomic<uint64_t>> queued, std::shared_ptr<std::atomic<bool>> stop,
                 os::process::Canceller& canceller) {
  // A write to a child that closed its input fails with EPIPE on this
  // thread instead of raising SIGPIPE, whether or not the program ignores
  // the signal.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  bool open = true;
  while (open && !stop->load()) {
    StdinMessage message;
    const Received got = input.receive_for(kStdinPoll, &message);
    if (got == Received::pending) continue;
    if (got == Received::closed || std::holds_alternative<CloseStdin>(message)) break;
    std::string& bytes = std::get<StdinData>(message).bytes;
    queued->fetch_sub(bytes.size());
    std::string_view rest = bytes;
    while (!rest.empty() && !stop->load()) {
      size_t n = 0;
      const auto put = os::process::write_pipe(
          pipe.get(), {reinterpret_cast<const uint8_t*>(rest.data()), rest.size()}, &n, canceller, kStdinPoll);
      if (put == os::process::IoOutcome::data && n > 0) {
        rest.remove_prefix(n);
      } else if (put == os::process::IoOutcome::would_block || put == os::process::IoOutcome::interrupted) {
        continue;
      } else {
        open = false;  // 0 bytes written, cancelled, or the child closed its input
        break;
      }
    }
  }
  input.close();
  pipe.reset();  // the child reads the end of its input
}

template <class Body>
PipeThread start_pipe_thread(Body body) {
  PipeThread out;
  out.thread = std::thread([shared = out.shared, body = std::move(body)]() mutable {
    body(shared->canceller);
    shared->finished.store(true);
  });
  return out;
}

bool all_finished(const std::vector<PipeThread>& threads) {
  for (const PipeThread& t : threads) {
    if (!t.shared->finished.load()) return false;
  }
  return true;
}

}  // namespace

Utf8Chunker::Split Utf8Chunker::split(bool at_end) const {
  const std::string_view p = pending_;
  size_t i = 0;
  while (i < p.size()) {
    const auto c = static_cast<uint8_t>(p[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t need = 0;
    uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
    } else {
      return {i, 1};
    }
    // The invalid sequence is the longest start that could have been valid.
    for (size_t j = 1; j <= need; ++j) {
      if (i + j >= p.size()) return at_end ? Split{i, j} : Split{i, 0};
      const auto b = static_cast<uint8_t>(p[i + j]);
      if (b < (j == 1 ? lo : 0x80) || b > (j == 1 ? hi : 0xBF)) return {i, j};
    }
    i += need + 1;
  }
  return {i, 0};
}

bool send_output(ProcessOutputSink& sink, uint8_t stream, std::string text) {
  const uint64_t n = text.size();
  for (;;) {
    if (sink.closed->load()) return false;
    if (sink.in_flight->fetch_add(n) + n <= kOutputInFlightLimit) {
      if (sink.events.send(ChildOutput{stream, std::move(text)})) return true;
      sink.in_flight->fetch_sub(n);
      return false;
    }
    sink.in_flight->fetch_sub(n);
    std::this_thread::sleep_for(kLimitRetry);
  }
}

void supervise_child(SupervisorInputs in) {
  ::pthread_setname_np(::pthread_self(), "qel-process");
  os::process::Child& child = in.child;
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto [stdin_sender, stdin_receiver] = make_channel<StdinMessage>();

  std::vector<PipeThread> threads;
  try {
    threads.push_back(start_pipe_thread(
        [pipe = std::move(child.stdin_write), input = std::move(stdin_receiver), queued = in.stdin_queued,
         stop](os::process::Canceller& c) mutable { write_stdin(std::move(pipe), std::move(input), queued, stop, c); }));
    threads.push_back(start_pipe_thread([pipe = std::move(child.stdout_read), sink = in.sink,
                                         stop](os::process::Canceller& c) mutable {
      read_output(std::move(pipe), std::move(sink), stop, 0, c);
    }));
    threads.push_back(start_pipe_thread([pipe = std::move(child.stderr_read), sink = in.sink,
                                         stop](os::process::Canceller& c) mutable {
      read_output(std::move(pipe), std::move(sink), stop, 1, c);
    }));
  } catch (const std::system_error& failed) {
    // No Exit is sent: the job's release ends the child, the threads that
    // did start are stopped, and the event channel closes without an exit.
    QEL_ERROR(kLogTarget, "{}: {}", kPipeThreadFailed, failed.what());
    (void)child.job->terminate(1);
    stop->store(true);
    for (PipeThread& t : threads) {
      t.shared->canceller.cancel();
      t.thread.join();
    }
    return;
  }

  const auto started = Clock::now();
  std::optional<system::ServiceError> recorded;
  std::optional<uint32_t> status;
  std::optional<Clock::time_point> first_end, second_end;
  bool gave_up = false;
  auto record_once = [&](system::ServiceError error) {
    if (!recorded) recorded = std::move(error);
  };

  for (;;) {
    bool end_asked = false;
    const bool closed = in.sink.closed->load();
    if (closed || in.sink.output_failed->load()) {
      end_asked = true;
      if (in.sink.output_failed->load()) {
        record_once(system::plain_error(system::ErrorKind::Error, std::string(kOutputUnreadable)));
      }
    }
    if (in.timeout && Clock::now() - started >= *in.timeout) {
      end_asked = true;
      system::ServiceError timed_out = system::plain_error(system::ErrorKind::Error, std::string(kTimedOut));
      system::set_error_prop(timed_out, "code", "ETIMEDOUT");
      record_once(std::move(timed_out));
    }
    ChildCommand command;
    switch (in.commands.receive_for(kCommandPoll, &command)) {
      case Received::value:
        if (auto* data = std::get_if<StdinData>(&command)) {
          stdin_sender.send(std::move(*data));  // dropped when the writer has ended
        } else if (std::holds_alternative<CloseStdin>(command)) {
          stdin_sender.send(CloseStdin{});
        } else {
          end_asked = true;
        }
        break;
      case Received::closed:
        // No sender left counts as Kill; the wait returned at once, so the
        // pass keeps its pace with a sleep instead.
        end_asked = true;
        std::this_thread::sleep_for(kCommandPoll);
        break;
      case Received::pending:
        break;
    }
    if (end_asked && !first_end) {
      (void)child.job->terminate(1);
      first_end = Clock::now();
      stdin_sender.send(CloseStdin{});
    }
    if (first_end && !second_end && (in.sink.closed->load() || Clock::now() - *first_end >= kSecondTermination)) {
      (void)child.job->terminate(1);
      second_end = Clock::now();
    }
    const uint32_t waited = child.process.wait(0);
    if (waited == os::process::WAIT_TIMEOUT) {
      if (second_end && Clock::now() - *second_end >= kGiveUp) {
        recorded = system::plain_error(system::ErrorKind::Error, std::string(kCannotEnd));
        gave_up = true;
        break;
      }
      continue;
    }
    if (waited == os::process::WAIT_OBJECT_0) {
      status = child.process.exit_code();
    } else {
      recorded = system::service_error_from_io(os::files::io_error(errno));
    }
    break;
  }

  if (!gave_up) {
    // Ends whatever the child left running, so no descendant keeps the
    // pipes open.
    (void)child.job->terminate(1);
    if (!status && child.process.wait(os::process::INFINITE) == os::process::WAIT_OBJECT_0) {
      status = child.process.exit_code();
    }
    child.job.reset();
  }
  stdin_sender.send(CloseStdin{});
  stdin_sender.reset();

  const auto grace_end = Clock::now() + kGrace;
  while (!all_finished(threads) && Clock::now() < grace_end && !in.sink.closed->load()) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  stop->store(true);
  const auto cancel_end = Clock::now() + kCancelling;
  for (PipeThread& t : threads) {
    while (!t.shared->finished.load() && Clock::now() < cancel_end) {
      t.shared->canceller.cancel();
      std::this_thread::sleep_for(milliseconds(1));
    }
    if (t.shared->finished.load()) {
      t.thread.join();
    } else {
      QEL_WARN(kLogTarget, "{}", kPipeThreadBlocked);
      t.thread.detach();
    }
  }

  ChildExitEvent exit;
  exit.error = std::move(recorded);
  if (status) exit.code = static_cast<int32_t>(*status);
  in.sink.events.send(std::move(exit));
}

}  // namespace qel_core::process
