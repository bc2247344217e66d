// A WebSocket connection through the whole program, headless: the app,
// granted the loopback host by its capabilities.json, connects to an echo
// server that the test runs there, trades a text and a binary message,
// closes with a code and reason and shows the echo on its page (the marker
// turns green); a host outside its grant is refused before anything
// reaches the network.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <fmt/format.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"
#include "testing/websocket_server.h"

namespace runner {
namespace {

using namespace testing_support;

TEST(WebSocketsScenario, AGrantedAppTradesMessagesWithAnEchoServer) {
  qel_testing::WebSocketServer server(qel_testing::WebSocketServer::echo);
  TestApp app(fmt::format(R"(
import {{ mount, signal }} from "qel";
import {{ element, insert, spread }} from "qel:rt";
import {{ connect }} from "websocket";
const PORT = {0};
const echoed = signal("");
async function talk() {{
  try {{
    await connect(`ws://localhost:${{PORT}}/echo`);
  }} catch (e) {{
    console.log("ws: refused " + e.code + " " + e.message);
  }}
  const ws = await connect(`ws://127.0.0.1:${{PORT}}/echo`, {{ headers: {{ "X-App": "scenario" }} }});
  console.log("ws: open, closeCode " + ws.closeCode);
  await ws.write("hello websocket");
  await ws.write(new Uint8Array([1, 2, 250]));
  const text = await ws.read();
  const bytes = new Uint8Array(await ws.read());
  console.log("ws: echoed " + JSON.stringify(text) + " and [" + bytes.join(",") + "]");
  await ws.close(4000, "done");
  console.log("ws: closed " + ws.closeCode + " " + JSON.stringify(ws.closeReason) + ", read after close " +
              (await ws.read()));
  echoed.set(text);
}}
setTimeout(() => talk().catch((e) => console.log("ws: failed " + e.code + " " + e.message)), 300);
mount(() => {{
  const page = element("view");
  spread(page, {{ style: {{ width: "100%", height: "100%", backgroundColor: "#ffffff" }} }});
  const marker = element("view");
  spread(marker, {{ get style() {{
    return {{ position: "absolute", left: 170, top: 0, width: 30, height: 30,
             backgroundColor: echoed() === "" ? "#ffffff" : "#16a34a" }};
  }} }});
  const line = element("text");
  spread(line, {{ style: {{ position: "absolute", left: 10, top: 50, fontSize: 16, color: "#000000" }} }});
  insert(line, () => echoed());
  insert(page, marker);
  insert(page, line);
  return page;
}});
)",
                          server.port()));
  ASSERT_TRUE(app.compiled());
  std::ofstream(app.dir() / "capabilities.json") << R"({"network": {"hosts": ["127.0.0.1"]}})";

  constexpr Rgb kWhite{0xff, 0xff, 0xff}, kGreen{0x16, 0xa3, 0x4a};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "before the echo", .pixels = {{"the marker", 185, 15, kWhite}}},
                            {.name = "the echo shown", .pixels = {{"the marker", 185, 15, kGreen}}}}));
  const std::string refused = fmt::format(
      "js: ws: refused ERR_ACCESS_DENIED a WebSocket to `ws://localhost:{}/echo` is not granted; add its host to "
      "capabilities.network.hosts or a GET rule in capabilities.network.http",
      server.port());
  EXPECT_TRUE(lines_in_order(scenario.result().output,
                             {refused, "js: ws: open, closeCode null",
                              "js: ws: echoed \"hello websocket\" and [1,2,250]",
                              "js: ws: closed 4000 \"done\", read after close null"}))
      << scenario.result().output;
  EXPECT_EQ(server.accepted(), 1) << "the refused host never reached the network";
}

}  // namespace
}  // namespace runner
