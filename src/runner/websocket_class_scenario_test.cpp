// The websocket example through the runner, headless, against an echo
// server of the test's own on 127.0.0.1: the script's WebSocket opens with
// the subprotocol it asked for, sends a text and a binary message, logs both
// echoes, and the server then closes with 4000 "bye", which the script sees
// as a clean close. The square is amber while the socket talks and turns
// green at the clean close; the log and the server's record are in order.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"
#include "testing/websocket_server.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing_support;

const fs::path kExamplesBuild = QEL_EXAMPLES_BUILD_DIR;

constexpr Rgb kRunning{0xf5, 0x9e, 0x0b};
constexpr Rgb kDone{0x10, 0xb9, 0x81};

// What the server saw, in order.
struct Seen {
  std::mutex lock;
  std::vector<std::string> lines;
  void add(std::string line) {
    std::lock_guard hold(lock);
    lines.push_back(std::move(line));
  }
};

TEST(WebSocketClassScenarioTest, TheExampleTradesMessagesAndSeesTheServersCleanClose) {
  Seen seen;
  qel_testing::WebSocketServer server([&seen](qel_testing::WebSocketPeer& peer) {
    const std::string head = peer.accept("Sec-WebSocket-Protocol: echo\r\n");
    if (head.empty()) return;
    seen.add("protocols " + qel_testing::WebSocketPeer::header(head, "sec-websocket-protocol").value_or("none"));
    for (int i = 0; i < 2; ++i) {
      std::optional<qel_testing::ClientFrame> frame = peer.read_frame(10'000);
      if (!frame) return;
      seen.add(fmt::format("opcode {} masked {} {} bytes", frame->opcode, frame->masked, frame->payload.size()));
      peer.send_frame(static_cast<uint8_t>(0x80 | frame->opcode), frame->payload);
    }
    peer.send_frame(0x88, std::string("\x0f\xa0", 2) + "bye");  // 4000 "bye"
    std::optional<qel_testing::ClientFrame> answer = peer.read_frame(10'000);
    if (answer && answer->opcode == 8 && answer->payload.size() >= 2) {
      const auto code = static_cast<uint16_t>((static_cast<uint8_t>(answer->payload[0]) << 8) |
                                              static_cast<uint8_t>(answer->payload[1]));
      seen.add(fmt::format("close answered with {}", code));
    }
  });
  Scenario scenario(kExamplesBuild / "websocket",
                    {.env = {{"QEL_WEBSOCKET_URL", fmt::format("ws://127.0.0.1:{}/echo", server.port())}}});
  ASSERT_TRUE(scenario.run({{.name = "talking", .pixels = {{"the square", 36, 60, kRunning}}, .within = 10s},
                            {.name = "closed cleanly", .pixels = {{"the square", 36, 60, kDone}}, .within = 10s}}));
  EXPECT_TRUE(lines_in_order(scenario.result().output,
                             {"INFO js: websocket: open, protocol \"echo\"",
                              "INFO js: websocket: text \"hello websocket\"", "INFO js: websocket: binary [1,2,250]",
                              "INFO js: websocket: closed 4000 \"bye\" wasClean true"}))
      << scenario.result().output;
  EXPECT_EQ(scenario.result().output.find("websocket: error"), std::string::npos) << scenario.result().output;
  std::lock_guard hold(seen.lock);
  EXPECT_EQ(seen.lines, (std::vector<std::string>{"protocols echo", "opcode 1 masked true 15 bytes",
                                                  "opcode 2 masked true 3 bytes", "close answered with 4000"}));
  EXPECT_EQ(server.accepted(), 1);
}

// An application that quits while its socket is open: the runner ends
// through its close switch with status 0, and the server sees the
// connection go.
TEST(WebSocketClassScenarioTest, QuittingWithASocketOpenEndsTheRunCleanly) {
  std::atomic<bool> gone = false;
  qel_testing::WebSocketServer server([&gone](qel_testing::WebSocketPeer& peer) {
    if (peer.accept().empty()) return;
    while (peer.read_frame(20'000)) {
    }
    gone = true;
  });
  TestApp app(fmt::format(R"(
import {{ mount, signal }} from "qel";
import {{ element, insert, spread }} from "qel:rt";
const open = signal(false);
const tick = signal(0);
const ws = new WebSocket("ws://127.0.0.1:{}/");
// Once open, a marker keeps changing so that frames go on until the close switch.
ws.onopen = () => {{ open.set(true); setInterval(() => tick.set(tick() + 1), 50); }};
mount(() => {{
  const page = element("view");
  spread(page, {{ get style() {{
    return {{ width: "100%", height: "100%", backgroundColor: open() ? "#16a34a" : "#ffffff" }};
  }} }});
  const marker = element("view");
  spread(marker, {{ get style() {{
    return {{ position: "absolute", left: 150, top: 0, width: 10, height: 10,
             backgroundColor: tick() % 2 ? "#000000" : "#ffffff" }};
  }} }});
  insert(page, marker);
  return page;
}});
)",
                          server.port()));
  ASSERT_TRUE(app.compiled());
  std::ofstream(app.dir() / "capabilities.json") << R"({"network": {"hosts": ["127.0.0.1"]}})";
  constexpr Rgb kGreen{0x16, 0xa3, 0x4a};
  Scenario scenario(app.dir(), {.close_after_frames = 6});
  EXPECT_TRUE(scenario.run({{.name = "open", .pixels = {{"the page", 20, 20, kGreen}}}}));
  for (int i = 0; i < 5000 && !gone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(gone) << "the server still holds the connection";
}

}  // namespace
}  // namespace runner
