// Small applications for the scenario tests: a script compiled with qelc
// into a temporary application directory, with an app.json around it.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "os/codec/codec.h"
#include "qel_engine/testing/temp_dir.h"
#include "runner/testing/frames.h"
#include "runner/testing/run_runner.h"

namespace runner::testing_support {

// A PNG of `width` x `height` whose pixel (x, y) is `colour_at(x, y)`.
std::vector<uint8_t> png_from(uint32_t width, uint32_t height,
                              const std::function<Rgb(uint32_t, uint32_t)>& colour_at);

// A PNG of one colour, `width` x `height`, with a 2 px frame of `edge`.
std::vector<uint8_t> png_of(uint32_t width, uint32_t height, Rgb fill, Rgb edge);

// A page of one green (#16a34a) filling its window, and nothing else.
inline constexpr std::string_view kGreenPageScript = R"(
import { mount } from "qel";
import { element, prop } from "qel:rt";
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#16a34a" });
  return page;
});
)";

// An application directory made in a temporary folder: the script is
// compiled into its bundle with qelc; assets go under assets/.
class TestApp {
 public:
  // `manifest_keys`: further keys of app.json, `window_keys` further keys of
  // its window block, each with its leading comma.
  TestApp(std::string_view script, std::string_view title = "Scenario", int width = 200, int height = 120,
          std::string_view manifest_keys = "", std::string_view window_keys = "");
  bool compiled() const { return compiled_; }
  const fs::path& dir() const { return dir_.path(); }

  // A PNG asset of one colour with a 2 px frame (`png_of`).
  void write_png_asset(const std::string& name, uint32_t width, uint32_t height, Rgb fill, Rgb edge);

  // An asset file of these bytes.
  void write_asset(const std::string& name, const std::vector<uint8_t>& png);

 private:
  qel_engine::testing::TempDir dir_;
  bool compiled_ = false;
};

// Runs the application headless to its end (its script quits it), in the
// environment `headless_app_env` gives plus `env`; killed after `limit`.
RunResult run_app(const TestApp& app, const EnvChanges& env = {},
                  std::chrono::milliseconds limit = std::chrono::seconds(20));

#ifdef QEL_EXAMPLES_SOURCE_DIR
// The script of examples/`name`/main.js with a hidden view added to its
// page that changes every 50 ms, so that the engine keeps sending frames,
// which the click and key switches count; empty when the script does not
// end its mount with "  return page;\n});\n".
inline std::string ticking_example_script(std::string_view name) {
  std::ifstream in(std::filesystem::path(QEL_EXAMPLES_SOURCE_DIR) / name / "main.js");
  std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string ending = "  return page;\n});\n";
  const size_t at = script.rfind(ending);
  if (at == std::string::npos) return {};
  script.replace(at, ending.size(), R"(  const tick = signal(0);
  setInterval(() => tick.set(tick() + 1), 50);
  const ticker = element("view");
  spread(ticker, { get style() { return { width: 1 + (tick() % 2), height: 1, opacity: 0 }; } });
  insert(page, ticker);
  return page;
});
)");
  return script;
}
#endif

}  // namespace runner::testing_support
