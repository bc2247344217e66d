// The script errors of an application that ships a source map beside its
// bundle are logged with the positions of its sources; without the map the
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

// After 705 spaces the timer's throw stands at line 1, column 735 (the
// engine names the constructor's position); the rejection at line 2,
// column 20. The page turns green after both.
std::string throwing_app() {
  return std::string(705, ' ') + R"(setTimeout(() => { throw new Error("boom"); }, 10);
Promise.reject(new Error("nope"));
setTimeout(() => seen.set(true), 60);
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
}

// Line 1: column 1 comes from src/Pad.ts, column 735 from line 42, column
// 7 of src/App.tsx, column 736 from src/Pad.ts again. Line 2: column 1
// from src/Pad.ts, column 20 from src/api.ts:7:3. Only an exact lookup of
// each column gives the source positions the test expects.
constexpr std::string_view kMap =
    R"({"version":3,"sources":["./src/App.tsx","src/Pad.ts","./src/api.ts"],"names":[],)"
    R"("mappings":"ACAA,8tBDyCM,CCzCN;AAGA,mBCGE"})";

TEST(SourceMapsTest, ScriptErrorsAreLoggedAtTheirSourcePositionsWhenTheMapIsBeside) {
  struct Case {
    bool with_map;
    std::string_view uncaught;
    std::string_view rejection;
  };
  const Case cases[] = {
      {true, "ERROR js: uncaught exception: Error: boom\n    at <anonymous> (src/App.tsx:42:7)",
       "ERROR js: unhandled rejection: Error: nope\n    at <anonymous> (src/api.ts:7:3)"},
      {false, "ERROR js: uncaught exception: Error: boom\n    at <anonymous> (bundle.js:1:735)",
       "ERROR js: unhandled rejection: Error: nope\n    at <anonymous> (bundle.js:2:20)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.with_map);
    TestApp app(throwing_app());
    // The engine names the bundle's positions "bundle.js".
    const std::string compile = fmt::format("'{}' -o '{}' -n bundle.js '{}' 2>&1", QEL_QELC_PATH,
                                            (app.dir() / "bundle.qelc").string(), (app.dir() / "main.js").string());
    ASSERT_EQ(std::system(compile.c_str()), 0);
    if (c.with_map) std::ofstream(app.dir() / "bundle.js.map") << kMap;
    Scenario scenario(app.dir());
    ASSERT_TRUE(scenario.run({{.name = "after the throw", .pixels = {{"the page", 100, 60, kGreen}}, .within = 10s}}));
    const std::string out = scenario.result().output;
    EXPECT_NE(out.find(c.uncaught), std::string::npos) << out;
    EXPECT_NE(out.find(c.rejection), std::string::npos) << out;
    // Nothing else of the bundle is left, nor anything of the sources.
    EXPECT_EQ(out.find(c.with_map ? "bundle.js:" : "src/"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace runner
