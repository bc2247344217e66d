// The streams through the engine's turns: a source fed by timers pipes
// through a transform, the text encoder and decoder streams into a sink,
// each chunk arriving in the turn whose timer enqueued it; a sink that
// holds its write back stops the source's pulls until it lets go.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "qel_engine/testing/script_turns.h"

namespace qel_engine::engine {
namespace {

using namespace std::chrono_literals;

class WebStreamTurns : public testing::ScriptTurns {};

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
