// A test that starts the script engine with a source and drives its turns
// by advancing the engine's clock, reading back what the script logged
// under "js" since the last look.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qel_engine/engine/engine.h"
#include "qel_engine/testing/recording_sink.h"
#include "qel_engine/testing/script_engine.h"

namespace qel_engine::testing {

class ScriptTurns : public ::testing::Test {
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
    ASSERT_TRUE(engine::advance_clock(*engine.state, by, engine.record->receiver, false));
  }
  // Every line logged under "js" since the last call (errors included).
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

  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  ScriptEngine engine;
  std::optional<engine::ThreadClockScope> clock;
  size_t seen = 0;
};

}  // namespace qel_engine::testing
