// The `websocket` module as the script calls it, through the runner's
// client transport, against a loopback WebSocket echo server of the test's
// own: the argument checks in their order, the script values of messages,
// the close codes and getters, and the object checks.
#include "qel_js/services/websocket_module.h"

#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "qel_js/services/service_fixture.h"
#include "testing/websocket_server.h"

namespace qel_js::services {
namespace {

// Gives each test a fresh echo server, a script context with the module installed and the server's
// address in the script global `URL_`.
class WebSocketModule : public testing_support::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    qel_core::access::Capabilities grants;
    grants.network.hosts = {"127.0.0.1"};
    grant(grants);
    use_websocket_client();
    install("websocket", websocket_module::websocket_service());
    run(fmt::format("globalThis.URL_ = 'ws://127.0.0.1:{}/';", server_.port()));
  }

  // The script's error as "Class: message [code]".
  std::string rejected(const std::string& expression) {
    // Awaiting inside the `try` makes a synchronous throw and a rejection look the same, so a test
    // that cares about the difference has to check it separately. `awaited` puts `ok: ` before the
    // JSON form of the result, hence the quotes around each expected text.
    return awaited("(async () => { try { await " + expression +
                   "; return 'resolved'; } catch (e) { return e.constructor.name + ': ' + e.message + (e.code ? ' [' +"
                   " e.code + ']' : ''); } })()");
  }

  // Opens `globalThis.ws`.
  void open() {
    ASSERT_EQ(awaited("websocket.connect(URL_).then((c) => { globalThis.ws = c; return 'open'; })"), "ok: \"open\"");
  }

  // Built with the fixture, before `SetUp` runs, so the port is known when `URL_` is set.
  qel_testing::WebSocketServer server_{qel_testing::WebSocketServer::echo};
};

TEST_F(WebSocketModule, ConnectRejectsEveryBadCallWithItsReason) {
  struct Case {
    const char* call;
    std::string rejected;
  };
  const Case cases[] = {
      {"websocket.connect()", "TypeError: connect: `url`: expected a string, got undefined"},
      {"websocket.connect(URL_, 5)", "TypeError: connect: `options`: expected an object with headers, got 5"},
      {"websocket.connect(URL_, { headers: { 'sEc-WebSocket-Key': 'k' } })",
       "TypeError: connect: `options`: headers may not set handshake-control or proxy authorization header "
       "`sEc-WebSocket-Key`"},
      {"websocket.connect(URL_, { headers: { 'X-A': 'a\\nb' } })",
       "TypeError: connect: `options`: invalid value of header `x-a`"},
      {"websocket.connect(URL_, { headers: {}, extra: 1 })",
       "TypeError: connect: `options`: unknown option `extra` for connect(url, options); expected headers"},
      {"websocket.connect('ws://user@127.0.0.1/')",
       "TypeError: connect(url) expects a ws:// or wss:// URL without credentials or fragment"},
      {"websocket.connect('http://127.0.0.1/')",
       "TypeError: connect(url) expects a ws:// or wss:// URL without credentials or fragment"},
      {"websocket.connect('ws://example.test/')",
       "Error: a WebSocket to `ws://example.test/` is not granted; add its host to capabilities.network.hosts or a "
       "GET rule in capabilities.network.http [ERR_ACCESS_DENIED]"},
  };
  for (const Case& c : cases) EXPECT_EQ(rejected(c.call), "ok: \"" + c.rejected + "\"") << c.call;
  // `rejected` cannot tell a throw from a rejection, so this pins that a bad call still returns a
  // promise. The empty `catch` keeps that promise from counting as an unhandled rejection.
  EXPECT_EQ(eval_string("(() => { try { const p = websocket.connect(5); p.catch(() => {});"
                        " return String(p instanceof Promise); } catch (e) { return 'threw ' + e.message; } })()"),
            "true");
}

TEST_F(WebSocketModule, MessagesComeBackAsStringsAndArrayBuffers) {
  open();
  // Two writes are echoed in order, so the first read gives the text and the second the bytes. The
  // accented letter takes two bytes in UTF-8, and 255 never occurs in valid UTF-8, so decoding the
  // binary message as text would show up here. Both getters are null because nothing has been
  // closed.
  EXPECT_EQ(awaited("(async () => { await ws.write('h\u00e9'); await ws.write(new Uint8Array([0, 255]));"
                    " const t = await ws.read(); const b = await ws.read();"
                    " return [typeof t, t, b instanceof ArrayBuffer, [...new Uint8Array(b)].join(':'),"
                    " String(ws.closeCode), String(ws.closeReason)].join(' '); })()"),
            "ok: \"string h\u00e9 true 0:255 null null\"");
  // A second read while one waits rejects at once; the first still answers.
  EXPECT_EQ(awaited("(async () => { const first = ws.read(); let second;"
                    " try { await ws.read(); second = 'resolved'; } catch (e) { second = e.message; }"
                    " await ws.write('later'); return second + ' / ' + await first; })()"),
            "ok: \"WebSocketConnection.read() already has an outstanding read / later\"");
  // 4001 lies in the accepted range of 3000 to 4999. The getters are read straight after `close()`
  // resolves, so the close record must be in place by then.
  EXPECT_EQ(awaited("ws.close(4001, 'bye').then(() => ws.closeCode + ' ' + ws.closeReason)"), "ok: \"4001 bye\"");
}

TEST_F(WebSocketModule, MembersCheckTheirArgumentsAndThis) {
  open();
  struct Case {
    const char* call;
    const char* rejected;
  };
  // Each row fails before anything is sent, so one connection serves the whole table. 8388609
  // bytes is one over the limit of 8388608 (8 * 1024 * 1024). `'1000'` shows that strings are not
  // converted to numbers. The row with 1001 and 124 characters breaks two rules and expects the
  // reason's error, which fixes the order of those checks.
  const Case cases[] = {
      {"ws.write(5)", "TypeError: WebSocketConnection.write: `data`: expected a string or Uint8Array, got 5"},
      {"ws.write(new Uint16Array(2))",
       "TypeError: WebSocketConnection.write: `data`: expected a string or Uint8Array, got an object"},
      {"ws.write(new Uint8Array(8388609))",
       "RangeError: WebSocket write of 8388609 bytes exceeded the 8388608 byte limit [ERR_OUT_OF_RANGE]"},
      {"ws.close('1000')", "TypeError: WebSocketConnection.close: `code`: expected a number, got \\\"1000\\\""},
      {"ws.close(1000, 5)", "TypeError: WebSocketConnection.close: `reason`: expected a string, got 5"},
      {"ws.close(1001)",
       "RangeError: WebSocket close code 1001 is neither 1000 nor an integer from 3000 to 4999 [ERR_OUT_OF_RANGE]"},
      {"ws.close(3000.5)",
       "RangeError: WebSocket close code 3000.5 is neither 1000 nor an integer from 3000 to 4999 [ERR_OUT_OF_RANGE]"},
      {"ws.close(1001, 'r'.repeat(124))",
       "RangeError: WebSocket close reason of 124 bytes exceeded the 123 byte limit [ERR_OUT_OF_RANGE]"},
      {"Object.getPrototypeOf(ws).read.call({})",
       "TypeError: WebSocketConnection.read: Illegal invocation: not a WebSocketConnection"},
      {"Object.getPrototypeOf(ws).write.call(null, 'x')",
       "TypeError: WebSocketConnection.write: Illegal invocation: not a WebSocketConnection"},
  };
  for (const Case& c : cases) EXPECT_EQ(rejected(c.call), std::string("ok: \"") + c.rejected + "\"") << c.call;
  // The getter has to be taken from the prototype's descriptor to be called on a foreign object.
  // It throws directly, so the script catches it without awaiting.
  EXPECT_EQ(eval_string("(() => { try { return String(Object.getOwnPropertyDescriptor(Object.getPrototypeOf(ws),"
                        " 'closeCode').get.call({})); } catch (e) { return e.message; } })()"),
            "WebSocketConnection.closeCode: Illegal invocation: not a WebSocketConnection");

  // close() sends 1000 and an empty reason; the echo server answers it.
  EXPECT_EQ(awaited("ws.close().then(async () => [ws.closeCode, JSON.stringify(ws.closeReason),"
                    " String(await ws.read())].join(' '))"),
            "ok: \"1000 \\\"\\\" null\"");
  // These two lines need the connection closed by the step before. A write then rejects, while
  // another `close` resolves even with a different code.
  EXPECT_EQ(rejected("ws.write('late')"), "ok: \"Error: WebSocket connection is closed [ERR_SOCKET_CLOSED]\"");
  EXPECT_EQ(awaited("ws.close(3000).then(() => 'again')"), "ok: \"again\"");
}

TEST_F(WebSocketModule, TheThirtyThirdConnectionWaitsForOneToClose) {
  // Storing the connections in a script global keeps their wrappers alive; a collected wrapper
  // would release its connection and could free a place. The result is a number, so it has no
  // quotes.
  EXPECT_EQ(awaited("Promise.all(Array.from({ length: 32 }, () => websocket.connect(URL_)))"
                    ".then((all) => { globalThis.open = all; return all.length; })"),
            "ok: 32");
  // The connection over the limit is rejected at once and not queued; script has to try again
  // after a close.
  EXPECT_EQ(rejected("websocket.connect(URL_)"),
            "ok: \"Error: At most 32 concurrent WebSockets are allowed per VM [ERR_QEL_QUOTA_EXCEEDED]\"");
  // The place must be free by the time `close()` resolves, because the next `connect` follows
  // immediately. The new connection replaces the closed one in the list, so the last step closes
  // all 32 that are open.
  EXPECT_EQ(awaited("open[0].close().then(() => websocket.connect(URL_)).then((c) => { open[0] = c; return 'ok'; })"),
            "ok: \"ok\"");
  EXPECT_EQ(awaited("Promise.all(open.map((c) => c.close())).then(() => 'closed')"), "ok: \"closed\"");
}

}  // namespace
}  // namespace qel_js::services
