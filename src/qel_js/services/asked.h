// The work of a service member that asks the core one thing and waits for
// the answer in a reply slot, as a future of the engine executor.
//
// On its first poll it runs its `start` step, which may end the work at
// once (a refused grant, an answer known without asking), else it makes
// the reply slot, queues the record `make` builds around it and waits;
// the core answers through the slot on the engine thread, and `read`
// turns the answer into the work's result or its error. Dropping the work
// while it waits releases its share of the slot; a late answer then finds
// no waiter.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "qel_core/executor/requests.h"
#include "qel_core/executor/task.h"
#include "qel_util/panic.h"

namespace qel_js::services::asked {

using qel_core::executor::ServiceError;

template <class Answer, class Result>
class Asked {
 public:
  using Outcome = std::expected<Result, ServiceError>;
  using Start = std::function<std::optional<Outcome>()>;
  using Make = std::function<qel_core::executor::TaskRecord(qel_core::executor::ReplyRef<Answer>)>;
  using Read = std::function<Outcome(Answer)>;

  Asked(Start start, Make make, Read read) : start_(std::move(start)), make_(std::move(make)), read_(std::move(read)) {}

  std::optional<Outcome> poll(const qel_core::executor::Waker& waker) {
    namespace task = qel_core::executor;
    if (done_) qel_util::invariant_stop(task::kRequestPolledAfterDoneMessage);
    if (!slot_) {
      if (start_) {
        if (std::optional<Outcome> early = start_()) {
          done_ = true;
          return early;
        }
      }
      slot_ = task::make_reply<Answer>();
      qel_core::reactive::Done queued = task::spawn_local(make_(slot_));
      if (!queued) {
        slot_.reset();
        done_ = true;
        return Outcome(std::unexpected(ServiceError{qel_core::reactive::panic_message(queued.error())}));
      }
    }
    std::optional<Answer> answer = task::await_reply(slot_, waker);
    if (!answer) return std::nullopt;
    done_ = true;
    return read_(std::move(*answer));
  }

 private:
  Start start_;
  Make make_;
  Read read_;
  qel_core::executor::ReplyRef<Answer> slot_;
  bool done_ = false;
};

// The work of a member that sends the core one record and waits for
// nothing: its `check` may refuse it, else the record `make` builds is
// queued and the work ends at once.
class Sent {
 public:
  using Check = std::function<std::optional<ServiceError>()>;
  using Make = std::function<qel_core::executor::TaskRecord()>;
  Sent(Check check, Make make) : check_(std::move(check)), make_(std::move(make)) {}

  std::optional<std::expected<void, ServiceError>> poll(const qel_core::executor::Waker&) {
    if (check_) {
      if (std::optional<ServiceError> refused = check_()) return std::unexpected(std::move(*refused));
    }
    qel_core::reactive::Done queued = qel_core::executor::spawn_local(make_());
    if (!queued) return std::unexpected(ServiceError{qel_core::reactive::panic_message(queued.error())});
    return std::expected<void, ServiceError>{};
  }

 private:
  Check check_;
  Make make_;
};

// A record of `kind` with `payload`.
template <class Payload>
qel_core::executor::TaskRecord record_of(qel_core::executor::TaskRecord::Kind kind, Payload payload,
                                         std::uint32_t id = 0) {
  qel_core::executor::TaskRecord record;
  record.kind = kind;
  record.id = id;
  record.payload = std::move(payload);
  return record;
}

}  // namespace qel_js::services::asked
