/*
 * Answers a script call at most once: delivery and release both swap the reply function for null
 * before calling it, so the release made by the destructor after a delivery finds nothing to call.
 */
#include "qel_core/executor/script_call.h"

namespace qel_core::element::script_call {

ReplyRecord::~ReplyRecord() { release(*this); }

void deliver(ReplyRecord record, CallResult result) {
  std::function<void(CallResult)> reply = std::exchange(record.reply_, nullptr);
  if (reply) reply(std::move(result));
  // `record` is released on the way out.
}

void release(ReplyRecord& record) {
  std::function<void(CallResult)> reply = std::exchange(record.reply_, nullptr);
  if (reply) reply(std::unexpected(CallFailure{std::string(kNotCalledMessage), std::nullopt, std::nullopt}));
  record.context_.reset();
  record.completion_ = nullptr;
}

}  // namespace qel_core::element::script_call
