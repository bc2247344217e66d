// The streams through the engine's turns: a source fed by timers pipes
// through a transform, the text encoder and decoder streams into a sink,
// each chunk arriving in the turn whose timer enqueued it; a sink that
// holds its write back stops the source's pulls until it lets go.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "qel_engine/engine/engine.h"
#include "qel_engine/testing/recording_sink.h"
#include "qel_engine/testing/script_engine.h"

namespace qel_engine::engine {
namespace {

using namespace std::chrono_literals;

class WebStreamTurns : public ::testing::Test {
 protected:
  void start(const std::string& source) {
    engine.start_with(source, sink);
    ASSERT_TRUE(engine.state);
    clock.emplace(engine.state->clock);
  }
  void TearDown() override {
    clock.reset();
    engine.stop();
  }
  void advance(std::chrono::nanoseconds by) {
    ASSERT_TRUE(advance_clock(*engine.state, by, engine.record->receiver, false));
  }
  // Every line logged under "js" since the last call.
  std::vector<std::string> lines() {
    std::vector<std::string> all;
    for (const std::string& line : engine.logger.lines) {
      const size_t at = line.find(' ');
      if (at != std::string::npos && line.compare(at, 5, " js: ") == 0) all.push_back(line.substr(at + 5));
    }
    std::vector<std::string> out(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())), all.end());
    seen = all.size();
    return out;
  }

  std::shared_ptr<testing::RecordingSink> sink = std::make_shared<testing::RecordingSink>();
  testing::ScriptEngine engine;
  std::optional<ThreadClockScope> clock;
  size_t seen = 0;
};

TEST_F(WebStreamTurns, ChunksFedByTimersArriveInTheirOwnTurns) {
  start(R"(
    const words = ['one', 'two', 'thr\u00e9e'];
    const source = new ReadableStream({
      pull(c) {
        return new Promise((resolve) => setTimeout(() => {
          const word = words.shift();
          if (word === undefined) c.close(); else c.enqueue(word);
          resolve();
        }, 10));
      },
    }, { highWaterMark: 0 });
    const upper = new TransformStream({ transform(chunk, c) { c.enqueue(chunk.toUpperCase()); } });
    source.pipeThrough(upper).pipeThrough(new TextEncoderStream()).pipeThrough(new TextDecoderStream())
      .pipeTo(new WritableStream({
        write(text) { console.log('got', text); },
        close() { console.log('closed'); },
      }))
      .then(() => console.log('piped', source.locked));
  )");
  EXPECT_TRUE(lines().empty());
  advance(10ms);
  EXPECT_EQ(lines(), std::vector<std::string>({"got ONE"}));
  advance(5ms);
  EXPECT_TRUE(lines().empty());
  advance(5ms);
  EXPECT_EQ(lines(), std::vector<std::string>({"got TWO"}));
  advance(10ms);
  EXPECT_EQ(lines(), std::vector<std::string>({"got THR\u00c9E"}));
  advance(10ms);
  EXPECT_EQ(lines(), std::vector<std::string>({"closed", "piped false"}));
}

TEST_F(WebStreamTurns, ASlowSinkHoldsTheSourceBack) {
  start(R"(
    let pulls = 0;
    let release;
    const source = new ReadableStream({ pull(c) { pulls++; c.enqueue(pulls); } }, { highWaterMark: 0 });
    source.pipeTo(new WritableStream({
      write(n) { console.log('write', n, 'pulls', pulls); return new Promise((r) => { release = r; }); },
    }));
    setTimeout(() => { console.log('later pulls', pulls); release(); }, 10);
  )");
  EXPECT_EQ(lines(), std::vector<std::string>({"write 1 pulls 1"}));
  advance(10ms);
  EXPECT_EQ(lines(), std::vector<std::string>({"later pulls 1", "write 2 pulls 2"}));
}

}  // namespace
}  // namespace qel_engine::engine
