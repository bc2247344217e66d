// A script fetch's body through the engine: the answer parts a network
// stack sends come back as engine messages, each handed to the script's
// body stream, and what the stream asks of the fetch goes back to the
// stack. The stack here is the test's: it records what it is asked.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qel_engine/engine/engine.h"
#include "qel_engine/net/fetch.h"
#include "qel_engine/request_host.h"
#include "qel_engine/testing/recording_sink.h"
#include "qel_engine/testing/script_engine.h"
#include "qel_js/web/fetch.h"

namespace qel_engine::engine {
namespace {

using namespace std::chrono_literals;

// A network stack that keeps the responder of the one request it starts
// and records, in order, the bytes given back and the flow changes.
class HeldStack final : public NetworkStack {
 public:
  struct Handle final : RunningRequest {
    explicit Handle(HeldStack* s) : stack(s) {}
    void write_body(std::vector<uint8_t>) override {}
    void end_body() override {}
    void set_flow(uint8_t value) override { stack->calls.push_back("flow " + std::to_string(value)); }
    void body_taken(size_t bytes) override { stack->calls.push_back("taken " + std::to_string(bytes)); }
    void abort() override {}
    HeldStack* stack;
  };
  std::unique_ptr<RunningRequest> start(net::UrlRequest, Responder responder) override {
    this->responder.emplace(std::move(responder));
    return std::make_unique<Handle>(this);
  }
  std::optional<Responder> responder;
  std::vector<std::string> calls;
};

// Chunks that are all on the engine's channel when it wakes are handed on
// in one burst, before the turn: the pause the script's stream asks for
// once more than its mark is queued goes to the fetch with the chunk that
// passed the mark, before the bytes of the later chunks are given back
// (each given back lets the fetch read more).
TEST(ScriptFetchTurn, APauseGoesOutWithTheChunkThatFillsTheStream) {
  auto stack = std::make_shared<HeldStack>();
  EngineSetup setup = qel_engine::testing::script_setup(R"(
    fetch("http://example.test/big").then((r) => { globalThis.held = r; console.log("head"); });
  )");
  setup.network_stack = stack;
  qel_engine::testing::ScriptEngine engine;
  engine.start_setup(std::move(setup), std::make_shared<qel_engine::testing::RecordingSink>());
  ASSERT_TRUE(engine.state);
  auto dispatch_waiting = [&] {
    while (auto event = engine.record->receiver.recv_for(0ms)) {
      ASSERT_TRUE(dispatch_event(*engine.state, std::move(*event), engine.record->receiver));
    }
  };
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!stack->responder && std::chrono::steady_clock::now() < deadline) {
    run_turn(*engine.state);
    dispatch_waiting();
  }
  ASSERT_TRUE(stack->responder) << "the fetch never started";
  stack->responder->send(net::Head{.status = 200, .status_text = "OK", .url = "http://example.test/big"});
  dispatch_waiting();
  run_turn(*engine.state);
  ASSERT_EQ(engine.js_lines(), std::vector<std::string>{"head"});

  constexpr size_t kChunk = net::kChunkCapacity;
  // The chunk after which more than the mark is queued.
  constexpr size_t kFilling = static_cast<size_t>(qel_js::web::fetch::kPauseAfter) / kChunk + 1;
  constexpr size_t kSent = kFilling + 7;
  for (size_t i = 0; i < kSent; ++i) stack->responder->send(net::Chunk{std::vector<uint8_t>(kChunk, 'b')});
  dispatch_waiting();
  run_turn(*engine.state);

  std::vector<std::string> expected(kSent, "taken " + std::to_string(kChunk));
  expected.insert(expected.begin() + kFilling, "flow 1");
  EXPECT_EQ(stack->calls, expected);
  engine.stop();
}

}  // namespace
}  // namespace qel_engine::engine
