#include "qel_core/fs/run_blocking.h"
#include "qel_js/services/updater_feed.h"

#include <functional>
#include <mutex>
#include <system_error>
#include <utility>

#include "qel_js/services/results.h"
#include "qel_js/services/updater.h"

namespace qel_js::services::updater_feed {

namespace element = qel_core::element;
namespace task = qel_core::executor;
using results::Converted;
using value_host::ScriptValueHost;

namespace {

// What a job hands back to its task: the answer and the latest progress.
template <class T>
struct Shared {
  std::mutex lock;
  std::optional<std::expected<T, task::ServiceError>> outcome;  // under `lock`
  std::optional<element::PackageProgress> progress;             // under `lock`
  std::optional<task::Waker> waker;                             // under `lock`

  void wake_locked(std::unique_lock<std::mutex>& held) {
    std::optional<task::Waker> w = std::exchange(waker, std::nullopt);
    held.unlock();
    if (w) w->wake();
  }
};

// Runs `job` once off the engine thread (the blocking hand-off of
// fs/run_blocking.h: the task runtime's pool, or a "qel-files" thread); the
// job gets a progress reporter. A job that ends without answering leaves
// "channel closed".
template <class T>
class OffThread {
 public:
  using Job = std::function<std::expected<T, task::ServiceError>(const element::ProgressSink&)>;
  OffThread(Job job, callbacks::CallTargetRef on_progress)
      : job_(std::move(job)), on_progress_(std::move(on_progress)) {}

  std::optional<std::expected<T, task::ServiceError>> poll(const task::Waker& waker) {
    if (!shared_) {
      shared_ = std::make_shared<Shared<T>>();
      shared_->waker = waker;
      if (auto failed = start()) return std::move(*failed);
    }
    std::optional<element::PackageProgress> progress;
    std::optional<std::expected<T, task::ServiceError>> outcome;
    {
      std::lock_guard<std::mutex> hold(shared_->lock);
      progress = std::exchange(shared_->progress, std::nullopt);
      outcome = std::exchange(shared_->outcome, std::nullopt);
      if (!outcome) shared_->waker = waker;
    }
    if (progress) report(*progress);
    return outcome;
  }

 private:
  std::optional<std::expected<T, task::ServiceError>> start() {
    struct Run {
      std::shared_ptr<Shared<T>> shared;
      Job job;
      bool answered = false;
      ~Run() {
        if (!shared || answered) return;
        std::unique_lock<std::mutex> held(shared->lock);
        shared->outcome = std::unexpected(task::ServiceError{std::string(qel_core::fs::kChannelClosed)});
        shared->wake_locked(held);
      }
    };
    auto run = std::make_shared<Run>();
    run->shared = shared_;
    run->job = std::move(job_);
    std::optional<std::string> failed = qel_core::fs::hand_off([run] {
      Shared<T>& shared = *run->shared;
      auto outcome = run->job([&shared](element::PackageProgress progress) {
        std::unique_lock<std::mutex> held(shared.lock);
        shared.progress = progress;
        shared.wake_locked(held);
      });
      run->answered = true;
      std::unique_lock<std::mutex> held(shared.lock);
      shared.outcome = std::move(outcome);
      shared.wake_locked(held);
    });
    if (failed) {
      run->answered = true;
      return std::unexpected(task::ServiceError{std::move(*failed)});
    }
    return std::nullopt;
  }

  void report(element::PackageProgress progress) const {
    if (!on_progress_) return;
    callbacks::CallRecord record;
    record.target = on_progress_;
    record.arguments =
        [progress](ScriptValueHost& host) -> std::expected<std::vector<handles::Value>, std::string> {
      auto event = host.make_object();
      if (!event) return std::unexpected(event.error());
      handles::Value total =
          progress.total ? host.make_number(static_cast<double>(*progress.total)) : host.make_null();
      auto set = host.set_property(event->get(), "received", host.make_number(static_cast<double>(progress.received)));
      if (set) set = host.set_property(event->get(), "total", std::move(total));
      if (!set) return std::unexpected(set.error());
      std::vector<handles::Value> arguments;
      arguments.push_back(std::move(*event));
      return arguments;
    };
    on_progress_->post(std::move(record));
  }

  Job job_;
  callbacks::CallTargetRef on_progress_;
  std::shared_ptr<Shared<T>> shared_;
};

using Found = std::optional<element::OfferedPackage>;

Converted package_value(ScriptValueHost& host, Found found) {
  if (!found) return host.make_null();
  auto object = host.make_object();
  if (!object) return std::unexpected(task::ServiceError{object.error()});
  auto version = host.make_string(found->version);
  if (!version) return std::unexpected(task::ServiceError{version.error()});
  handles::Value notes = host.make_null();
  if (found->notes) {
    auto text = host.make_string(*found->notes);
    if (!text) return std::unexpected(task::ServiceError{text.error()});
    notes = std::move(*text);
  }
  handles::Value size = found->size ? host.make_number(static_cast<double>(*found->size)) : host.make_null();
  (void)host.set_property(object->get(), "version", std::move(*version));
  (void)host.set_property(object->get(), "build", host.make_number(static_cast<double>(found->build)));
  (void)host.set_property(object->get(), "notes", std::move(notes));
  (void)host.set_property(object->get(), "size", std::move(size));
  return std::move(*object);
}

template <class T>
class Settled {
 public:
  explicit Settled(std::expected<T, task::ServiceError> outcome) : outcome_(std::move(outcome)) {}
  std::optional<std::expected<T, task::ServiceError>> poll(const task::Waker&) { return std::move(outcome_); }

 private:
  std::expected<T, task::ServiceError> outcome_;
};

std::unexpected<task::ServiceError> package_refusal() {
  return std::unexpected(updater::unavailable(updater::kPackageRefusal));
}

}  // namespace

native_functions::AsyncResult check_for_package(PackageHostRef host, std::optional<std::string> url) {
  if (!host) return results::adapt(Settled<Found>(Found()), package_value);
  auto job = [host, url = std::move(url)](const element::ProgressSink&) -> std::expected<Found, task::ServiceError> {
    element::PackageCheck check = host->check_package_feed(url);
    switch (check.status) {
      case element::PackageCheck::Status::NoConfiguration: return Found();
      case element::PackageCheck::Status::NoPackageUpdates:
        return std::unexpected(updater::unavailable(updater::kNoUpdaterFeature));
      case element::PackageCheck::Status::Checked: return std::move(check.offer);
      case element::PackageCheck::Status::Failed: break;
    }
    return std::unexpected(task::ServiceError{std::move(check.error)});
  };
  return results::adapt(OffThread<Found>(std::move(job), nullptr), package_value);
}

native_functions::AsyncResult download_package(PackageHostRef host, callbacks::CallTargetRef on_progress) {
  if (!host) return results::adapt(Settled<void>(package_refusal()), results::nothing_value);
  auto job = [host](const element::ProgressSink& progress) -> std::expected<void, task::ServiceError> {
    auto landed = host->download_package(progress);
    if (landed) return {};
    if (landed.error().no_offer) return package_refusal();
    return std::unexpected(task::ServiceError{std::move(landed.error().text)});
  };
  return results::adapt(OffThread<void>(std::move(job), std::move(on_progress)), results::nothing_value);
}

}  // namespace qel_js::services::updater_feed
