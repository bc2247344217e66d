// The script's WebSocket class and its connection layer over a scripted
// transport: the constructor's checks, the states and their events, the
// argument checks of `send` and `close`, the handler attributes, the
// per-runtime quota, refusals delivered as events, the incoming queue's
// flow control and limits, and the cleanup.
#include "qel_js/web/websocket.h"

#include <gtest/gtest.h>

#include <string>

#include "qel_core/access/capabilities.h"
#include "qel_core/reactive/reactive.h"
#include "qel_core/system/quota.h"
#include "qel_js/services/service_fixture.h"
#include "qel_js/web/websocket_connection.h"
#include "testing/scripted_websocket.h"
#include "testing/websocket_server.h"

namespace qel_js::web {
namespace {

namespace sys = qel_core::system;
using qel_testing::ScriptedLink;
using qel_testing::ScriptedTransport;

sys::WebSocketMessage text(std::string bytes) { return {sys::MessageKind::Text, std::move(bytes)}; }
sys::WebSocketMessage binary(std::string bytes) { return {sys::MessageKind::Binary, std::move(bytes)}; }
// The leading true is the clean flag, which scripts see as `wasClean`.
sys::TransportEvent clean_close(uint16_t code, std::string reason) {
  return sys::TransportClosed{true, code, std::move(reason)};
}

// Owners made by `underOwner`, disposed by `disposeOwners`.
thread_local std::vector<uint32_t> t_owners;

JSValue under_owner(JSContext* ctx, JSValueConst, int, JSValueConst* argv) {
  state::JsContextState& st = *state::context_state(ctx);
  // The owner calls below work on the current reactive runtime, which this scope sets for the
  // length of the call.
  qel_core::reactive::RuntimeScope scope(*st.reactive);
  const uint32_t owner = qel_core::reactive::create_owner();
  t_owners.push_back(owner);
  // While the owner is pushed, a socket made by the callback files its cleanup with it, so that
  // disposeOwners can end that socket later.
  const qel_core::reactive::OwnerGuard guard = qel_core::reactive::push_owner(owner);
  JSValue result = JS_Call(ctx, argv[0], JS_UNDEFINED, 0, nullptr);
  // Reached also when the script threw, because JS_Call reports that as a value; the owner stack
  // stays balanced and the exception is returned.
  qel_core::reactive::pop_owner(guard);
  return result;
}

void dispose_owners(qel_core::reactive::ReactiveRuntime& runtime) {
  qel_core::reactive::RuntimeScope scope(runtime);
  for (uint32_t owner : t_owners) qel_core::reactive::dispose_node(owner);
  // Emptied so that TearDown does not dispose again what a script has disposed already.
  t_owners.clear();
}

JSValue dispose_owners_entry(JSContext* ctx, JSValueConst, int, JSValueConst*) {
  dispose_owners(*state::context_state(ctx)->reactive);
  return JS_UNDEFINED;
}

// The connection layer's own object, for what the class never reaches:
// `connectLayer(url, protocols, callback)`.
JSValue connect_layer(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  auto url = value_to_string(ctx, arg(argc, argv, 0));
  if (!url) return JS_EXCEPTION;
  // The second script argument is not read: the protocol list passed on is always empty, and the
  // callback is the third argument.
  return returned(websocket_connection::connect(ctx, *url, {}, arg(argc, argv, 2)));
}

class WebSocketClass : public services::testing_support::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    qel_core::access::Capabilities grants;
    // One granted host; a URL with another host, such as other.test, meets the grant refusal.
    grants.network.hosts = {"echo.test"};
    grant(grants);
    context_state().shared->services.websocket_transport = transport_;
    host::enter_js(host(), [](JSContext* ctx) {
      handles::Value global = handles::global_object(ctx);
      JS_SetPropertyStr(ctx, global.get(), "underOwner", JS_NewCFunction(ctx, under_owner, "underOwner", 1));
      JS_SetPropertyStr(ctx, global.get(), "disposeOwners",
                        JS_NewCFunction(ctx, dispose_owners_entry, "disposeOwners", 0));
      JS_SetPropertyStr(ctx, global.get(), "connectLayer", JS_NewCFunction(ctx, connect_layer, "connectLayer", 3));
    });
    // `watch(ws)` logs every event of a socket into `log`.
    run("globalThis.log = [];"
        "globalThis.watch = (ws, name = 'ws') => {"
        "  ws.onopen = () => log.push(name + ' open ' + JSON.stringify(ws.protocol) + ' ' + ws.readyState);"
        "  ws.onmessage = (e) => log.push(name + ' message ' + (typeof e.data === 'string' ? JSON.stringify(e.data)"
        "    : e.data instanceof Blob ? 'Blob(' + e.data.size + ',' + JSON.stringify(e.data.type) + ')'"
        "    : e.data instanceof ArrayBuffer ? 'ArrayBuffer(' + [...new Uint8Array(e.data)].join(':') + ')'"
        "    : String(e.data)));"
        "  ws.onerror = (e) => log.push(name + ' error ' + e.message);"
        "  ws.onclose = (e) => log.push(name + ' close ' + e.code + ' ' + JSON.stringify(e.reason) + ' ' +"
        "    e.wasClean + ' ' + ws.readyState);"
        "  return ws; };"
        "globalThis.attempt = (f) => { try { return 'returned ' + f(); } catch (e) {"
        "  return 'throws ' + e.constructor.name + (e.name !== e.constructor.name ? ' ' + e.name : '') + ': ' +"
        "  e.message + (e.code && typeof e.code === 'string' ? ' [' + e.code + ']' : ''); } };");
  }
  void TearDown() override {
    // Runs before the base fixture goes, because the cleanups it sets off are script functions and
    // need a living context.
    dispose_owners(reactive_runtime);
    ServiceFixture::TearDown();
  }

  // The log so far, joined with "|", and emptied.
  std::string logged() {
    // Settling first lets the delivery tasks run, so events that were fed but not yet delivered
    // show up here. Emptying the log makes the next expectation cover later events alone.
    settle();
    std::string out = eval_string("log.join('|')");
    run("log.length = 0;");
    return out;
  }
  // at() throws for a connection that was never opened, where operator[] would read past the end.
  ScriptedLink& link(size_t i = 0) { return *transport_->links.at(i); }
  void feed(sys::TransportEvent event, size_t i = 0) {
    // The sink is empty once the connection has been dropped. A failed ASSERT leaves this helper
    // and not the test that called it.
    ASSERT_TRUE(link(i).sink) << "the sink was let go";
    link(i).sink(std::move(event));
  }
  // A watched socket `ws`, opened.
  void open_socket(const std::string& protocols = "") {
    run("globalThis.ws = watch(new WebSocket('ws://echo.test/chat'" + protocols + "));");
    // Feeds link 0, so this helper suits a test that has opened no other socket before.
    feed(sys::TransportOpened{});
    ASSERT_EQ(logged(), "ws open \"\" 1");
  }
  uint64_t connections_used() {
    return context_state().shared->services.ledger->used(sys::kWebSocketConnections);
  }

  // The fixture keeps its own reference, so the links can be inspected even after a test has taken
  // the transport away from the services.
  std::shared_ptr<ScriptedTransport> transport_ = std::make_shared<ScriptedTransport>();
};

TEST_F(WebSocketClass, TheConstructorChecksTheUrlAndTheProtocols) {
  struct Case {
    const char* script;
    const char* result;
    std::vector<std::string> requested;  // when it connected
  };
  // null turns into the text "null" and is asked for as a protocol, while undefined and an empty
  // list ask for none. "chat" and "CHAT" differ in case and so are no duplicates; any iterable
  // serves as a list, but a plain object is refused.
  const Case cases[] = {
      {"new WebSocket('WS://ECHO.TEST').url", "returned ws://echo.test/", {}},
      {"new WebSocket('ws://echo.test/', null).protocol", "returned ", {"null"}},
      {"new WebSocket('ws://echo.test/', []).readyState", "returned 0", {}},
      {"new WebSocket('ws://echo.test/', undefined).readyState", "returned 0", {}},
      {"new WebSocket('ws://echo.test/', 'chat').extensions", "returned ", {"chat"}},
      {"new WebSocket('ws://echo.test/', ['chat', 'CHAT']).readyState", "returned 0", {"chat", "CHAT"}},
      {"new WebSocket('ws://echo.test/', new Set(['a', 'b'])).readyState", "returned 0", {"a", "b"}},
      {"new WebSocket('/chat')", "throws SyntaxError: Invalid WebSocket URL", {}},
      {"new WebSocket('ws://echo.test/', ['a', 'a'])", "throws SyntaxError: Invalid or duplicate WebSocket protocol", {}},
      {"new WebSocket('ws://echo.test/', [''])", "throws SyntaxError: Invalid or duplicate WebSocket protocol", {}},
      {"new WebSocket('ws://echo.test/', 'a b')", "throws SyntaxError: Invalid or duplicate WebSocket protocol", {}},
      {"new WebSocket('ws://echo.test/', {})", "throws TypeError: value is not iterable", {}},
      {"new WebSocket('ws://echo.test/', { [Symbol.iterator]: () => 5 })",
       "throws TypeError: iterator is not an object", {}},
      {"new WebSocket('https://echo.test/')",
       "throws SyntaxError: WebSocket requires a ws/wss URL without credentials or fragment", {}},
      {"new WebSocket('ws://me@echo.test/')",
       "throws SyntaxError: WebSocket requires a ws/wss URL without credentials or fragment", {}},
      {"new WebSocket('ws://echo.test/#top')",
       "throws SyntaxError: WebSocket requires a ws/wss URL without credentials or fragment", {}},
      {"WebSocket('ws://echo.test/')", "throws TypeError: must be called with new", {}},
      {"(() => { class Mine extends WebSocket {} const m = new Mine('ws://echo.test/');"
       " return [m instanceof Mine, m.url].join(); })()",
       "returned true,ws://echo.test/", {}},
  };
  for (const Case& c : cases) {
    // The count before the call shows whether the constructor went as far as the transport.
    const size_t before = transport_->links.size();
    EXPECT_EQ(eval_string(std::string("attempt(() => ") + c.script + ")"), c.result) << c.script;
    if (std::string_view(c.result).starts_with("returned")) {
      // An ASSERT, since back() on the next line must not read an older link or an empty list.
      ASSERT_EQ(transport_->links.size(), before + 1) << c.script;
      EXPECT_EQ(transport_->links.back()->request.subprotocols, c.requested) << c.script;
      EXPECT_TRUE(transport_->links.back()->request.headers.empty());
    } else {
      // A constructor that throws must not have opened anything.
      EXPECT_EQ(transport_->links.size(), before) << c.script << " reached the transport";
    }
  }
  // The length is 1 because the protocols are optional; the state constants are found on the class
  // and on its prototype.
  EXPECT_EQ(eval_string("[WebSocket.length, WebSocket.CLOSING, WebSocket.prototype.OPEN,"
                        " Object.getPrototypeOf(WebSocket.prototype) === EventTarget.prototype,"
                        " new WebSocket('ws://echo.test/') instanceof EventTarget].join()"),
            "1,2,1,true,true");

  // Comes last, as each case above needs the transport.
  context_state().shared->services.websocket_transport = nullptr;
  EXPECT_EQ(eval_string("attempt(() => new WebSocket('ws://echo.test/'))"),
            "throws Error: The host has no WebSocket transport configured [ERR_FEATURE_UNAVAILABLE_ON_PLATFORM]");
}

TEST_F(WebSocketClass, ReportsBecomeEventsInTheirOrder) {
  run("globalThis.ws = watch(new WebSocket('ws://echo.test/', ['chat', 'json']));"
      "log.push('send ' + attempt(() => ws.send('early')));");
  // Nothing has opened yet, so the log holds nothing but the early send's exception.
  EXPECT_EQ(logged(), "send throws DOMException InvalidStateError: WebSocket is connecting");
  feed(sys::TransportOpened{"json"});
  feed(text("h\u00e9"));
  // The length is given because the first byte is zero, where a plain C string would end.
  feed(binary(std::string("\x00\xff", 2)));
  EXPECT_EQ(logged(), "ws open \"json\" 1|ws message \"h\u00e9\"|ws message Blob(2,\"\")");
  // Fed before the listener exists, yet the listener hears it: the event waits in the queue until
  // logged() settles.
  feed(text("flags"));
  run("ws.addEventListener('message', (e) => log.push([e.isTrusted, e.bubbles, e.cancelable, e.type,"
      " Object.getOwnPropertyDescriptor(e, 'data').writable, e instanceof Event].join()), { once: true });");
  EXPECT_EQ(logged(), "ws message \"flags\"|true,false,false,message,false,true");
  // A case variant is ignored; "arraybuffer" turns binary data into ArrayBuffers.
  run("ws.binaryType = 'ArrayBuffer'; log.push(ws.binaryType); ws.binaryType = 'arraybuffer';"
      "log.push(ws.binaryType);");
  feed(binary("\x01\x02"));
  EXPECT_EQ(logged(), "blob|arraybuffer|ws message ArrayBuffer(1:2)");
  // The sizes add up to the 10 expected: 3 for "out", 2 for the one 16-bit element, 2 for the
  // subarray 8 and 9, and 3 for the slice "bcd".
  run("ws.send('out'); ws.send(new Uint16Array([0x0201]).buffer); ws.send(new Uint8Array([7, 8, 9]).subarray(1));"
      "ws.send(new Blob(['abcdef']).slice(1, 4));"
      "log.push('buffered ' + ws.bufferedAmount);");
  EXPECT_EQ(logged(), "buffered 10");
  // 0x0201 is stored low byte first, hence 1 then 2; the subarray and the slice send their own
  // window and not the whole buffer behind it.
  const std::vector<sys::WebSocketMessage> sent = {text("out"), binary("\x01\x02"), binary("\x08\x09"),
                                                    binary("bcd")};
  EXPECT_EQ(link().sent, sent);

  // The second close is ignored and the late send returns without throwing, unlike the send during
  // CONNECTING above.
  run("ws.close(4000, 'bye'); log.push('state ' + ws.readyState); ws.close(); log.push(attempt(() => ws.send('x')));");
  EXPECT_EQ(link().closes, (std::vector<std::pair<uint16_t, std::string>>{{4000, "bye"}})) << "one close only";
  EXPECT_EQ(link().sent.size(), 4u) << "nothing is sent once closing";
  feed(clean_close(4000, "bye"));
  EXPECT_EQ(logged(), "state 2|returned undefined|ws close 4000 \"bye\" true 3");
  // Delivering "close" ended the task, and with it went the connection and the quota unit.
  EXPECT_TRUE(link().dropped);
  // The connection object's weak link has expired, so the answer is 0 and no longer the 10 from
  // before.
  EXPECT_EQ(eval_string("ws.bufferedAmount"), "0");
  EXPECT_EQ(connections_used(), 0u);
}

TEST_F(WebSocketClass, CloseChecksItsCodeAndReasonBeforeTheReceiver) {
  open_socket();
  struct Case {
    const char* call;
    const char* result;
  };
  // null is not taken as "no code". The reason is measured in UTF-8 bytes: 62 times a two-byte
  // letter makes 124, one over the limit. With a wrong receiver the bad code is still what is
  // reported; without a code, the receiver is.
  const Case cases[] = {
      {"ws.close(1001)", "throws DOMException InvalidAccessError: Invalid close code"},
      {"ws.close(2999)", "throws DOMException InvalidAccessError: Invalid close code"},
      {"ws.close(5000)", "throws DOMException InvalidAccessError: Invalid close code"},
      {"ws.close(3000.5)", "throws DOMException InvalidAccessError: Invalid close code"},
      {"ws.close(NaN)", "throws DOMException InvalidAccessError: Invalid close code"},
      {"ws.close(null)", "throws DOMException InvalidAccessError: Invalid close code"},
      {"ws.close(3000, 'r'.repeat(124))", "throws SyntaxError: Close reason exceeds 123 bytes"},
      {"ws.close(3000, '\u00e9'.repeat(62))", "throws SyntaxError: Close reason exceeds 123 bytes"},
      {"WebSocket.prototype.close.call({}, 1001)", "throws DOMException InvalidAccessError: Invalid close code"},
      {"WebSocket.prototype.close.call({})", "throws TypeError: Illegal invocation: not a WebSocket"},
      {"WebSocket.prototype.send.call({}, 'x')", "throws TypeError: Illegal invocation: not a WebSocket"},
      {"Object.getOwnPropertyDescriptor(WebSocket.prototype, 'url').get.call(new EventTarget())",
       "throws TypeError: Illegal invocation: not a WebSocket"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval_string(std::string("attempt(() => ") + c.call + ")"), c.result) << c.call;
  // No refused call reached the transport or moved the state away from OPEN.
  EXPECT_TRUE(link().closes.empty());
  EXPECT_EQ(eval_string("ws.readyState"), "1");

  // Accepted codes and reasons; each socket closes once.
  for (const char* call : {"close()", "close(1000)", "close(3000, 'r'.repeat(123))", "close(4999, '\u00e9')"}) {
    // These sockets are still connecting; the close is passed on at once, so no event has to be
    // fed.
    run(std::string("globalThis.s = new WebSocket('ws://echo.test/'); s.") + call + ";");
  }
  // Calling close() without arguments sends 1000 and an empty reason. 123 bytes is the longest
  // reason taken, and 4999 the highest code tried here.
  const std::vector<std::pair<uint16_t, std::string>> expected[] = {
      {{1000, ""}}, {{1000, ""}}, {{3000, std::string(123, 'r')}}, {{4999, "\u00e9"}}};
  // Link 0 belongs to open_socket, so case i is link i + 1.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(link(i + 1).closes, expected[i]) << i;
}

TEST_F(WebSocketClass, CloseWhileConnectingGivesNoOpenAndClosesWith1000) {
  run("globalThis.ws = watch(new WebSocket('ws://echo.test/')); ws.close(4001, 'early');"
      "log.push('state ' + ws.readyState);");
  // The script's own code goes out at once, before the server has answered.
  EXPECT_EQ(link().closes, (std::vector<std::pair<uint16_t, std::string>>{{4001, "early"}}));
  // The late opening is not reported; the class answers it with a second close of 1000, which is
  // the extra entry expected below.
  feed(sys::TransportOpened{});
  EXPECT_EQ(logged(), "state 2");
  EXPECT_EQ(link().closes, (std::vector<std::pair<uint16_t, std::string>>{{4001, "early"}, {1000, ""}}));
  // "close" is still delivered, and it alone moves the state from 2 to 3.
  feed(clean_close(1000, ""));
  EXPECT_EQ(logged(), "ws close 1000 \"\" true 3");
}

TEST_F(WebSocketClass, HandlersRunWhereTheyWereFirstSet) {
  open_socket();
  // Setting null first must not take a place in the order. Handler A takes the first place, the
  // listener the second, and B inherits A's place.
  run("ws.onmessage = null; log.push(String(ws.onmessage));"
      "ws.onmessage = () => log.push('handler A');"
      "ws.addEventListener('message', () => log.push('listener'));"
      "ws.onmessage = () => log.push('handler B');");  // replaced in place: still first
  feed(text("1"));
  EXPECT_EQ(logged(), "null|handler B|listener");
  // A number clears the handler and gives up its place, so handler C is registered anew and runs
  // after the listener.
  run("ws.onmessage = 5; log.push(String(ws.onmessage)); ws.onmessage = () => log.push('handler C');");
  feed(text("2"));
  EXPECT_EQ(logged(), "null|listener|handler C");
  // An object that cannot be called is kept, unlike a number, and reads back as the same object.
  run("const o = {}; ws.onerror = o; log.push(String(ws.onerror === o));");
  EXPECT_EQ(logged(), "true");
}

TEST_F(WebSocketClass, TheThirtyThirdConnectionWaitsForOneToClose) {
  // None of these sockets opens; a unit is taken when connecting and not at "open".
  run("globalThis.sockets = []; for (let i = 0; i < 32; i++) sockets.push(new WebSocket('ws://echo.test/'));");
  EXPECT_EQ(eval_string("attempt(() => new WebSocket('ws://echo.test/'))"),
            "throws Error: At most 32 concurrent WebSockets are allowed per VM [ERR_QEL_QUOTA_EXCEEDED]");
  // Puts the close into the queue of the sixth socket, but its task has not run yet.
  feed(sys::TransportClosed{false, 1006, ""}, 5);
  EXPECT_EQ(eval_string("attempt(() => new WebSocket('ws://echo.test/'))"),
            "throws Error: At most 32 concurrent WebSockets are allowed per VM [ERR_QEL_QUOTA_EXCEEDED]")
      << "the unit is held until the close is delivered";
  // The task now delivers the close and returns the unit, leaving 31 in use; the next socket
  // brings it back to 32.
  settle();
  EXPECT_EQ(eval_string("attempt(() => new WebSocket('ws://echo.test/').readyState)"), "returned 0");
  EXPECT_EQ(connections_used(), 32u);
}

TEST_F(WebSocketClass, RefusalsAfterTheChecksArriveAsErrorAndClose) {
  run("globalThis.a = watch(new WebSocket('ws://other.test/x'), 'a');");
  // The grant stopped socket a before the transport; this makes the transport itself fail for
  // socket b.
  transport_->open_error = sys::ServiceError{"connecting to echo.test failed: refused"};
  run("globalThis.b = watch(new WebSocket('ws://echo.test/'), 'b');");
  // Read before logged() settles: a never took a unit, and b gave its unit back as soon as the
  // open failed.
  EXPECT_EQ(connections_used(), 0u);
  EXPECT_EQ(logged(),
            "a error a WebSocket to `ws://other.test/x` is not granted; add its host to capabilities.network.hosts or a "
            "GET rule in capabilities.network.http|a close 1006 \"\" false 3|"
            "b error connecting to echo.test failed: refused|b close 1006 \"\" false 3");
  EXPECT_EQ(transport_->links.size(), 0u) << "the ungranted host never reached the transport";

  // A host gate refuses the same way.
  transport_->open_error.reset();
  using Gate = qel_core::element::NetworkGate::element_type;
  // The host is granted and the open error is cleared, so the gate is the one refusal left.
  context_state().shared->services.network_gate =
      std::make_shared<Gate>([](std::string_view url) -> std::expected<void, sys::ServiceError> {
        // The message repeats the URL it was given, which shows that the gate sees the serialised
        // form with its trailing slash.
        return std::unexpected(sys::ServiceError{std::string("offline: ") + std::string(url)});
      });
  run("watch(new WebSocket('ws://echo.test/'), 'c');");
  EXPECT_EQ(logged(), "c error offline: ws://echo.test/|c close 1006 \"\" false 3");
}

TEST_F(WebSocketClass, AProtocolTheScriptDidNotAskForEndsTheConnection) {
  struct Case {
    const char* protocols;
    const char* chosen;
    const char* logged;
  };
  // An answer needs an exact match in the list, so "Chat" fails against "chat". An empty answer is
  // accepted even when protocols were asked for.
  const Case cases[] = {
      {"", "chat", "ws error Server selected an unrequested protocol|ws close 1006 \"\" false 3"},
      {", ['chat']", "Chat", "ws error Server selected an unrequested protocol|ws close 1006 \"\" false 3"},
      {", ['chat']", "", "ws open \"\" 1"},
      {", ['a', 'chat']", "chat", "ws open \"chat\" 1"},
  };
  // Each case opens one connection, so the case index is also the link index.
  for (size_t i = 0; i < std::size(cases); ++i) {
    run(std::string("globalThis.ws = watch(new WebSocket('ws://echo.test/'") + cases[i].protocols + "));");
    feed(sys::TransportOpened{cases[i].chosen}, i);
    EXPECT_EQ(logged(), cases[i].logged) << cases[i].protocols << " " << cases[i].chosen;
  }
  // Link 0 was ended by the unrequested protocol, while link 2 opened and has to stay connected.
  EXPECT_TRUE(link(0).dropped);
  EXPECT_FALSE(link(2).dropped);
}

TEST_F(WebSocketClass, ABurstIsPausedNotDroppedAndArrivesInOrder) {
  open_socket();
  // The transport honours the pause: it holds messages while paused and
  // delivers on once the task has drained the queue.
  int paused_at = -1;
  for (int i = 0; i < 100; ++i) {
    // Settling lets the task drain the queue and resume the link. Feeding on regardless would
    // overflow the queue at the next message.
    while (link().paused()) {
      if (paused_at < 0) paused_at = i;
      settle();
    }
    feed(text(std::to_string(i)));
  }
  settle();
  // The "open" event was delivered by open_socket, so messages 0 to 31 fill the queue alone and
  // the pause is seen before message 32.
  EXPECT_EQ(paused_at, 32) << "the transport is paused once 32 events wait";
  // The last settle emptied the queue, which is below the 16 events at which reading resumes.
  EXPECT_FALSE(link().paused());
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += (i ? "|" : "") + std::string("ws message \"") + std::to_string(i) + "\"";
  EXPECT_EQ(logged(), expected);
  EXPECT_FALSE(link().dropped);
}

TEST_F(WebSocketClass, TheQueueLimitsOverflowAfterTheQueuedEvents) {
  struct Case {
    const char* what;
    std::vector<sys::TransportEvent> events;
    std::string logged;
  };
  std::vector<Case> cases;
  {
    // The size equals the limit and does not pass it, and the queue held just the opening event,
    // so the message is taken.
    std::vector<sys::TransportEvent> events = {sys::TransportOpened{}, binary(std::string(8388608, 'x'))};
    cases.push_back({"a message of exactly 8 MiB", std::move(events), "ws open \"\" 1|ws message Blob(8388608,\"\")"});
  }
  {
    // The oversized message marks the overflow; "before" is still delivered, and "after" is
    // dropped because it comes later.
    std::vector<sys::TransportEvent> events = {sys::TransportOpened{}, text("before"), binary(std::string(8388609, 'x')),
                                               text("after")};
    cases.push_back({"one byte more", std::move(events),
                     "ws open \"\" 1|ws message \"before\"|ws error WebSocket incoming queue exceeds its limit|"
                     "ws close 1006 \"\" false 3"});
  }
  {
    // A transport that ignores the pause: the 33rd event overflows.
    std::vector<sys::TransportEvent> events = {sys::TransportOpened{}};
    std::string logged = "ws open \"\" 1";
    // The opening event takes one of the 32 places, so messages 0 to 30 fill the queue and message
    // 31 overflows it, which is why 31 is missing from the expected log.
    for (int i = 0; i < 32; ++i) {
      events.push_back(text(std::to_string(i)));
      if (i < 31) logged += "|ws message \"" + std::to_string(i) + "\"";
    }
    logged += "|ws error WebSocket incoming queue exceeds its limit|ws close 1006 \"\" false 3";
    cases.push_back({"33 events before the task runs", std::move(events), logged});
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    run("globalThis.ws = watch(new WebSocket('ws://echo.test/'));");
    // The events are fed in one go without settling, so the task finds them all waiting and cannot
    // drain in between.
    for (sys::TransportEvent& event : cases[i].events) feed(std::move(event), i);
    EXPECT_EQ(logged(), cases[i].logged) << cases[i].what;
    // The overflow drops the connection in the second and third case; the first socket stays open.
    EXPECT_EQ(link(i).dropped, i > 0) << cases[i].what;
  }
  // The one unit left is that of the first case.
  EXPECT_EQ(connections_used(), 1u);
}

TEST_F(WebSocketClass, SendChecksItsDataAndTheLimits) {
  open_socket();
  struct Case {
    const char* call;
    const char* result;
  };
  // Numbers and a missing argument are not turned into text. Text and binary data share the size
  // limit.
  const Case cases[] = {
      {"ws.send(5)", "throws TypeError: send expects text, Blob, ArrayBuffer or a typed array"},
      {"ws.send()", "throws TypeError: send expects text, Blob, ArrayBuffer or a typed array"},
      {"ws.send({})", "throws TypeError: send expects text, Blob, ArrayBuffer or a typed array"},
      {"ws.send('x'.repeat(9 * 1024 * 1024))", "throws RangeError: WebSocket message exceeds 8 MiB"},
      {"ws.send(new Uint8Array(8388609))", "throws RangeError: WebSocket message exceeds 8 MiB"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval_string(std::string("attempt(() => ") + c.call + ")"), c.result) << c.call;
  // The refused calls must leave nothing behind at the transport.
  EXPECT_TRUE(link().sent.empty());
  // One byte below the limit: "a" brings the sum to exactly 8388608 and is sent, and "b" would
  // make 8388609 and is refused.
  link().buffered = 8388607;
  EXPECT_EQ(eval_string("attempt(() => ws.send('a'))"), "returned undefined");
  EXPECT_EQ(eval_string("attempt(() => ws.send('b'))"),
            "throws Error: WebSocket buffered data exceeds 8 MiB [ERR_QEL_QUOTA_EXCEEDED]");
  EXPECT_EQ(link().sent.size(), 1u);

  // The layer's own object checks the size even once the connection is gone.
  run("globalThis.layer = connectLayer('ws://echo.test/', [], (type, payload) => log.push('layer ' + type));");
  // Index 1, since open_socket took link 0.
  feed(clean_close(1000, ""), 1);
  EXPECT_EQ(logged(), "layer close");
  // The size check comes before the lookup of the connection, so the 9 MiB text still throws; the
  // small send and the close are quiet no-ops and the amount is 0.
  EXPECT_EQ(eval_string("[attempt(() => layer.send('x'.repeat(9 * 1024 * 1024))), attempt(() => layer.send('x')),"
                        " layer.bufferedAmount(), attempt(() => layer.close(1000, ''))].join('|')"),
            "throws RangeError: WebSocket message exceeds 8 MiB|returned undefined|0|returned undefined");
  // The layer checks the callback itself and throws at once, without an "error" event.
  EXPECT_EQ(eval_string("attempt(() => connectLayer('ws://echo.test/', [], 5))"),
            "throws TypeError: WebSocket callback is not a function");
}

TEST_F(WebSocketClass, DisposingTheOwnerEndsTheConnectionSilently) {
  run("underOwner(() => { globalThis.ws = watch(new WebSocket('ws://echo.test/')); });");
  feed(sys::TransportOpened{});
  EXPECT_EQ(logged(), "ws open \"\" 1");
  // A reference of the test's own, to look at the link after its connection has been dropped.
  auto kept = transport_->links.at(0);
  // Left in the queue on purpose, without settling, to show that the cleanup discards it.
  feed(text("queued"));
  run("disposeOwners();");
  // The connection goes inside the cleanup call itself, before any task has run.
  EXPECT_TRUE(kept->dropped);
  EXPECT_FALSE(kept->sink) << "the sink went with the connection";
  EXPECT_EQ(logged(), "") << "nothing arrives after the cleanup";
  // The state stays at 1 because no "close" was reported; the methods answer like those of a
  // connection that is gone.
  EXPECT_EQ(eval_string("[ws.bufferedAmount, attempt(() => ws.send('x')), ws.readyState].join()"),
            "0,returned undefined,1");
  EXPECT_TRUE(kept->sent.empty());
  // The unit came back when logged() above let the woken task see the detached queue and end.
  EXPECT_EQ(connections_used(), 0u);
}

TEST_F(WebSocketClass, ASocketWithoutReferencesStillGetsItsEvents) {
  run("watch(new WebSocket('ws://echo.test/'), 'lost');");
  // Collects while no script variable holds the socket; from here the pending delivery alone keeps
  // it alive.
  JS_RunGC(JS_GetRuntime(context()));
  feed(sys::TransportOpened{});
  feed(text("still here"));
  // Runs with the message fed but not delivered, so the queue's owner has to keep the callback
  // alive as well.
  JS_RunGC(JS_GetRuntime(context()));
  // One failure from the transport gives two events, the error with its message and then the close
  // with 1006.
  feed(sys::TransportFailed{"WebSocket stream failed: reset"});
  EXPECT_EQ(logged(), "lost open \"\" 1|lost message \"still here\"|lost error WebSocket stream failed: reset|"
                      "lost close 1006 \"\" false 3");
  EXPECT_EQ(connections_used(), 0u);
}

// Through the runner's own transport: a server that sends 100 messages
// (most of them larger than a TCP segment) in one burst before the script
// has taken any; all of them arrive, in order, and the server's close
// after them is clean.
TEST_F(WebSocketClass, AServersBurstArrivesWholeThroughTheClientTransport) {
  qel_testing::WebSocketServer server([](qel_testing::WebSocketPeer& peer) {
    // An empty result means that the handshake failed, and the peer has nothing to talk to.
    if (peer.accept().empty()) return;
    // 0x81 is a final text frame. The number stands in front of the 4000 dots, so parseInt reads
    // it back from the message.
    for (int i = 0; i < 100; ++i) peer.send_frame(0x81, std::to_string(i) + std::string(4000, '.'));
    // 0x88 is a close frame; its first two bytes are the code, high byte first: 0x03E8 is 1000.
    // The rest is the reason.
    peer.send_frame(0x88, std::string("\x03\xe8", 2) + "all sent");
    (void)peer.read_frame(10'000);
  });
  qel_core::access::Capabilities grants;
  grants.network.hosts = {"127.0.0.1"};
  grant(grants);
  use_websocket_client();
  run("globalThis.got = []; globalThis.ended = '';"
      "const ws = new WebSocket('ws://127.0.0.1:" + std::to_string(server.port()) + "/');"
      "ws.onmessage = (e) => got.push(parseInt(e.data));"
      "ws.onerror = (e) => { ended += 'error ' + e.message + ' '; };"
      "ws.onclose = (e) => { ended += e.code + ' ' + e.reason + ' ' + e.wasClean; };");
  // Real sockets need real time, so the loop settles and sleeps until the close arrives. The bound
  // of 5000 rounds makes a lost close fail the test and not hang it.
  for (int i = 0; i < 5000 && eval_string("ended") == ""; ++i) {
    settle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // An "error" event would put its text in front, so equality also proves that none came.
  EXPECT_EQ(eval_string("ended"), "1000 all sent true");
  // The count shows that none was lost or doubled, and the comparison with the index that the
  // order held.
  EXPECT_EQ(eval_string("got.length + ' ' + got.every((n, i) => n === i)"), "100 true");
}

// The rules of testdata/websocket_rules as headless Chromium answered them,
// recorded once (record.py): the same answers here, but for a fractional
// close code, which this runtime refuses as every non-integer code, where
// Chromium rounds it to an integer first.
TEST_F(WebSocketClass, TheRulesMatchTheRecordedOutsideRun) {
  qel_core::access::Capabilities grants;
  grants.network.hosts = {"127.0.0.1"};
  grant(grants);
  const qel_js::testing::RecordedRun recorded =
      qel_js::testing::read_recorded_run(QEL_SOURCE_DIR "/src/qel_js/web/testdata/websocket_rules");
  // A recording that is empty would have nothing to compare, so it fails here with a clear cause.
  ASSERT_FALSE(recorded.fixture.empty());
  ASSERT_FALSE(recorded.expected.empty());
  std::string expected = recorded.expected;
  const std::string rounded = "close(3000.5): returned undefined";
  // The line has to be there, because replace() with npos as its position would throw.
  ASSERT_NE(expected.find(rounded), std::string::npos);
  expected.replace(expected.find(rounded), rounded.size(), "close(3000.5): throws InvalidAccessError");
  host::enter_js(host(), [&](JSContext* ctx) {
    handles::Value global = handles::global_object(ctx);
    // Handing the fixture over as a global string avoids quoting its text inside a script literal.
    JS_SetPropertyStr(ctx, global.get(), "fixtureText",
                      JS_NewStringLen(ctx, recorded.fixture.data(), recorded.fixture.size()));
  });
  // Called through the comma expression, eval runs the text in the global scope, and its last
  // value is compared with the recording.
  EXPECT_EQ(eval_string("(0, eval)(fixtureText)"), expected);
}

}  // namespace
}  // namespace qel_js::web
