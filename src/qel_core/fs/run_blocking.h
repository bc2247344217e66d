// The hand-off of one blocking closure to another thread, and the future
// that waits on the engine thread, without blocking it, for the closure's
// single answer. Every file operation takes this road; so do the
// updater's platform check and other one-off blocking calls.
//
// The thread that runs the waiting future decides where the closure goes:
// when it has a blocking runner in its slot (the engine thread fills it with
// the background task runtime's blocking pool while it runs), the closure is
// handed to that runner; with the slot empty, a thread "qel-files" of its own
// is started and detached. A thread that cannot be started fails the wait
// with the system's description; a closure that ends without answering (it
// threw, or the runner dropped it) fails it with "channel closed". Dropping
// the waiting future gives up the answer: the closure still runs to its end
// and its answer is dropped where it was made.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "qel_core/executor/task.h"
#include "qel_core/system/service_error.h"

namespace qel_core::fs {

inline constexpr std::string_view kFilesThreadName = "qel-files";
inline constexpr std::string_view kChannelClosed = "channel closed";

// Runs a job on a pool thread; it may drop the job unrun (shutting down).
using BlockingRunner = std::function<void(std::function<void()>)>;

// The calling thread's runner slot: what it holds while the scope lives.
class BlockingRunnerScope {
 public:
  explicit BlockingRunnerScope(BlockingRunner runner);
  ~BlockingRunnerScope();
  BlockingRunnerScope(const BlockingRunnerScope&) = delete;
  BlockingRunnerScope& operator=(const BlockingRunnerScope&) = delete;

 private:
  BlockingRunner previous_;
};

// Whether the calling thread's slot holds a runner.
bool has_blocking_runner();

// Starts `job` through the slot's runner or on a new detached "qel-files"
// thread; the system's description when no thread could be started.
std::optional<std::string> hand_off(std::function<void()> job);

namespace detail {
template <class T>
struct Answer {
  std::mutex lock;
  std::optional<T> value;        // under `lock`
  bool closed = false;           // under `lock`: the job ended without answering
  std::optional<executor::Waker> waker;  // under `lock`

  void settle(std::optional<T> answered) {
    std::optional<executor::Waker> woken;
    {
      std::lock_guard<std::mutex> hold(lock);
      if (answered) {
        value = std::move(answered);
      } else {
        closed = true;
      }
      woken = std::exchange(waker, std::nullopt);
    }
    if (woken) woken->wake();
  }
};
}  // namespace detail

// The future of one blocking closure `T()`: its answer, or the Error of a
// failed hand-off. The closure starts on the first poll.
template <class T>
class Blocking {
 public:
  using Outcome = std::expected<T, system::ServiceError>;
  explicit Blocking(std::function<T()> work) : work_(std::move(work)) {}

  std::optional<Outcome> poll(const executor::Waker& waker) {
    if (!answer_) {
      answer_ = std::make_shared<detail::Answer<T>>();
      answer_->waker = waker;
      // The job holds the answer's cell; when it goes without having
      // answered (an exception, or a runner that drops it) the wait ends
      // with "channel closed".
      struct Job {
        std::shared_ptr<detail::Answer<T>> answer;
        std::function<T()> work;
        bool answered = false;
        ~Job() {
          if (answer && !answered) answer->settle(std::nullopt);
        }
      };
      auto job = std::make_shared<Job>();
      job->answer = answer_;
      job->work = std::move(work_);
      if (std::optional<std::string> failed = hand_off([job] {
            try {
              T value = job->work();
              job->answered = true;
              job->answer->settle(std::move(value));
            } catch (...) {
              // Ends without an answer: the job's guard reports it.
            }
          })) {
        job->answered = true;  // nothing ran; the failure is the outcome
        return Outcome(std::unexpected(system::plain_error(system::ErrorKind::Error, std::move(*failed))));
      }
    }
    std::lock_guard<std::mutex> hold(answer_->lock);
    if (answer_->value) return Outcome(std::move(*answer_->value));
    if (answer_->closed) {
      return Outcome(std::unexpected(system::plain_error(system::ErrorKind::Error, std::string(kChannelClosed))));
    }
    answer_->waker = waker;
    return std::nullopt;
  }

 private:
  std::function<T()> work_;
  std::shared_ptr<detail::Answer<T>> answer_;
};

template <class T>
Blocking<T> run_blocking(std::function<T()> work) {
  return Blocking<T>(std::move(work));
}

}  // namespace qel_core::fs
