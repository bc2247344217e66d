// The shape shared by the members of `fs/promises` that run one blocking
// step: the step, handed to another thread on the first poll, and the
// unit of `fs.pending` the call reserved, given back as soon as the answer
// is in (or when the operation is dropped unfinished).
#pragma once

#include <expected>
#include <functional>
#include <optional>

#include "qel_core/executor/task.h"
#include "qel_core/fs/run_blocking.h"
#include "qel_core/system/quota.h"

namespace qel_core::fs {

// The reservation every `fs/promises` call takes before it is queued; the
// refusal "fs exceeded the per-runtime outstanding host task limit of 1024".
std::expected<system::QuotaReservation, system::ServiceError> reserve_pending(system::QuotaLedger& ledger);

template <class T>
class SingleStepOperation {
 public:
  using Answer = std::expected<T, system::ServiceError>;
  SingleStepOperation(std::function<Answer()> work, system::QuotaReservation pending)
      : blocking_(std::move(work)), pending_(std::move(pending)) {}

  std::optional<Answer> poll(const executor::Waker& waker) {
    std::optional<typename Blocking<Answer>::Outcome> outcome = blocking_.poll(waker);
    if (!outcome) return std::nullopt;
    pending_.release();
    if (!*outcome) return Answer(std::unexpected(std::move(outcome->error())));
    return std::move(**outcome);
  }

 private:
  Blocking<Answer> blocking_;
  system::QuotaReservation pending_;
};

// Reserves `fs.pending` and builds the operation around `work`.
template <class T>
std::expected<SingleStepOperation<T>, system::ServiceError> start_single_step(
    system::QuotaLedger& ledger, std::function<std::expected<T, system::ServiceError>()> work) {
  auto pending = reserve_pending(ledger);
  if (!pending) return std::unexpected(std::move(pending.error()));
  return SingleStepOperation<T>(std::move(work), std::move(*pending));
}

}  // namespace qel_core::fs
