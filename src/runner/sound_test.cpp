// The sound example through the whole program: its click loads and plays at
// half volume, then its tune's player reports its load, plays and ends. Under the SDL backend with SDL's disk audio driver, the samples
// the device was given hold the click at half its full scale.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel_engine/testing/temp_dir.h"
#include "runner/testing/run_runner.h"
#include "runner/testing/scenario.h"
#include "runner/testing/x11_windows.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using qel_engine::testing::TempDir;
using namespace testing_support;

// The click, then the tune playing and ending; the tune's "load" (it opens
// when the app starts) comes any time before its end.
bool heard_in_order(const std::string& output) {
  return lines_in_order(output, {"INFO js: sound: click 0.02 s", "INFO js: sound: tune playing",
                                 "INFO js: sound: tune end"}) &&
         lines_in_order(output, {"INFO js: sound: tune load 0.4 s", "INFO js: sound: tune end"});
}

// Runs the example until the tune has ended, and `linger` longer (the disk
// driver writes at the wall clock's pace).
RunResult run_example(const TempDir& scratch, EnvChanges extra,
                      std::chrono::milliseconds linger = std::chrono::milliseconds(0)) {
  fs::create_directories(scratch.path() / "frames");
  EnvChanges env = headless_app_env(std::string(QEL_EXAMPLES_BUILD_DIR) + "/sound", scratch.path().string());
  for (auto& [name, value] : extra) env[name] = value;
  auto since = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
  return run_runner({}, env, std::chrono::seconds(30), [since, linger](const std::string& output) {
    if (output.find("sound: failed") != std::string::npos) return true;
    if (output.find("sound: tune end") == std::string::npos) return false;
    if (!*since) *since = std::chrono::steady_clock::now();
    return std::chrono::steady_clock::now() - **since >= linger;
  });
}

TEST(SoundRunTest, TheClickPlaysAndTheTuneLoadsPlaysAndEnds) {
  TempDir scratch;
  const RunResult run = run_example(scratch, {});
  ASSERT_TRUE(run.ended_by_until) << run.output;
  EXPECT_TRUE(heard_in_order(run.output)) << run.output;
  EXPECT_EQ(run.output.find("sound: failed"), std::string::npos) << run.output;
}

TEST(SoundRunTest, SdlsDiskDriverIsGivenTheClickAtHalfAmplitude) {
  if (!display_run()) GTEST_SKIP() << "needs a display and QEL_OS_BACKEND=sdl (the xvfb-run CI stage)";
  TempDir scratch;
  const fs::path written = scratch.path() / "audio.raw";
  const RunResult run = run_example(scratch, {{"QEL_OS_BACKEND", "sdl"},
                                              {"SDL_AUDIODRIVER", "disk"},
                                              {"SDL_DISKAUDIOFILE", written.string()}},
                                  std::chrono::milliseconds(300));
  ASSERT_TRUE(run.ended_by_until) << run.output;
  EXPECT_TRUE(heard_in_order(run.output)) << run.output;
  std::ifstream in(written, std::ios::binary);
  ASSERT_TRUE(in) << "the disk driver wrote nothing";
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::copy_n(bytes.data(), samples.size() * sizeof(float), reinterpret_cast<char*>(samples.data()));
  // The click comes first, alone (the tune follows 200 ms later): the
  // first 10 ms of sound are the full-scale square at volume 0.5.
  const auto first = std::find_if(samples.begin(), samples.end(), [](float s) { return std::fabs(s) > 1e-4f; });
  ASSERT_NE(first, samples.end()) << "only silence was written";
  float peak = 0;
  for (auto it = first; it != samples.end() && it - first < 960; ++it) peak = std::max(peak, std::fabs(*it));
  EXPECT_NEAR(peak, 0.5f, 2e-3f) << bytes.size() << " bytes written\n" << run.output;
}

}  // namespace
}  // namespace runner
