// The `net` module as the script calls it: `connect` with its checks and
// errors (`port` a number), and the `Socket` it resolves with, against a
// loopback echo server of the test's own.
#include "qel_js/services/net_module.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "qel_js/services/service_fixture.h"
#include "testing/loopback.h"

namespace qel_js::services {
namespace {

class NetModule : public testing_support::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    qel_core::access::Capabilities grants;
    // The refused port is granted too. Without that, connecting to it would end in
    // ERR_ACCESS_DENIED and never reach the ECONNREFUSED that two tests look for.
    grants.network.sockets = {{"127.0.0.1", server_.port()}, {"127.0.0.1", refused_port_}};
    grant(grants);
    install("net", net_module::net_service());
    // The ports are known only at run time; as globals they let the scripts below stay constant
    // strings.
    run(fmt::format("globalThis.PORT = {}; globalThis.CLOSED = {};", server_.port(), refused_port_));
  }

  // The script's error as "Class: message [code]".
  std::string rejected(const std::string& expression) {
    // An expression that succeeds yields 'resolved', so a missing rejection shows up as a text
    // mismatch. A synchronous throw lands in the same catch as a rejection, which is why a
    // separate check is needed to tell them apart.
    return awaited("(async () => { try { await " + expression +
                   "; return 'resolved'; } catch (e) { return e.constructor.name + ': ' + e.message + (e.code ? ' [' +"
                   " e.code + ']' : ''); } })()");
  }

  qel_testing::EchoServer server_;
  qel_testing::UnusedPort unused_;
  // Must stay declared after `unused_`: members are initialised in declaration order and this one
  // reads the port from it.
  uint16_t refused_port_ = unused_.port;
};

TEST_F(NetModule, ASocketEchoesTheUtf8BytesOfAWrite) {
  // In UTF-8 "h" is 104, "é" is the pair 195 and 169, and "!" is 33, so three characters come back
  // as four bytes. The loop gathers until it has four because a TCP read may deliver fewer than
  // were written.
  EXPECT_EQ(awaited("net.connect({ host: '127.0.0.1', port: PORT }).then(async (s) => {"
                    " await s.write('h\u00e9!'); let got = []; while (got.length < 4) {"
                    " const b = await s.read(); if (!(b instanceof ArrayBuffer)) return 'not a buffer: ' + b;"
                    " got.push(...new Uint8Array(b)); } s.close(); return got.join(','); })"),
            "ok: \"104,195,169,33\"");
}

TEST_F(NetModule, ConnectRejectsEveryBadCallWithItsReason) {
  struct Case {
    const char* call;
    std::string rejected;
  };
  // The awaited result is JSON text, so a quote inside a message appears there as a backslash and
  // a quote, hence the triple backslashes. The hosts named 'h' are not granted either, yet their
  // cases expect a TypeError: options are decoded before the grant is looked up. 65536 is one
  // above the largest u16.
  const Case cases[] = {
      {"net.connect()", "TypeError: connect: `options`: expected an object, got undefined"},
      {"net.connect(5)", "TypeError: connect: `options`: expected an object, got 5"},
      {"net.connect({ host: '127.0.0.1' })", "TypeError: connect: `options`: `port` is missing"},
      {"net.connect({ port: 80 })", "TypeError: connect: `options`: `host` is missing"},
      {"net.connect({ host: 5, port: 80 })", "TypeError: connect: `options`: `host`: expected a string, got 5"},
      {"net.connect({ host: 'h', port: '80' })", "TypeError: connect: `options`: `port`: expected a number, got \\\"80\\\""},
      {"net.connect({ host: 'h', port: 80.5 })",
       "TypeError: connect: `options`: `port`: expected an integer that fits u16, got 80.5"},
      {"net.connect({ host: 'h', port: -1 })",
       "TypeError: connect: `options`: `port`: expected an integer that fits u16, got -1"},
      {"net.connect({ host: 'h', port: 65536 })",
       "TypeError: connect: `options`: `port`: expected an integer that fits u16, got 65536"},
      {"net.connect({ host: 'example.test', port: 80 })",
       "Error: a socket to `example.test:80` is not granted; add \\\"example.test:80\\\" to "
       "capabilities.network.sockets [ERR_ACCESS_DENIED]"},
  };
  for (const Case& c : cases) EXPECT_EQ(rejected(c.call), "ok: \"" + c.rejected + "\"") << c.call;
  // Rejected, never thrown: the call answers a promise even for bad options.
  EXPECT_EQ(eval_string("(() => { try { const p = net.connect(5); p.catch(() => {});"
                        " return String(p instanceof Promise); } catch (e) { return 'threw ' + e.message; } })()"),
            "true");
}

TEST_F(NetModule, ARefusedConnectionCarriesItsPropertiesWithPortANumber) {
  // The strict comparison converts nothing, so a port left as text would fail both it and the
  // `typeof` check.
  EXPECT_EQ(awaited("net.connect({ host: '127.0.0.1', port: CLOSED }).then(() => 'connected', (e) =>"
                    " [e.code, e.syscall, e.address, typeof e.port, e.port === CLOSED,"
                    " e.message.startsWith('connecting to 127.0.0.1:' + CLOSED + ' failed: ')].join(' '))"),
            "ok: \"ECONNREFUSED connect 127.0.0.1 number true true\"");
}

// Against an outside judge: the fields Debian's node showed for a refused
// loopback connection (testdata/node_net_refused.txt, recorded once) are
// the ones the script sees here.
TEST_F(NetModule, ARefusedConnectionShowsTheFieldsNodeShowed) {
  // Blank lines and those starting with # are skipped, and the last remaining line wins. If the
  // file cannot be opened, `recorded` stays empty and the assertion stops the test before the
  // record is pasted into a script.
  std::ifstream record(QEL_SOURCE_DIR "/src/qel_js/services/testdata/node_net_refused.txt");
  std::string line, recorded;
  while (std::getline(record, line)) {
    if (!line.empty() && line[0] != '#') recorded = line;
  }
  ASSERT_FALSE(recorded.empty());
  // The script returns JSON text and `awaited` quotes it once more, so the recorded object is
  // stringified twice to match. The comparison is textual: the key order here must equal the one
  // in the record.
  EXPECT_EQ(awaited("net.connect({ host: '127.0.0.1', port: CLOSED }).then(() => 'connected', (e) =>"
                    " JSON.stringify({ case: 'refused loopback port', code: e.code, syscall: e.syscall,"
                    " address: e.address, portType: typeof e.port, portMatches: e.port === CLOSED }))"),
            "ok: " + eval_string("JSON.stringify(JSON.stringify(" + recorded + "))"));
}

TEST_F(NetModule, SocketMembersCheckTheirArgumentsAndThis) {
  run("globalThis.sock = null; net.connect({ host: '127.0.0.1', port: PORT }).then((s) => { sock = s; });");
  // `run` does not wait for the promise, so the loop lets pending work proceed until `sock` is
  // set. It gives up after 2000 rounds of at least a millisecond, and the assertion after it then
  // reports the failure.
  for (int i = 0; i < 2000 && eval_string("String(sock === null)") == "true"; ++i) {
    settle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(eval_string("String(sock !== null)"), "true");
  struct Case {
    const char* call;
    const char* rejected;
  };
  // Both limits are crossed narrowly: 1048577 is one byte over, and 524289 times "é" is 1048578
  // bytes, though as characters it would be far below. The write limit therefore counts encoded
  // bytes.
  const Case cases[] = {
      {"sock.read(-1)", "TypeError: Socket.read: `size`: expected an integer that fits usize, got -1"},
      {"sock.read(1.5)", "TypeError: Socket.read: `size`: expected an integer that fits usize, got 1.5"},
      {"sock.read('8')", "TypeError: Socket.read: `size`: expected a number, got \\\"8\\\""},
      {"sock.read(1048577)", "RangeError: socket read exceeded the 1048576 byte limit [ERR_OUT_OF_RANGE]"},
      {"sock.write(5)", "TypeError: Socket.write: `data`: expected a string, got 5"},
      {"sock.write('\u00e9'.repeat(524289))",
       "RangeError: socket write exceeded the 1048576 byte limit [ERR_OUT_OF_RANGE]"},
      {"Object.getPrototypeOf(sock).read.call({})", "TypeError: Socket.read: Illegal invocation: not a Socket"},
  };
  for (const Case& c : cases) EXPECT_EQ(rejected(c.call), std::string("ok: \"") + c.rejected + "\"") << c.call;
  // `close` is synchronous, so its error is caught directly without awaiting anything.
  EXPECT_EQ(eval_string("(() => { try { Object.getPrototypeOf(sock).close.call(5); } catch (e) { return e.message; } })()"),
            "Socket.close: Illegal invocation: not a Socket");

  // A read of 0 is null; after close() reads are null and writes fail.
  EXPECT_EQ(awaited("sock.read(0)"), "ok: null");
  // Closing is not disposal: the state stays in the socket, so the calls after it get the core's
  // answers for a closed stream and not the error for a disposed object.
  EXPECT_EQ(eval_string("String(sock.close())"), "undefined");
  EXPECT_EQ(awaited("sock.read()"), "ok: null");
  EXPECT_EQ(rejected("sock.write('x')"), "ok: \"Error: socket is closed [ERR_SOCKET_CLOSED]\"");
  // A second `close()` is no error.
  EXPECT_EQ(eval_string("String(sock.close())"), "undefined");
}

TEST_F(NetModule, TheThirtyThirdSocketIsRefusedUntilOneCloses) {
  // Keeping the sockets in a global holds all 32 open for the next step and lets the script close
  // them later.
  EXPECT_EQ(awaited("Promise.all(Array.from({ length: 32 }, () => net.connect({ host: '127.0.0.1', port: PORT })))"
                    ".then((all) => { globalThis.open = all; return all.length; })"),
            "ok: 32");
  EXPECT_EQ(rejected("net.connect({ host: '127.0.0.1', port: PORT })"),
            "ok: \"Error: At most 32 concurrent sockets are allowed per VM [ERR_QEL_QUOTA_EXCEEDED]\"");
  // One closed socket must free one place at once, since the next connection is made without
  // waiting for the other 31.
  run("open[0].close();");
  EXPECT_EQ(awaited("net.connect({ host: '127.0.0.1', port: PORT }).then((s) => { s.close(); return 'connected'; })"),
            "ok: \"connected\"");
  // The first socket is closed a second time here, which is allowed.
  run("open.forEach((s) => s.close());");
}

}  // namespace
}  // namespace qel_js::services
