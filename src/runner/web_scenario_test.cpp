// The web example through the runner, headless: a Blob of PNG bytes shown
// through its object URL, a text Blob read back as text and as a stream,
// a URL's query through its searchParams, and a bundled JSON file fetched
// by its asset: URL. The image's teal is in the frame, and the logged texts
// come in order.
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

constexpr Rgb kTeal{0x0d, 0x94, 0x88};
constexpr Rgb kWhite{0xff, 0xff, 0xff};

TEST(WebScenarioTest, ABlobsObjectUrlShowsItsPictureAndTheReadsAreLogged) {
  Scenario scenario(kExamplesBuild / "web");
  // The reads run beside the picture's decode: nothing orders their lines
  // with its frame, so the step waits for both.
  ASSERT_TRUE(scenario.run({{.name = "the picture from its object URL",
                             .pixels = {{"the picture", 36, 60, kTeal}, {"the page left of it", 8, 60, kWhite}},
                             .within = 10s,
                             .logged = {"INFO js: web: asset bundled data, 3 items"}}}))
      << scenario.result().output;
  EXPECT_TRUE(lines_in_order(scenario.result().output,
                             {"INFO js: web: picture 73 bytes, image/png", "INFO js: web: object URL well formed true",
                              "INFO js: web: text \"bytes and text\\n\"", "INFO js: web: stream 1 chunk of 15 bytes",
                              "INFO js: web: search q = blob url, page = 2",
                              "INFO js: web: asset bundled data, 3 items"}))
      << scenario.result().output;
  EXPECT_EQ(scenario.result().output.find("web: failed"), std::string::npos) << scenario.result().output;
}

}  // namespace
}  // namespace runner
