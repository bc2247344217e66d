// Service call results: how the work of a promise member ends as the value
// that fulfils its promise or the error that rejects it.
//
// A service's work is a future of the core's executor whose `poll` answers
// nothing while it waits and then either its result record or a
// `ServiceError`. `adapt` wraps it with the conversion of its record into a
// script value: the wrapped future ends with a maker that runs the
// conversion on the engine thread when the promise settles, or with the
// error, passed on unchanged. A conversion may fail with a `ServiceError`
// of its own, which then rejects the promise in place of a value.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "qel_core/executor/requests.h"
#include "qel_js/context/native_functions.h"
#include "qel_js/ui/components.h"

namespace qel_js::services::results {

using qel_core::executor::ServiceError;
using value_host::ScriptValueHost;
using Converted = std::expected<handles::Value, ServiceError>;

// The binding error that raises `error` in the script: its class and
// message, `code` when there is one, `permission` and `resource` for a
// refusal (`resource` also when it is empty), then the other properties.
binding_error::BindingError to_binding_error(ServiceError error);

// Runs a conversion on the engine thread: its value, or a promise rejected
// with its failure (the engine's exception when the conversion met one), so
// that the promise it settles rejects with that failure's own class.
qel_util::Result<JSValue> make_value(JSContext* ctx, const std::function<Converted(ScriptValueHost&)>& convert);

// The result forms that need no record of their own.
Converted nothing_value(ScriptValueHost& host);
Converted bool_value(ScriptValueHost& host, bool value);
// {opened}: whether the platform opened what was asked for.
Converted opened_value(ScriptValueHost& host, bool opened);

// A question to the core answered with one byte, read as a boolean; a
// failure to ask (no executor) is an Error with its text.
class BooleanQuery {
 public:
  explicit BooleanQuery(qel_core::executor::ByteQuery query) : query_(std::move(query)) {}
  std::optional<std::expected<bool, ServiceError>> poll(const qel_core::executor::Waker& waker);

 private:
  qel_core::executor::ByteQuery query_;
};

// `Work::poll(const Waker&)` answers std::optional<std::expected<R,
// ServiceError>>; `convert(ScriptValueHost&, R)` answers `Converted` (for
// R = void, `convert(ScriptValueHost&)`).
template <class Work, class Convert>
class ServiceFuture final : public native_functions::NativeFuture {
  using Answer = typename std::invoke_result_t<decltype(&Work::poll), Work&, const qel_core::executor::Waker&>::value_type;
  using Record = typename Answer::value_type;

 public:
  ServiceFuture(Work work, Convert convert) : work_(std::move(work)), convert_(std::move(convert)) {}

  qel_core::executor::Poll poll(const qel_core::executor::Waker& waker) override {
    if (answer_) return qel_core::executor::Poll::Ready;
    std::optional<Answer> polled = work_.poll(waker);
    if (!polled) return qel_core::executor::Poll::Pending;
    answer_ = std::move(*polled);
    return qel_core::executor::Poll::Ready;
  }

  components::CallOutcome take_outcome() override {
    Answer answer = std::move(*answer_);
    answer_.reset();
    if (!answer) return to_binding_error(std::move(answer.error()));
    if constexpr (std::is_void_v<Record>) {
      return components::ValueMaker([convert = std::move(convert_)](JSContext* ctx) {
        return make_value(ctx, [&](ScriptValueHost& host) { return convert(host); });
      });
    } else {
      auto record = std::make_shared<Record>(std::move(*answer));
      return components::ValueMaker([record, convert = std::move(convert_)](JSContext* ctx) {
        return make_value(ctx, [&](ScriptValueHost& host) { return convert(host, std::move(*record)); });
      });
    }
  }

 private:
  Work work_;
  Convert convert_;
  std::optional<Answer> answer_;
};

template <class Work, class Convert>
native_functions::PendingFuture adapt(Work work, Convert convert) {
  return std::make_unique<ServiceFuture<Work, Convert>>(std::move(work), std::move(convert));
}

}  // namespace qel_js::services::results
