/*
 * Builds a small application in a temporary folder and runs it. The TestApp constructor writes the
 * script and manifest and compiles the script through the shell, keeping the outcome in compiled_.
 * Assets made with the PNG helpers can be added before run_app(), which starts the runner on that
 * folder with a scratch directory of its own.
 */
#include "runner/testing/test_app.h"

#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

namespace runner::testing_support {

std::vector<uint8_t> png_from(uint32_t width, uint32_t height,
                              const std::function<Rgb(uint32_t, uint32_t)>& colour_at) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const Rgb c = colour_at(x, y);
      // Rows follow each other without padding: in an image 300 wide, (2, 1) starts at byte (300 +
      // 2) * 4 = 1208.
      uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
      p[0] = static_cast<uint8_t>(c.r);
      p[1] = static_cast<uint8_t>(c.g);
      p[2] = static_cast<uint8_t>(c.b);
      p[3] = 255;
    }
  }
  const os::codec::FrameView frame{pixels, width, height, width * 4, os::codec::PixelFormat::rgba_straight};
  auto png = os::codec::encode_png(frame);
  return png ? std::move(*png) : std::vector<uint8_t>{};
}

std::vector<uint8_t> png_of(uint32_t width, uint32_t height, Rgb fill, Rgb edge) {
  return png_from(width, height, [&](uint32_t x, uint32_t y) {
    // The edge is two pixels wide: at width 10, x of 0, 1, 8 and 9. Adding to x avoids width - 2,
    // which would wrap for a width below 2.
    const bool border = x < 2 || y < 2 || x + 2 >= width || y + 2 >= height;
    return border ? edge : fill;
  });
}

TestApp::TestApp(std::string_view script, std::string_view title, int width, int height, std::string_view manifest_keys,
                 std::string_view window_keys) {
  // Each stream is a temporary that closes at the end of its statement, so both files are complete
  // when the compiler runs.
  std::ofstream(dir_.path() / "main.js") << script;
  // The extra keys follow a finished value and so must begin with a comma; the title goes in
  // unescaped.
  std::ofstream(dir_.path() / "app.json") << fmt::format(
      R"({{"id": "dev.qel.scenario", "name": "{}", "window": {{"title": "{}", "defaultSize": {{"width": {}, "height": {}}}{}}}{}}})",
      title, title, width, height, window_keys, manifest_keys);
  const std::string command = fmt::format("'{}' -o '{}' -n main.js '{}' 2>&1", QEL_QELC_PATH,
                                          (dir_.path() / "bundle.qelc").string(), (dir_.path() / "main.js").string());
  compiled_ = std::system(command.c_str()) == 0;
}

void TestApp::write_png_asset(const std::string& name, uint32_t width, uint32_t height, Rgb fill, Rgb edge) {
  write_asset(name, png_of(width, height, fill, edge));
}

void TestApp::write_asset(const std::string& name, const std::vector<uint8_t>& png) {
  fs::create_directories(dir_.path() / "assets");
  std::ofstream out(dir_.path() / "assets" / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

RunResult run_app(const TestApp& app, const EnvChanges& env, std::chrono::milliseconds limit) {
  qel_engine::testing::TempDir scratch;
  fs::create_directories(scratch.path() / "frames");
  EnvChanges changes = headless_app_env(app.dir().string(), scratch.path().string());
  // Assignment lets the caller replace a default, where insert would keep it.
  for (const auto& [name, value] : env) changes[name] = value;
  return run_runner({}, changes, limit);
}

}  // namespace runner::testing_support
