// An uncaught error of an application that ships a source map beside its
// bundle is logged with the positions of its sources; without the map the
// bundle's own positions stand.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing_support;

constexpr Rgb kGreen{0x16, 0xa3, 0x4a};

// The throw stands on line 1; the page turns green after it.
constexpr std::string_view kThrowingApp =
    R"(setTimeout(() => { throw new Error("boom"); }, 10); setTimeout(() => seen.set(true), 60);
import { mount, signal } from "qel";
import { element, spread } from "qel:rt";
const seen = signal(false);
mount(() => {
  const page = element("view");
  spread(page, { get style() {
    return { width: "100%", height: "100%", backgroundColor: seen() ? "#16a34a" : "#ffffff" };
  } });
  return page;
});
)";

// Line 1 of the bundle, from its first column on, comes from line 42,
// column 7 of src/App.tsx.
constexpr std::string_view kMap = R"({"version":3,"sources":["./src/App.tsx"],"names":[],"mappings":"AAyCM"})";

TEST(SourceMapsTest, AnUncaughtErrorIsLoggedAtItsSourcePositionWhenTheMapIsBeside) {
  for (const bool with_map : {true, false}) {
    SCOPED_TRACE(with_map);
    TestApp app(kThrowingApp);
    // The engine names the bundle's positions "bundle.js".
    const std::string compile = fmt::format("'{}' -o '{}' -n bundle.js '{}' 2>&1", QEL_QELC_PATH,
                                            (app.dir() / "bundle.qelc").string(), (app.dir() / "main.js").string());
    ASSERT_EQ(std::system(compile.c_str()), 0);
    if (with_map) std::ofstream(app.dir() / "bundle.js.map") << kMap;
    Scenario scenario(app.dir());
    ASSERT_TRUE(scenario.run({{.name = "after the throw", .pixels = {{"the page", 100, 60, kGreen}}, .within = 10s}}));
    const std::string out = scenario.result().output;
    ASSERT_NE(out.find("ERROR js: uncaught exception: Error: boom"), std::string::npos) << out;
    if (with_map) {
      EXPECT_NE(out.find("src/App.tsx:42:7"), std::string::npos) << out;
      EXPECT_EQ(out.find("bundle.js:1:"), std::string::npos) << out;
    } else {
      EXPECT_NE(out.find("bundle.js:1:"), std::string::npos) << out;
      EXPECT_EQ(out.find("src/App.tsx"), std::string::npos) << out;
    }
  }
}

}  // namespace
}  // namespace runner
