/*
 * Binds the core's TCP streams to script values. `connect` starts a core operation, and when that
 * ends its descriptor and reservation go into a shared state inside a script object, which the
 * members find again through `this`. A wrong argument, a wrong `this` or a refusal by the core at
 * the start comes back before any future exists, while later failures travel in the future's
 * outcome. `connect` can fail on either path, so both run the same conversion of `port`.
 */
#include "qel_js/services/net_module.h"

#include <charconv>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "qel_core/decode/decoders.h"
#include "qel_core/net/connect_call.h"
#include "qel_core/net/socket.h"
#include "qel_js/context/borrow.h"
#include "qel_js/context/script_host.h"
#include "qel_js/context/value_host_calls.h"
#include "qel_js/services/results.h"
#include "qel_js/services/service_calls.h"

namespace qel_js::services::net_module {

namespace {

namespace core = qel_core::net;
namespace decode = qel_core::decode;
using binding_error::BindingError;
using native_functions::AsyncResult;
using native_functions::MemberKind;
using native_functions::NativeClass;
using native_functions::SyncResult;
using qel_core::system::ServiceError;
using script_host::ScriptHost;
using value_host::ScriptValueHost;

constexpr std::string_view kClassName = core::kSocketClass;

// A connection error as the script sees it: the core keeps every property
// as text; `port` is a number there.
void port_as_number(BindingError& error) {
  // The whole text must be a decimal number that fits 32 bits, otherwise the field stays text:
  // "8080" becomes 8080, while "80a" stops before its end and "" or "-1" does not parse at all.
  for (auto& [name, value] : error.fields) {
    const std::string* found = name == "port" ? value.as_string() : nullptr;
    if (!found) continue;
    const std::string text = *found;
    uint32_t port = 0;
    const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (failed == std::errc() && end == text.data() + text.size()) value = qel_util::JsonValue(port);
  }
}

// Serves a refusal at the call itself, when there is no future yet; an error that arises while
// connecting passes through `ConnectFuture::take_outcome` instead.
BindingError connection_refusal(ServiceError error) {
  BindingError out = results::to_binding_error(std::move(error));
  port_as_number(out);
  return out;
}

class SocketObject final : public native_functions::NativeObject {
 public:
  explicit SocketObject(std::shared_ptr<core::SocketState> state) : cell_(std::move(state)) {}
  const NativeClass& native_class() const override { return socket_class(); }
  // Lets go of the stream's state; operations still in progress keep it
  // (and the stream) until they end.
  std::optional<std::string> dispose() override {
    // Any open borrow refuses the disposal with a message, since the replacement below would
    // change the pointer under its borrower. Disposing twice is harmless: null replaces null.
    if (cell_.is_borrowed()) return qel_core::system::used_reentrantly_error(kClassName).message;
    cell_.replace(nullptr);
    return std::nullopt;
  }
  borrow::BorrowCell<std::shared_ptr<core::SocketState>>& cell() { return cell_; }

 private:
  // Null once disposed, which `held_socket` reports as an error. The script's `close()` does not
  // empty the cell: it closes the state and leaves it here, so a closed socket's members still
  // reach the core.
  borrow::BorrowCell<std::shared_ptr<core::SocketState>> cell_;
};

// The `this`, re-entrancy and disposal checks of a Socket member.
std::expected<std::shared_ptr<core::SocketState>, BindingError> held_socket(ScriptValueHost& host,
                                                                           std::string_view member) {
  // The cast also turns away native objects of another class, so these give the same illegal
  // invocation error as a plain object or a number.
  auto object = std::dynamic_pointer_cast<SocketObject>(host.native_object_of(host.frame().this_value));
  if (!object) {
    return std::unexpected(results::to_binding_error(
        qel_core::system::illegal_invocation_error(fmt::format("{}.{}", kClassName, member), kClassName)));
  }
  // Must come before `borrow()`, because a shared borrow cannot stand beside a mutable one. Shared
  // borrows alone do not stop a member.
  if (object->cell().is_borrowed_mut()) {
    return std::unexpected(results::to_binding_error(qel_core::system::used_reentrantly_error(kClassName)));
  }
  // The pointer is copied out, so the caller has its own share of the state and keeps it even if
  // `dispose()` empties the cell afterwards.
  std::shared_ptr<core::SocketState> state = *object->cell().borrow();
  if (!state) {
    std::optional<ServiceError> disposed;
    qel_core::system::disposed_error_into(disposed, kClassName);
    return std::unexpected(results::to_binding_error(std::move(*disposed)));
  }
  return state;
}

// An empty answer becomes null, not an empty ArrayBuffer; the script sees this for a read of 0 and
// for reads after `close()`. Otherwise the bytes are copied, so the buffer does not depend on the
// storage of the answer.
results::Converted read_value(ScriptValueHost& host, core::ReadAnswer bytes) {
  if (!bytes) return host.make_null();
  handles::Value buffer(host.frame().ctx, JS_NewArrayBufferCopy(host.frame().ctx,
                                                                reinterpret_cast<const uint8_t*>(bytes->data()),
                                                                bytes->size()));
  if (buffer.is_exception()) {
    return std::unexpected(qel_core::system::plain_error(qel_core::system::ErrorKind::Error,
                                                         "the bytes read could not be made into an ArrayBuffer"));
  }
  return buffer;
}

// The size is decoded before `this` is looked at, so a call with both wrong reports the argument.
// The byte limit is left to the core: 1048577 decodes as a valid whole number and is only then
// turned down with a RangeError.
AsyncResult read(ScriptValueHost& host) {
  uint64_t size = core::kSocketReadDefault;
  handles::Value argument = host.argument(0);
  if (!service_calls::absent(host, argument.get())) {
    ScriptHost values(host);
    auto read = decode::expect_usize({values, ScriptHost::handle_of(argument.get())});
    if (!read) return std::unexpected(service_calls::invalid_argument("Socket.read", "size", read.error()));
    size = *read;
  }
  auto state = held_socket(host, "read");
  if (!state) return std::unexpected(std::move(state.error()));
  auto operation = core::start_socket_read(*state, size);
  if (!operation) return std::unexpected(results::to_binding_error(std::move(operation.error())));
  return results::adapt(std::move(*operation), read_value);
}

// There is no default as in `read`: an absent argument goes through the string decoding like any
// other value and fails there.
AsyncResult write(ScriptValueHost& host) {
  ScriptHost values(host);
  handles::Value argument = host.argument(0);
  auto text = decode::expect_string({values, ScriptHost::handle_of(argument.get())});
  if (!text) return std::unexpected(service_calls::invalid_argument("Socket.write", "data", text.error()));
  auto state = held_socket(host, "write");
  if (!state) return std::unexpected(std::move(state.error()));
  auto operation = core::start_socket_write(*state, std::move(*text));
  if (!operation) return std::unexpected(results::to_binding_error(std::move(operation.error())));
  return results::adapt(std::move(*operation), results::nothing_value);
}

// Answers at once rather than with a promise, so a wrong `this` throws at the call.
SyncResult close(ScriptValueHost& host) {
  auto state = held_socket(host, "close");
  if (!state) return std::unexpected(std::move(state.error()));
  (*state)->close();
  return host.make_undefined();
}

// The connection operation as a movable piece of work; its answer becomes
// a Socket holding the stream and its unit.
struct Connecting {
  // Moving the struct moves only this pointer, so the operation keeps its address while the work
  // travels into the adapter. It must be set, since `poll` dereferences it unconditionally.
  std::unique_ptr<core::ConnectOperation> operation;
  std::optional<core::ConnectOutcome> poll(const qel_core::executor::Waker& waker) { return operation->poll(waker); }
};

// Descriptor and reservation enter one state and so live and end together. The state has a single
// owner, the `SocketObject`, until a member takes a share through `held_socket`.
results::Converted socket_value(ScriptValueHost& host, core::ConnectedStream stream) {
  auto state = std::make_shared<core::SocketState>(std::move(stream.fd), std::move(stream.reservation));
  auto wrapped = host.wrap_object(std::make_shared<SocketObject>(std::move(state)));
  if (!wrapped) return std::unexpected(qel_core::system::plain_error(qel_core::system::ErrorKind::Error, wrapped.error()));
  return std::move(*wrapped);
}

// A ServicePromise whose error keeps `port` a number: the plain adapter
// passes the core's text properties on unchanged.
class ConnectFuture final : public native_functions::NativeFuture {
 public:
  explicit ConnectFuture(Connecting work) : inner_(results::adapt(std::move(work), socket_value)) {}
  qel_core::executor::Poll poll(const qel_core::executor::Waker& waker) override { return inner_->poll(waker); }
  // Only the error alternative is touched; a resolved Socket passes through as it is.
  components::CallOutcome take_outcome() override {
    components::CallOutcome outcome = inner_->take_outcome();
    if (auto* error = std::get_if<BindingError>(&outcome)) port_as_number(*error);
    return outcome;
  }

 private:
  native_functions::PendingFuture inner_;
};

// Both kinds of failure reach the script as a rejection because the member is a `ServicePromise`:
// `net.connect(5)` does not throw but returns a promise.
AsyncResult connect(ScriptValueHost& host) {
  ScriptHost values(host);
  const qel_core::element::ServiceContext context = values.service_context();
  handles::Value options = host.argument(0);
  auto operation = core::start_connect(context, {values, ScriptHost::handle_of(options.get())});
  if (!operation) return std::unexpected(connection_refusal(std::move(operation.error())));
  return std::make_unique<ConnectFuture>(Connecting{std::move(*operation)});
}

}  // namespace

// Built on the first call, which C++ guards against concurrent initialisation; later calls return
// the same object, so `native_class()` can hand out a reference.
const NativeClass& socket_class() {
  static const NativeClass cls = [] {
    NativeClass built;
    built.name = std::string(kClassName);
    built.type_name = "qel_core::runtime::net::Socket";
    // Hashed from `type_name`, so a change to that text also changes the identity of the class,
    // while the name shown to the script has no part in it.
    built.identity = qel_core::reactive::detail::fnv1a_128(built.type_name);
    using service_calls::class_member;
    // `read` and `write` fill the place of the asynchronous body and leave the synchronous one
    // empty; `close` fills the synchronous one. The 1 for `read` counts `size` although it may be
    // left out.
    built.members = {class_member("read", MemberKind::Method, 1, {}, read),
                     class_member("write", MemberKind::Method, 1, {}, write),
                     class_member("close", MemberKind::Method, 0, close)};
    return built;
  }();
  return cls;
}

library::ServiceObject net_service() {
  // The trailing flags are `spread` and `is_default`: the script gets `connect` as an export of
  // its own and the whole object as the default export.
  return library::service_object("qel_core::runtime::net::Net", "Net",
                                 {library::deferred("connect", library::CallStyle::ServicePromise, {{"options"}}, connect)},
                                 true, true);
}

}  // namespace qel_js::services::net_module
