// What a developer is told when their application is wrong, through the
// runner: a manifest that cannot be used, a bundle compiled with an import
// of a file, an uncaught error, an image whose asset is missing and style
// the runner does not take. Each message names what is wrong and where,
// once.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qel_engine/testing/temp_dir.h"
#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing_support;

constexpr Rgb kGreen{0x16, 0xa3, 0x4a};

std::size_t occurrences(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

constexpr std::string_view kGreenPage = R"(
import { mount } from "qel";
import { element, prop } from "qel:rt";
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#16a34a" });
  return page;
});
)";

// A manifest that is not JSON does not stop the app: it starts with the
// defaults (the 1200 x 800 window, not the 300 x 200 the broken file asks
// for), and the log names the file and the parse error.
TEST(AppErrorsTest, AnUnusableManifestStartsWithTheDefaultsAndSaysWhy) {
  struct Case {
    const char* what;
    std::string manifest;
    std::string reason;
  };
  const Case cases[] = {
      {"truncated", R"({"window": {"defaultSize": {"width": 300, "height": 200)",
       "EOF while parsing an object at line 1 column 56"},
      {"empty", "", "EOF while parsing a value at line 1 column 1"},
      {"not JSON", "window: 300 x 200", "expected value at line 1 column 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestApp app(kGreenPage, "Manifest", 300, 200);
    ASSERT_TRUE(app.compiled());
    std::ofstream(app.dir() / "app.json", std::ios::trunc) << c.manifest;
    Scenario scenario(app.dir());
    ASSERT_TRUE(scenario.run({{.name = "the page at the default size",
                               .pixels = {{"the page", 600, 400, kGreen}},
                               .size = std::pair<uint32_t, uint32_t>{1200, 800},
                               .within = 10s}}));
    const std::string line = fmt::format("WARN qel_engine: app.json: {} is not used, the defaults apply: {}",
                                         (app.dir() / "app.json").string(), c.reason);
    EXPECT_EQ(occurrences(scenario.result().output, line), 1u) << line << "\n" << scenario.result().output;
  }
}

// qelc compiles one module: an import of a file would fail only when the
// app starts, so qelc refuses it, naming the import and its module, and
// writes no bundle. An import of the runner's own modules compiles.
TEST(AppErrorsTest, QelcRefusesAnImportOfAFileNamingIt) {
  struct Case {
    const char* import;
    bool refused;
  };
  const Case cases[] = {{"./helper.js", true}, {"../lib/helper.js", true}, {"/abs/helper.js", true},
                        {"qel", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.import);
    qel_engine::testing::TempDir dir;
    std::ofstream(dir.path() / "main.js") << fmt::format("import {{ mount }} from \"{}\";\nmount;\n", c.import);
    const fs::path bundle = dir.path() / "bundle.qelc";
    const std::string command = fmt::format("'{}' -o '{}' -n main.js '{}' 2>&1", QEL_QELC_PATH, bundle.string(),
                                            (dir.path() / "main.js").string());
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    const int status = ::pclose(pipe);
    if (!c.refused) {
      EXPECT_EQ(status, 0) << output;
      EXPECT_TRUE(fs::exists(bundle));
      continue;
    }
    EXPECT_EQ(WEXITSTATUS(status), 1) << output;
    EXPECT_FALSE(fs::exists(bundle));
    const std::string refusal = fmt::format(
        "qelc: SyntaxError: main.js imports \"{}\": a bundle is one module, and qelc does not take in imported "
        "files; put that code into main.js",
        c.import);
    EXPECT_NE(output.find(refusal), std::string::npos) << output;
  }
}

// An app whose errors the developer must be told of, each once and by its
// kind: a TypeError and a RangeError thrown by timers, an image whose asset
// is missing, and styles and classes the runner does not take, named with
// the element they were given to.
TEST(AppErrorsTest, ErrorsAreLoggedOnceByTheirKindAndNameWhatTheyAreAbout) {
  TestApp app(R"(
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
// Green once the image has failed and the timer after the throwing ones
// has run.
const seen = signal(0);
mount(() => {
  const page = element("view");
  spread(page, { get style() {
    return { width: "100%", height: "100%", backgroundColor: seen() === 2 ? "#16a34a" : "#ffffff" };
  } });
  const card = element("view");
  prop(card, "style", { width: 40, height: 40, colr: "red", margin: "banana" });
  prop(card, "class", "bg-nonsense");
  insert(page, card);
  const drawn = element("view");
  prop(drawn, "style", () => ({ width: 10, height: 10, backgroundColor: "red" }));
  insert(page, drawn);
  const picture = element("image");
  prop(picture, "src", "asset:/missing.png");
  prop(picture, "style", { width: 20, height: 20 });
  prop(picture, "onError", (e) => { console.log(`image: ${e.message}`); seen.set(seen() + 1); });
  insert(page, picture);
  setTimeout(() => { null.missing; }, 10);
  setTimeout(() => { throw new RangeError("out of range"); }, 20);
  setTimeout(() => { seen.set(seen() + 1); }, 60);
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  fs::create_directories(app.dir() / "assets");
  Scenario scenario(app.dir());
  ASSERT_TRUE(scenario.run(
      {{.name = "the image failed and the timers ran", .pixels = {{"the page", 150, 100, kGreen}}, .within = 10s}}));
  const std::string out = scenario.result().output;
  struct Expect {
    std::string line;
    std::size_t count;
  };
  const Expect expected[] = {
      {"ERROR js: uncaught exception: TypeError: cannot read property 'missing' of null", 1},
      {"ERROR js: uncaught exception: RangeError: out of range", 1},
      {"uncaught exception: Error:", 0},
      {"ERROR qel_platform_windows::surface", 0},
      {"INFO js: image: no such asset: `asset:/missing.png`", 1},
      {"unsupported image source", 0},
      {"WARN qel_js::protocol: unsupported style property `colr`, on View #4", 1},
      {"WARN qel_js::protocol: invalid value for style `margin`: Str(\"banana\"), on View #4", 1},
      {"WARN qel_core::tree::classes: unknown classes: bg-nonsense, on View #4", 1},
      {"WARN qel_js::protocol: a function given as a style is not called: give the style object it returns, on View", 1},
  };
  for (const Expect& e : expected) EXPECT_EQ(occurrences(out, e.line), e.count) << e.line << "\n" << out;
}

}  // namespace
}  // namespace runner
