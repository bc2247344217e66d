/*
 * Script reaches this code through `connect`, whose handshake is adapted so that its answer, a
 * pair of writer and state, is wrapped by `connection_value` in a `ConnectionObject`. The methods
 * of that object fetch the pair through `held`, start a core operation on it and return it
 * together with the converter for its answer; the two close getters read the pair's state and
 * answer at once. Errors from the core pass through `binding` on their way to the script. The pair
 * sits in one borrow cell, and emptying that cell, by disposal or destruction, is what releases
 * the writer.
 */
#include "qel_js/services/websocket_module.h"

#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "qel_core/net/websocket.h"
#include "qel_js/context/borrow.h"
#include "qel_js/context/script_host.h"
#include "qel_js/context/value_host_calls.h"
#include "qel_js/services/results.h"
#include "qel_js/services/service_calls.h"

namespace qel_js::services::websocket_module {

namespace {

namespace core = qel_core::net;
using binding_error::BindingError;
using native_functions::AsyncResult;
using native_functions::MemberKind;
using native_functions::NativeClass;
using native_functions::SyncResult;
using qel_core::system::ServiceError;
using script_host::ScriptHost;
using value_host::ScriptValueHost;

constexpr std::string_view kClassName = core::kWebSocketClass;

BindingError binding(ServiceError error) { return results::to_binding_error(std::move(error)); }

// Owns one connection for the script object that wraps it. An empty cell means disposed: `release`
// leaves it that way and `held` reports it.
class ConnectionObject final : public native_functions::NativeObject {
 public:
  explicit ConnectionObject(core::WebSocketPair pair) : cell_(std::move(pair)) {}
  // Covers an object that was never disposed; after `dispose` the cell is already empty and this
  // does nothing.
  ~ConnectionObject() override { release(); }
  const NativeClass& native_class() const override { return connection_class(); }
  // The script object lets go of its link to the connection: without
  // pending work the connection ends now.
  std::optional<std::string> dispose() override {
    // Refused while a borrow is out, because `release` would take the pair away from the borrower.
    // The message is returned, not thrown, and the connection stays as it was.
    if (cell_.is_borrowed()) return qel_core::system::used_reentrantly_error(kClassName).message;
    release();
    return std::nullopt;
  }
  borrow::BorrowCell<std::optional<core::WebSocketPair>>& cell() { return cell_; }

 private:
  // Taking the pair empties the cell before the writer is released, so a second call, such as the
  // destructor after `dispose`, finds nothing to release.
  void release() {
    std::optional<core::WebSocketPair> pair = cell_.take();
    if (pair) core::release_writer(pair->writer, pair->state);
  }
  borrow::BorrowCell<std::optional<core::WebSocketPair>> cell_;
};

// The `this`, re-entrancy and disposal checks of a member.
std::expected<core::WebSocketPair, BindingError> held(ScriptValueHost& host, std::string_view member) {
  // `this` can be anything, since script can call a member taken from the prototype:
  // `read.call({})` and `write.call(null, 'x')` both give a null object here and end as an illegal
  // invocation that names the member.
  auto object = std::dynamic_pointer_cast<ConnectionObject>(host.native_object_of(host.frame().this_value));
  if (!object) {
    return std::unexpected(binding(
        qel_core::system::illegal_invocation_error(fmt::format("{}.{}", kClassName, member), kClassName)));
  }
  if (object->cell().is_borrowed_mut()) {
    return std::unexpected(binding(qel_core::system::used_reentrantly_error(kClassName)));
  }
  // The pair is copied out, so the borrow ends with this statement and the caller starts its
  // operation with none held. The cell keeps its own pair for the next member call.
  std::optional<core::WebSocketPair> pair = *object->cell().borrow();
  if (!pair) {
    std::optional<ServiceError> disposed;
    qel_core::system::disposed_error_into(disposed, kClassName);
    return std::unexpected(binding(std::move(*disposed)));
  }
  return std::move(*pair);
}

results::Converted message_value(ScriptValueHost& host, core::WebSocketReadAnswer answer) {
  // No answer means the end of the messages. An empty text message is different: it has an answer
  // with zero bytes and becomes an empty string.
  if (!answer) return host.make_null();
  JSContext* ctx = host.frame().ctx;
  // Both constructors copy the bytes, so the script value does not depend on `answer`, which is
  // gone when this returns.
  handles::Value made(ctx, answer->kind == qel_core::system::MessageKind::Text
                               ? JS_NewStringLen(ctx, answer->bytes.data(), answer->bytes.size())
                               : JS_NewArrayBufferCopy(ctx, reinterpret_cast<const uint8_t*>(answer->bytes.data()),
                                                       answer->bytes.size()));
  if (made.is_exception()) {
    return std::unexpected(qel_core::system::plain_error(qel_core::system::ErrorKind::Error,
                                                         "the message could not be made into a script value"));
  }
  return made;
}

// Decodes `data` before `held` looks at `this`, so a wrong argument is reported even on a foreign
// or disposed object. The payload is copied into the message, so the script may change its buffer
// while the write is pending.
AsyncResult write(ScriptValueHost& host) {
  JSContext* ctx = host.frame().ctx;
  handles::Value data = host.argument(0);
  qel_core::system::WebSocketMessage message;
  if (JS_IsString(data.get())) {
    size_t length = 0;
    const char* text = JS_ToCStringLen(ctx, &length, data.get());
    if (!text) return std::unexpected(binding(qel_core::system::plain_error(qel_core::system::ErrorKind::Error,
                                                                           "the text could not be read")));
    // The explicit length keeps text with embedded NUL characters whole, and the copy has to be
    // made before `JS_FreeCString` ends the life of `text`.
    message = {qel_core::system::MessageKind::Text, std::string(text, length)};
    JS_FreeCString(ctx, text);
  } else if (JS_IsObject(data.get()) && JS_GetTypedArrayType(data.get()) == JS_TYPED_ARRAY_UINT8) {
    size_t size = 0;
    const uint8_t* bytes = JS_GetUint8Array(ctx, &size, data.get());
    // The pending exception has to be cleared, or it would surface in later work on this context.
    // The write then goes on with an empty binary message.
    if (!bytes) {
      JS_FreeValue(ctx, JS_GetException(ctx));  // a detached buffer: no bytes
      size = 0;
    }
    message = {qel_core::system::MessageKind::Binary,
               std::string(reinterpret_cast<const char*>(bytes), bytes ? size : 0)};
  } else {
    return std::unexpected(service_calls::invalid_argument(
        "WebSocketConnection.write", "data", service_calls::expected(host, "a string or Uint8Array", data.get())));
  }
  auto pair = held(host, "write");
  if (!pair) return std::unexpected(std::move(pair.error()));
  auto operation = core::start_websocket_write(*pair, std::move(message));
  if (!operation) return std::unexpected(binding(std::move(operation.error())));
  return results::adapt(std::move(*operation), results::nothing_value);
}

// A second read while one is outstanding is refused by the core, not here.
AsyncResult read(ScriptValueHost& host) {
  auto pair = held(host, "read");
  if (!pair) return std::unexpected(std::move(pair.error()));
  auto operation = core::start_websocket_read(*pair);
  if (!operation) return std::unexpected(binding(std::move(operation.error())));
  return results::adapt(std::move(*operation), message_value);
}

// Checks types only, code before reason, and leaves the ranges to the core: 1001 is a number, so
// it passes here and comes back as a RangeError. An argument left out stays nullopt, and the core
// settles what is sent, which is 1000 and an empty reason for a bare `close()`.
AsyncResult close(ScriptValueHost& host) {
  JSContext* ctx = host.frame().ctx;
  handles::Value code_argument = host.argument(0);
  handles::Value reason_argument = host.argument(1);
  std::optional<double> code;
  if (!service_calls::absent(host, code_argument.get())) {
    if (!JS_IsNumber(code_argument.get())) {
      return std::unexpected(service_calls::invalid_argument(
          "WebSocketConnection.close", "code", service_calls::expected(host, "a number", code_argument.get())));
    }
    // The value is known to be a number, so the conversion runs no script code. It stays a double
    // so that a fraction such as 3000.5 reaches the core unrounded and can be refused there.
    double number = 0;
    JS_ToFloat64(ctx, &number, code_argument.get());
    code = number;
  }
  std::optional<std::string> reason;
  if (!service_calls::absent(host, reason_argument.get())) {
    if (!JS_IsString(reason_argument.get())) {
      return std::unexpected(service_calls::invalid_argument(
          "WebSocketConnection.close", "reason", service_calls::expected(host, "a string", reason_argument.get())));
    }
    size_t length = 0;
    const char* text = JS_ToCStringLen(ctx, &length, reason_argument.get());
    if (!text) return std::unexpected(binding(qel_core::system::plain_error(qel_core::system::ErrorKind::Error,
                                                                           "the reason could not be read")));
    reason = std::string(text, length);
    JS_FreeCString(ctx, text);
  }
  auto pair = held(host, "close");
  if (!pair) return std::unexpected(std::move(pair.error()));
  auto operation = core::start_websocket_close(*pair, code, std::move(reason));
  if (!operation) return std::unexpected(binding(std::move(operation.error())));
  return results::adapt(std::move(*operation), results::nothing_value);
}

// Null means that no close is recorded yet. As a getter it answers synchronously, so a failed
// `held` is thrown to the script instead of rejecting a promise.
SyncResult close_code(ScriptValueHost& host) {
  auto pair = held(host, "closeCode");
  if (!pair) return std::unexpected(std::move(pair.error()));
  const std::optional<core::CloseRecord>& record = pair->state->close_record;
  if (!record) return host.make_null();
  return host.make_number(record->code);
}

// An empty recorded reason gives an empty string, which script can tell from the null of a
// connection without a close record.
SyncResult close_reason(ScriptValueHost& host) {
  auto pair = held(host, "closeReason");
  if (!pair) return std::unexpected(std::move(pair.error()));
  const std::optional<core::CloseRecord>& record = pair->state->close_record;
  if (!record) return host.make_null();
  JSContext* ctx = host.frame().ctx;
  return handles::Value(ctx, JS_NewStringLen(ctx, record->reason.data(), record->reason.size()));
}

results::Converted connection_value(ScriptValueHost& host, core::WebSocketPair pair) {
  // The pair moves into its owner before the wrap is tried, so there is no path on which the
  // writer is left without a release.
  auto object = std::make_shared<ConnectionObject>(std::move(pair));
  auto wrapped = host.wrap_object(object);
  // A failed wrap drops the object, whose release ends the connection.
  if (!wrapped) return std::unexpected(qel_core::system::plain_error(qel_core::system::ErrorKind::Error, wrapped.error()));
  return std::move(*wrapped);
}

// Hands both arguments on as handles without looking at them, since the core checks the URL, the
// options and the grant. The two locals hold the script values while the core reads them.
AsyncResult connect(ScriptValueHost& host) {
  ScriptHost values(host);
  const qel_core::element::ServiceContext context = values.service_context();
  handles::Value url = host.argument(0);
  handles::Value options = host.argument(1);
  auto handshake = core::start_websocket_connect(context, {values, ScriptHost::handle_of(url.get())},
                                                 {values, ScriptHost::handle_of(options.get())});
  if (!handshake) return std::unexpected(binding(std::move(handshake.error())));
  return results::adapt(std::move(*handshake), connection_value);
}

}  // namespace

const NativeClass& connection_class() {
  // Built on first use and then shared by all connections. `identity` is hashed from `type_name`,
  // so the name must be set first, and changing it changes the identity.
  static const NativeClass cls = [] {
    NativeClass built;
    built.name = std::string(kClassName);
    built.type_name = "qel_core::runtime::websocket::WebSocketConnection";
    built.identity = qel_core::reactive::detail::fnv1a_128(built.type_name);
    using service_calls::class_member;
    // Methods leave the synchronous slot as `{}` and fill the one after it; getters fill the
    // synchronous slot alone. The counts match the arguments read: one for `write`, none for
    // `read`, two for `close`.
    built.members = {class_member("write", MemberKind::Method, 1, {}, write),
                     class_member("read", MemberKind::Method, 0, {}, read),
                     class_member("close", MemberKind::Method, 2, {}, close),
                     class_member("closeCode", MemberKind::Getter, 0, close_code),
                     class_member("closeReason", MemberKind::Getter, 0, close_reason)};
    return built;
  }();
  return cls;
}

library::ServiceObject websocket_service() {
  // With `ServicePromise` even a wrong argument arrives as a rejection: `connect(5)` returns a
  // promise and does not throw. `options` may be left out.
  return library::service_object(
      "qel_core::runtime::websocket::WebSocket", "WebSocket",
      {library::deferred("connect", library::CallStyle::ServicePromise, {{"url"}, {"options", true}}, connect)}, true,
      true);
}

}  // namespace qel_js::services::websocket_module
