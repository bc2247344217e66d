// The fetch example through the runner, headless: a form goes into a POST
// request and is read back, a JSON response is cloned and both copies are
// read, a second read is refused, and a timer-fed stream is read to its end
// as a response body. The square is amber while the steps run and turns
// green once every step gave its value; the steps log in order.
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

constexpr Rgb kRunning{0xf5, 0x9e, 0x0b};
constexpr Rgb kDone{0x10, 0xb9, 0x81};

TEST(FetchClassesScenarioTest, RequestsAndResponsesReadTheirBodiesUntilTheSquareTurnsGreen) {
  Scenario scenario(kExamplesBuild / "fetch");
  ASSERT_TRUE(scenario.run({{.name = "running", .pixels = {{"the square", 36, 60, kRunning}}, .within = 10s},
                            {.name = "done", .pixels = {{"the square", 36, 60, kDone}}, .within = 10s}}));
  EXPECT_TRUE(lines_in_order(scenario.result().output,
                             {"INFO js: fetch: method POST", "INFO js: fetch: multipart true",
                              "INFO js: fetch: form hello note.txt file bytes", "INFO js: fetch: used true",
                              "INFO js: fetch: json true", "INFO js: fetch: clone 25",
                              "INFO js: fetch: again Body has already been consumed", "INFO js: fetch: stream streamed",
                              "INFO js: fetch: done"}))
      << scenario.result().output;
  EXPECT_EQ(scenario.result().output.find("fetch: failed"), std::string::npos) << scenario.result().output;
}

}  // namespace
}  // namespace runner
