// Replies to calls into the script made through callback handles. Every
// call gets exactly one reply: the result when the script ran it, or a
// fixed failure when the record is released first (the script stopped).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "qel_core/reactive/reactive.h"
#include "qel_util/json.h"

namespace qel_core::element::script_call {

inline constexpr std::string_view kNotCalledMessage = "the JS function was not called (JS stopped)";

struct CallFailure {
  std::string message;
  std::optional<std::string> stack;
  // The thrown value as a JSON tree, when the caller asked for it.
  std::optional<qel_util::JsonValue> details;
};
using CallResult = std::expected<void, CallFailure>;

// Released through `release` when dropped without a delivery.
class ReplyRecord {
 public:
  ReplyRecord(std::function<void()> completion, std::function<void(CallResult)> reply, reactive::ValueRef context)
      : completion_(std::move(completion)), reply_(std::move(reply)), context_(std::move(context)) {}
  ReplyRecord(ReplyRecord&& o) noexcept
      : completion_(std::exchange(o.completion_, nullptr)),
        reply_(std::exchange(o.reply_, nullptr)),
        context_(std::move(o.context_)) {}
  ReplyRecord& operator=(ReplyRecord&&) = delete;
  ~ReplyRecord();

 private:
  friend void deliver(ReplyRecord record, CallResult result);
  friend void release(ReplyRecord& record);
  std::function<void()> completion_;
  std::function<void(CallResult)> reply_;
  reactive::ValueRef context_;
};

// Calls the reply function once with the result, then releases the record.
void deliver(ReplyRecord record, CallResult result);
// Replies "the JS function was not called (JS stopped)" if no reply was made,
// then releases the context and drops the completion action.
void release(ReplyRecord& record);

}  // namespace qel_core::element::script_call
