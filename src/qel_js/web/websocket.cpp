/*
 * Implements the script-facing WebSocket class on top of a separate connection object. The
 * constructor checks its arguments, creates the socket object and opens a connection, passing it a
 * native callback bound to that socket. The connection reports open, message, error and close
 * through the callback, which updates the ready state first and then dispatches an event. In the
 * other direction send(), close() and bufferedAmount call methods of the connection object. Before
 * such calls, and before dispatching, the borrow of the record is given up, because script may run
 * and come back to the same socket.
 */
#include "qel_js/web/websocket.h"

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "qel_core/url/url.h"
#include "qel_js/web/blob.h"
#include "qel_js/web/headers.h"
#include "qel_js/web/iteration.h"
#include "qel_js/web/websocket_connection.h"

namespace qel_js::web::websocket {

// Reports the script values the record holds to the garbage collector. The connection is given a
// callback that holds the socket, and the socket holds the connection, so a cycle can form that
// reference counts alone would not free.
void WebSocketRecord::trace(JSRuntime* rt, JS_MarkFunc* mark) const {
  target.trace(rt, mark);
  connection.mark(rt, mark);
}

namespace {

JsResult<Borrowed<WebSocketRecord>> borrow(JSContext* ctx, JSValueConst value) {
  return brand_check<WebSocketRecord>(ctx, value, kClassName);
}

// Always leaves an exception pending: the DOMException if it could be created, otherwise the error
// raised while creating it. JS_Throw takes over the value, hence release().
Pending throw_dom_exception(JSContext* ctx, std::string_view message, std::string_view name) {
  auto error = new_dom_exception(ctx, message, name);
  if (error) JS_Throw(ctx, error->release());
  return Pending{};
}

JSValue new_text(JSContext* ctx, std::string_view text) { return JS_NewStringLen(ctx, text.data(), text.size()); }

// The protocol list of the constructor's second argument: undefined gives
// none, an object is iterated, anything else is one protocol.
JsResult<std::vector<std::string>> read_protocols(JSContext* ctx, int argc, JSValueConst* argv) {
  std::vector<std::string> protocols;
  if (argc < 2 || JS_IsUndefined(argv[1])) return protocols;
  // An array ['a', 'b'] gives two protocols. Conversion runs per item while iterating, so a
  // failing toString stops the read at that item.
  if (JS_IsObject(argv[1])) {
    auto read = iteration::for_each_value(ctx, argv[1], [&](JSValueConst value) -> JsResult<void> {
      auto text = value_to_string(ctx, value);
      if (!text) return std::unexpected(text.error());
      protocols.push_back(std::move(*text));
      return {};
    });
    if (!read) return std::unexpected(read.error());
  } else {
    auto text = value_to_string(ctx, argv[1]);
    if (!text) return std::unexpected(text.error());
    protocols.push_back(std::move(*text));
  }
  // Each entry is compared only with those before it. For ['a', 'b', 'a'] the search at i = 2
  // finds index 0 and the list is refused; at i = 0 the range is empty, so the first entry cannot
  // count as repeated. The comparison is exact, so "chat" and "Chat" differ.
  for (size_t i = 0; i < protocols.size(); ++i) {
    const std::string& p = protocols[i];
    const bool tokens = headers::is_token(p);
    const bool repeated = std::find(protocols.begin(), protocols.begin() + static_cast<std::ptrdiff_t>(i), p) !=
                          protocols.begin() + static_cast<std::ptrdiff_t>(i);
    if (!tokens || repeated) return std::unexpected(throw_syntax_error(ctx, kInvalidProtocol));
  }
  return protocols;
}

// --- Reports of the connection -------------------------------------------------------

// The `data` of a message event: binary payloads become a Blob over a copy
// of the bytes unless the socket wants ArrayBuffers.
JsResult<Held> message_data(JSContext* ctx, JSValueConst payload, bool arraybuffer) {
  if (!JS_IsString(payload) && !arraybuffer) {
    if (std::optional<std::span<const uint8_t>> bytes = buffer_source_bytes(ctx, payload)) {
      return blob::create_blob(ctx, JS_UNDEFINED,
                               blob::new_blob_data(std::vector<uint8_t>(bytes->begin(), bytes->end()), ""));
    }
  }
  // Reached by strings, by binary payloads when ArrayBuffers are wanted, and by values that give
  // no bytes. All are passed on as another reference to the same value.
  return Held::dup(ctx, payload);
}

// Flags of 0 make the property read-only, non-enumerable and non-configurable.
// JS_DefinePropertyValueStr consumes the value even when it fails, so ownership is released to it
// either way.
bool define_fixed(JSContext* ctx, JSValueConst object, const char* name, Held value) {
  return JS_DefinePropertyValueStr(ctx, object, name, value.release(), 0) >= 0;
}

// callback(type, payload): the state change, then the event.
JsResult<Held> handle_connection_event(JSContext* ctx, JSValueConst, std::span<const JSValueConst> args,
                                       std::span<const JSValue> bound) {
  // The socket was bound in construct(); the connection supplies only the type and the payload.
  JSValueConst socket = bound[0];
  JSValueConst payload = args.size() > 1 ? args[1] : JS_UNDEFINED;
  auto type = value_to_string(ctx, args.empty() ? JS_UNDEFINED : args[0]);
  if (!type) return std::unexpected(type.error());
  std::string protocol;
  // The protocol is read and converted before the record is borrowed, since a property read or a
  // conversion can run script.
  if (*type == "open") {
    auto read = get_property(ctx, payload, "protocol");
    if (!read) return std::unexpected(read.error());
    auto text = value_to_string(ctx, read->get());
    if (!text) return std::unexpected(text.error());
    protocol = std::move(*text);
  }
  bool arraybuffer = false;
  {
    auto record = borrow(ctx, socket);
    if (!record) return std::unexpected(record.error());
    if (*type == "close") {
      (*record)->ready_state = kClosed;
    } else if (*type == "open" && (*record)->ready_state == kClosing) {
      // `close()` came first: the connection closes without an "open".
      Held connection = (*record)->connection.clone();
      // No event is dispatched on this path and the state stays kClosing; a later "close" report
      // moves it to kClosed.
      record->release();
      const std::array<Held, 2> close_args = {Held(ctx, JS_NewInt32(ctx, 1000)), Held(ctx, new_text(ctx, ""))};
      const std::array<JSValueConst, 2> raw = {close_args[0].get(), close_args[1].get()};
      auto closed = invoke_method(ctx, connection.get(), "close", raw);
      if (!closed) return std::unexpected(closed.error());
      return Held(ctx, JS_UNDEFINED);
    } else if (*type == "open") {
      (*record)->ready_state = kOpen;
      (*record)->protocol = std::move(protocol);
    }
    // Copied out while the record is borrowed, because the message data is built after this block
    // has ended the borrow.
    arraybuffer = (*record)->binary_arraybuffer;
  }

  std::unique_ptr<event::EventRecord> made = event::new_event_record(ctx, *type, {});
  made->is_trusted = true;  // reported by the connection, not made by script
  auto event = event::wrap_event(ctx, JS_UNDEFINED, kEventClass, std::move(made));
  if (!event) return std::unexpected(event.error());
  JSValueConst target = event->get();
  // The extra properties are added before dispatch so that listeners see them. For "error" the
  // payload itself becomes the message; for "close" three fields are copied from the payload
  // object.
  if (*type == "message") {
    auto data = message_data(ctx, payload, arraybuffer);
    if (!data || !define_fixed(ctx, target, "data", std::move(*data))) return std::unexpected(Pending{});
  } else if (*type == "close") {
    for (const char* name : {"code", "reason", "wasClean"}) {
      auto value = get_property(ctx, payload, name);
      if (!value || !define_fixed(ctx, target, name, std::move(*value))) return std::unexpected(Pending{});
    }
  } else if (*type == "error") {
    if (!define_fixed(ctx, target, "message", Held::dup(ctx, payload))) return std::unexpected(Pending{});
  }
  if (event::dispatch(ctx, socket, target) == event::DispatchResult::Failed) return std::unexpected(Pending{});
  return Held(ctx, JS_UNDEFINED);
}

// --- Members ------------------------------------------------------------------------

JSValue construct(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) {
  // The URL is converted and parsed before the protocols are touched, so a bad URL is reported
  // without iterating the second argument.
  auto url_text = value_to_string(ctx, arg(argc, argv, 0));
  if (!url_text) return JS_EXCEPTION;
  auto parsed = qel_core::url::parse(*url_text);
  if (!parsed) return (throw_syntax_error(ctx, websocket_connection::kInvalidUrl), JS_EXCEPTION);
  auto protocols = read_protocols(ctx, argc, argv);
  if (!protocols) return JS_EXCEPTION;

  auto record = std::make_unique<WebSocketRecord>();
  record->url = std::string(parsed->href());
  // A copy is needed because the record is moved into the object on the next line, while connect()
  // still needs the text. It is the parsed href, not the text that script passed.
  const std::string url = record->url;
  auto object = create_web_object(ctx, new_target, kWebSocketClass, std::move(record));
  if (!object) return JS_EXCEPTION;
  // Binding a clone of the object keeps the socket alive for as long as the callback is held, even
  // if script drops its own reference.
  auto callback = new_native_function(ctx, "", 2, handle_connection_event, held_list(object->clone()));
  if (!callback) return JS_EXCEPTION;
  auto connection = websocket_connection::connect(ctx, url, std::move(*protocols), callback->get());
  if (!connection) return JS_EXCEPTION;
  // The connection can be stored only now: connect() needs the callback, and the callback needs
  // the finished object. The borrow is released before the object is handed to the caller.
  auto own = borrow(ctx, object->get());
  if (!own) return JS_EXCEPTION;
  (*own)->connection = std::move(*connection);
  own->release();
  return object->release();
}

JSValue url_getter(JSContext* ctx, JSValueConst this_val, int, JSValueConst*) {
  auto record = borrow(ctx, this_val);
  if (!record) return JS_EXCEPTION;
  return new_text(ctx, (*record)->url);
}

JSValue ready_state_getter(JSContext* ctx, JSValueConst this_val, int, JSValueConst*) {
  auto record = borrow(ctx, this_val);
  if (!record) return JS_EXCEPTION;
  return JS_NewInt32(ctx, (*record)->ready_state);
}

JSValue protocol_getter(JSContext* ctx, JSValueConst this_val, int, JSValueConst*) {
  auto record = borrow(ctx, this_val);
  if (!record) return JS_EXCEPTION;
  return new_text(ctx, (*record)->protocol);
}

// The record is borrowed only to check the receiver; the answer is an empty string for every
// socket.
JSValue extensions_getter(JSContext* ctx, JSValueConst this_val, int, JSValueConst*) {
  auto record = borrow(ctx, this_val);
  if (!record) return JS_EXCEPTION;
  return new_text(ctx, "");
}

JSValue buffered_amount_getter(JSContext* ctx, JSValueConst this_val, int, JSValueConst*) {
  auto record = borrow(ctx, this_val);
  if (!record) return JS_EXCEPTION;
  Held connection = (*record)->connection.clone();
  record->release();
  // A record without a connection object has nothing queued to ask about, so it reports 0.
  if (!JS_IsObject(connection.get())) return JS_NewInt32(ctx, 0);
  return returned(invoke_method(ctx, connection.get(), "bufferedAmount"));
}

JSValue binary_type_getter(JSContext* ctx, JSValueConst this_val, int, JSValueConst*) {
  auto record = borrow(ctx, this_val);
  if (!record) return JS_EXCEPTION;
  return new_text(ctx, (*record)->binary_arraybuffer ? "arraybuffer" : "blob");
}

JSValue binary_type_setter(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) {
  auto text = value_to_string(ctx, arg(argc, argv, 0));
  if (!text) return JS_EXCEPTION;
  // Any other text is ignored without an error, and before the receiver is checked. The setting is
  // read when a message is reported, so a change affects later messages only.
  if (*text != "arraybuffer" && *text != "blob") return JS_UNDEFINED;
  auto record = borrow(ctx, this_val);
  if (!record) return JS_EXCEPTION;
  (*record)->binary_arraybuffer = *text == "arraybuffer";
  return JS_UNDEFINED;
}

// The four handler attributes; magic picks the type.
constexpr std::array<const char*, 4> kHandlerTypes = {"open", "message", "error", "close"};

JSValue handler_getter(JSContext* ctx, JSValueConst this_val, int, JSValueConst*, int magic) {
  auto record = borrow(ctx, this_val);
  if (!record) return JS_EXCEPTION;
  return event::event_handler_value(ctx, (*record)->target, kHandlerTypes[static_cast<size_t>(magic)]);
}

JSValue handler_setter(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv, int magic) {
  auto record = borrow(ctx, this_val);
  if (!record) return JS_EXCEPTION;
  event::set_event_handler(ctx, (*record)->target, kHandlerTypes[static_cast<size_t>(magic)], arg(argc, argv, 0));
  return JS_UNDEFINED;
}

// An accessor entry takes a plain function without a magic argument, so the index into
// kHandlerTypes is fixed as a template parameter instead.
template <int kType>
JSValue handler_get(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) {
  return handler_getter(ctx, this_val, argc, argv, kType);
}
template <int kType>
JSValue handler_set(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) {
  return handler_setter(ctx, this_val, argc, argv, kType);
}

JSValue send_method(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) {
  auto record = borrow(ctx, this_val);
  if (!record) return JS_EXCEPTION;
  const uint8_t state = (*record)->ready_state;
  if (state == kConnecting) {
    record->release();
    return (throw_dom_exception(ctx, kIsConnecting, event::kInvalidStateError), JS_EXCEPTION);
  }
  // While closing or closed, send() does nothing and returns undefined, and its argument is not
  // looked at. Only the connecting state throws.
  if (state != kOpen) return JS_UNDEFINED;
  Held connection = (*record)->connection.clone();
  record->release();
  const std::array<JSValueConst, 1> data = {arg(argc, argv, 0)};
  auto sent = invoke_method(ctx, connection.get(), "send", data);
  return sent ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue close_method(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) {
  double code = 1000;
  if (argc > 0 && !JS_IsUndefined(argv[0])) {
    auto number = to_number(ctx, argv[0]);
    if (!number) return JS_EXCEPTION;
    code = *number;
  }
  // Written as a negated acceptance test so that NaN, for which every comparison is false, is
  // refused. 1000, 3000 and 4999 pass; 1001, 5000 and 3000.5 throw. The later cast to int32_t is
  // therefore exact.
  if (!(code == 1000 || (code >= 3000 && code <= 4999 && std::trunc(code) == code))) {
    return (throw_dom_exception(ctx, kInvalidCloseCode, kInvalidAccessError), JS_EXCEPTION);
  }
  std::string reason;
  if (argc > 1 && !JS_IsUndefined(argv[1])) {
    auto text = value_to_string(ctx, argv[1]);
    if (!text) return JS_EXCEPTION;
    // size() counts bytes, not characters, so a reason with non-ASCII text reaches the limit
    // sooner.
    if (text->size() > kReasonLimit) return (throw_syntax_error(ctx, kReasonTooLong), JS_EXCEPTION);
    reason = std::move(*text);
  }
  // Arguments are checked before the state, so a bad code throws even on a closed socket. A
  // repeated close() with valid arguments returns here without effect, and the state becomes
  // kClosing before the connection is called, so a nested close() also stops at this check.
  auto record = borrow(ctx, this_val);
  if (!record) return JS_EXCEPTION;
  if ((*record)->ready_state != kConnecting && (*record)->ready_state != kOpen) return JS_UNDEFINED;
  (*record)->ready_state = kClosing;
  Held connection = (*record)->connection.clone();
  record->release();
  const std::array<Held, 2> close_args = {Held(ctx, JS_NewInt32(ctx, static_cast<int32_t>(code))),
                                          Held(ctx, new_text(ctx, reason))};
  const std::array<JSValueConst, 2> raw = {close_args[0].get(), close_args[1].get()};
  return invoke_method(ctx, connection.get(), "close", raw) ? JS_UNDEFINED : JS_EXCEPTION;
}

constexpr std::array<MethodEntry, 2> kMethods = {{
    {MethodKind::Named, "send", send_method, 1},
    {MethodKind::Named, "close", close_method, 0},
}};
// A null setter marks a read-only attribute. The template numbers of the handler attributes must
// follow the order of kHandlerTypes: 2 is "error" and 3 is "close".
constexpr std::array<AccessorEntry, 10> kAccessors = {{
    {"url", url_getter, nullptr},
    {"readyState", ready_state_getter, nullptr},
    {"protocol", protocol_getter, nullptr},
    {"extensions", extensions_getter, nullptr},
    {"bufferedAmount", buffered_amount_getter, nullptr},
    {"binaryType", binary_type_getter, binary_type_setter},
    {"onopen", handler_get<0>, handler_set<0>},
    {"onmessage", handler_get<1>, handler_set<1>},
    {"onerror", handler_get<2>, handler_set<2>},
    {"onclose", handler_get<3>, handler_set<3>},
}};
constexpr std::array<ConstantEntry, 4> kConstants = {{
    {"CONNECTING", kConnecting},
    {"OPEN", kOpen},
    {"CLOSING", kClosing},
    {"CLOSED", kClosed},
}};

}  // namespace

// The tables have static storage, so they outlive the returned value and it may refer to them.
ClassMembers members() { return {kMethods, kAccessors, {}, kConstants, construct}; }

}  // namespace qel_js::web::websocket
