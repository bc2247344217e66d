// The downloads example through the runner, headless: the script's
// decisions reach the core's download coordinator through the web view's
// decideDownload and their answers come back in order, each drawing its
// band. Nothing offers a download on this platform, so the decision on a
// download nobody offered is refused for its state, and a bad id is
// refused before it leaves the script.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing_support;

const fs::path kAppDir = fs::path(QEL_EXAMPLES_BUILD_DIR) / "downloads";

constexpr Rgb kWhite{0xff, 0xff, 0xff}, kRed{0xdc, 0x26, 0x26};

TEST(DownloadsTest, TheScriptsDecisionsAreAnsweredInOrder) {
  Scenario scenario(kAppDir);
  // The answers may come before the page's first frame is shown (then
  // that frame has the bands already), so no frame of the page without
  // them is asked for.
  ASSERT_TRUE(scenario.run({
      // The bad id's refusal follows the first answer at once: the two
      // bands come in one frame, the log tells their order.
      {.name = "both refusals",
       .pixels = {{"the first band", 25, 25, kRed}, {"the second band", 65, 25, kRed}, {"no third", 105, 25, kWhite}},
       .within = 10s},
  }));
  const std::string& out = scenario.result().output;
  EXPECT_TRUE(lines_in_order(out, {"INFO js: downloads: never-offered: Error ERR_QEL_DOWNLOAD_STATE "
                                   "ERR_QEL_DOWNLOAD_STATE",
                                   "INFO js: downloads: a bad id: TypeError - decideDownload: `id`: expected a "
                                   "string, got 7"}))
      << out;
}

}  // namespace
}  // namespace runner
