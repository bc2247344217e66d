// The app folder's own files through the whole program, headless: a pipe
// or an enormous sparse file in place of app.json, capabilities.json or
// bundle.qelc stops the start at once with the error box (the runner does
// not wait on the pipe, nor try to hold the file), a grant given twice is
// refused before any program runs, and an app without an identity of its
// own starts in the shared folder with a warning that names it.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qel_engine/testing/temp_dir.h"
#include "qel_util/json.h"
#include "runner/testing/run_runner.h"
#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing_support;
using qel_engine::testing::TempDir;

constexpr Rgb kGreen{0x16, 0xa3, 0x4a};

std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether the box file holds a box with exactly this text (each box is a
// JSON line, its text escaped there).
bool box_shown(const fs::path& scratch, const std::string& text) {
  return read_text(scratch / "boxes.jsonl").find(qel_util::json::to_string(qel_util::JsonValue(text))) !=
         std::string::npos;
}

// Each file in turn is replaced by something the start must not read: it
// stops with the box naming the file and why, with status 1 (not killed at
// the run's limit, which a wait on the pipe would meet; not aborted, which
// a read of 40 GiB into memory would end in), and no window opens.
TEST(AppFolderTest, APipeOrAnEnormousFileInPlaceOfTheFolderFilesStopsTheStartAtOnce) {
  const auto pipe = [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); };
  const auto sparse = [](const fs::path& at) {
    std::ofstream(at).put('q');
    fs::resize_file(at, uint64_t{40} << 30);
  };
  const std::string not_regular = "not a regular file (a folder, a pipe or a device is not read)";
  struct Case {
    const char* file;
    std::function<void(const fs::path&)> make;
    std::string reason;
  };
  const Case cases[] = {
      {"app.json", pipe, "app.json: " + not_regular},
      {"capabilities.json", pipe, "capabilities: " + not_regular},
      {"bundle.qelc", pipe, "bundle.qelc: " + not_regular},
      {"bundle.qelc", sparse, "bundle.qelc: larger than the 2 GiB it may hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    TestApp app(kGreenPageScript);
    ASSERT_TRUE(app.compiled());
    fs::remove(app.dir() / c.file);
    c.make(app.dir() / c.file);
    TempDir scratch;
    fs::create_directories(scratch.path() / "frames");
    const RunResult result =
        run_runner({}, headless_app_env(app.dir().string(), scratch.path().string()), std::chrono::seconds(10));
    EXPECT_EQ(result.status, 1) << result.output;
    const std::string box = fmt::format("Cannot read the app bundle in {}: {}", app.dir().string(), c.reason);
    EXPECT_TRUE(box_shown(scratch.path(), box)) << read_text(scratch.path() / "boxes.jsonl") << result.output;
    EXPECT_NE(result.output.find("ERROR qel_platform_windows::app: " + box), std::string::npos) << result.output;
    EXPECT_TRUE(fs::is_empty(scratch.path() / "frames"));
  }
}

// The script starts /bin/sh when its grants let it. The second `process`
// key would have granted it, the first not: the file is refused whole, the
// start stops naming the key and its line, and no program runs.
TEST(AppFolderTest, AGrantGivenTwiceIsRefusedAndNoProgramRuns) {
  TempDir scratch;
  const fs::path marker = scratch.path() / "sh-ran";
  TestApp app(fmt::format(R"(
import {{ mount }} from "qel";
import {{ element }} from "qel:rt";
import {{ exit, run }} from "process";
(async () => {{
  await run("/bin/sh", ["-c", "echo ran > '{}'"]);
  exit(0);
}})().catch((e) => {{ console.log("sh: " + e.message); exit(1); }});
mount(() => element("view"));
)",
                          marker.string()));
  ASSERT_TRUE(app.compiled());
  std::ofstream(app.dir() / "capabilities.json")
      << "{\"process\": {\"execute\": []},\n \"process\": {\"execute\": [\"/bin/sh\"], \"exit\": true}}";
  fs::create_directories(scratch.path() / "frames");
  const RunResult result =
      run_runner({}, headless_app_env(app.dir().string(), scratch.path().string()), std::chrono::seconds(20));
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_TRUE(box_shown(scratch.path(), fmt::format("Cannot read the app bundle in {}: capabilities: duplicate key "
                                                    "\"process\" at line 2 column 2",
                                                    app.dir().string())))
      << read_text(scratch.path() / "boxes.jsonl") << result.output;
  EXPECT_FALSE(fs::exists(marker)) << "/bin/sh ran\n" << result.output;
}

// Without an `id` the app still starts, in the folder every app without
// one shares, and the start says so, naming the folder and the reason.
TEST(AppFolderTest, AManifestWithoutAnIdStartsWithAWarningNamingTheSharedFolder) {
  TestApp app(kGreenPageScript);
  ASSERT_TRUE(app.compiled());
  std::ofstream(app.dir() / "app.json", std::ios::trunc)
      << R"({"name": "No id", "window": {"defaultSize": {"width": 200, "height": 120}}})";
  Scenario scenario(app.dir());
  const std::string warning = fmt::format(
      "WARN qel_engine::app: app.json has no \"id\": the app's folders are named \"dev.qel.runner\" ({}), which every "
      "app without an \"id\" of its own shares; give app.json an \"id\" such as \"com.example.notes\"",
      (roaming_data(scenario.scratch_dir()) / "dev.qel.runner").string());
  ASSERT_TRUE(scenario.run({{.name = "the page", .pixels = {{"the page", 100, 60, kGreen}}, .logged = {warning}}}))
      << scenario.result().output;
}

}  // namespace
}  // namespace runner
