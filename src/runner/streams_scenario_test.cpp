// The streams example through the runner, headless: words from a
// timer-fed ReadableStream pass a TransformStream and the text encoder and
// decoder streams into a WritableStream. The square is amber while they
// flow and turns green once the pipe has ended with every word; the sink's
// writes are logged one by one, in order.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing_support;

const fs::path kExamplesBuild = QEL_EXAMPLES_BUILD_DIR;

constexpr Rgb kFlowing{0xf5, 0x9e, 0x0b};
constexpr Rgb kDone{0x10, 0xb9, 0x81};

TEST(StreamsScenarioTest, WordsFlowThroughThePipeUntilTheSquareTurnsGreen) {
  Scenario scenario(kExamplesBuild / "streams");
  ASSERT_TRUE(scenario.run({{.name = "flowing", .pixels = {{"the square", 36, 60, kFlowing}}, .within = 10s},
                            {.name = "piped", .pixels = {{"the square", 36, 60, kDone}}, .within = 10s}}));
  EXPECT_TRUE(lines_in_order(scenario.result().output,
                             {"INFO js: streams: wrote \"STRÉ\"", "INFO js: streams: wrote \"AMS\"",
                              "INFO js: streams: wrote \" FLOW\"", "INFO js: streams: piped \"STRÉAMS FLOW\""}))
      << scenario.result().output;
  EXPECT_EQ(scenario.result().output.find("streams: failed"), std::string::npos) << scenario.result().output;
}

}  // namespace
}  // namespace runner
