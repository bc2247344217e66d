// The tray icon through the runner, headless: no notification area on
// this desktop shows it, which the run says once at Info, however often
// the script sets, changes, removes and sets its icon again.
#include <string>

#include <gtest/gtest.h>

#include "os/tray/tray.h"
#include "runner/testing/run_runner.h"
#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace testing_support;

constexpr std::string_view kScript = R"(
import { mount } from "qel";
import { Application, Tray } from "qel/desktop";
import { element, prop } from "qel:rt";

Tray.set({ tooltip: "Downloads" });
setTimeout(() => {
  Tray.set({ tooltip: "Downloads: 2 left" });
  Tray.set(null);
  Tray.set({ tooltip: "Downloads again" });
  console.log("tray set again");
  setTimeout(() => Application.quit(), 100);
}, 100);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#16a34a" });
  return page;
});
)";

TEST(TrayNotShown, TheRunSaysOnceThatNoTrayShowsTheIcon) {
  TestApp app(kScript, "Tray");
  ASSERT_TRUE(app.compiled());
  const RunResult run = run_app(app);
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_NE(run.output.find("tray set again"), std::string::npos) << run.output;
  EXPECT_EQ(occurrences(run.output, std::string("INFO os::tray: ") + os::tray::kNotShownLine), 1u) << run.output;
}

}  // namespace
}  // namespace runner
