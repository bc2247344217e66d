// A raw TCP socket through the whole program, headless: the app, granted
// one loopback port by its capabilities.json, connects to a line-echo
// server that the test runs there, writes a line, reads the echo back and
// shows it on its page (the marker turns green); a port outside its grant
// is refused before anything reaches the network.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <fmt/format.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"
#include "testing/loopback.h"

namespace runner {
namespace {

using namespace testing_support;

TEST(SocketsScenario, AGrantedAppEchoesALineThroughASocketOntoItsPage) {
  qel_testing::EchoServer server;
  ASSERT_TRUE(server.ok());
  TestApp app(fmt::format(R"(
import {{ mount, signal }} from "qel";
import {{ element, insert, spread }} from "qel:rt";
import {{ connect }} from "net";
const PORT = {0};
const echoed = signal("");
async function talk() {{
  try {{
    await connect({{ host: "127.0.0.1", port: PORT + 1 }});
  }} catch (e) {{
    console.log("socket: refused " + e.code + " " + e.message);
  }}
  const socket = await connect({{ host: "127.0.0.1", port: PORT }});
  await socket.write("hello socket\n");
  let text = "";
  while (!text.endsWith("\n")) {{
    const bytes = await socket.read(64);
    if (bytes === null) break;
    text += String.fromCharCode(...new Uint8Array(bytes));
  }}
  socket.close();
  console.log("socket: echoed " + JSON.stringify(text) + ", read after close " + (await socket.read()));
  echoed.set(text.trim());
}}
setTimeout(() => talk().catch((e) => console.log("socket: failed " + e.code + " " + e.message)), 300);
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
  std::ofstream(app.dir() / "capabilities.json")
      << fmt::format(R"({{"network": {{"sockets": ["127.0.0.1:{}"]}}}})", server.port());

  constexpr Rgb kWhite{0xff, 0xff, 0xff}, kGreen{0x16, 0xa3, 0x4a};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "before the echo", .pixels = {{"the marker", 185, 15, kWhite}}},
                            {.name = "the echo shown", .pixels = {{"the marker", 185, 15, kGreen}}}}));
  const std::string refused = fmt::format(
      "js: socket: refused ERR_ACCESS_DENIED a socket to `127.0.0.1:{0}` is not granted; add \"127.0.0.1:{0}\" to "
      "capabilities.network.sockets",
      server.port() + 1);
  EXPECT_TRUE(lines_in_order(scenario.result().output,
                             {refused, "js: socket: echoed \"hello socket\\n\", read after close null"}));
  EXPECT_EQ(server.accepted(), 1) << "the refused port never reached the network";
}

}  // namespace
}  // namespace runner
